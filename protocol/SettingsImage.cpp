/*
 * Keeps the unit's parameter memory as a flat byte image with bounds-checked accessors, a built-in
 * default image and in-place repair of stored images. ValidateImage uses DefaultImage in two ways:
 * it replaces a whole image that lacks the mark, and it supplies per-field fallbacks for the
 * microphone records and the block at 205. So the values MakeDefaultImage writes are also the
 * repair values. The remaining functions decode parsed frames (status reports, change lists, read
 * replies) by fixed indexes into the [L, code, ..., trailer] layout, and check a settings file's
 * size and mark.
 */
#include "protocol/SettingsImage.h"

#include <algorithm>

#include "protocol/Commands.h"

namespace q5 {
namespace {

// These are the bytes of kValidityMarkValue in little-endian order, so the byte compare in
// CheckSettingsFile agrees with the 32-bit read in ValidityMark.
constexpr std::uint8_t kValidityMarkBytes[4] = {0x55, 0xAA, 0x5A, 0xA5};

bool ValidMic(int mic) {
    return mic >= 0 && mic < kMicCount;
}

// The image starts as all zeros, so every field not written here defaults to 0. This covers the
// unused bytes, the control strings and the options. The mark is written so that the result passes
// HasValidMark.
SettingsImage MakeDefaultImage() {
    SettingsImage image;
    auto& b = image.bytes;
    b[img::kLcdBrightness] = 3;
    b[img::kBacklightTime] = 2;
    b[img::kUnitSetting6] = 2;
    for (int i = 0; i < kMicCount; ++i) {
        std::uint8_t* r = image.MicRecord(i);
        r[rec::kName + 0] = 'M';
        r[rec::kName + 1] = 'I';
        r[rec::kName + 2] = 'C';
        // Names come out as MIC1 to MIC8: four characters followed by eight zero padding bytes.
        r[rec::kName + 3] = static_cast<std::uint8_t>('1' + i);
        WriteLe16(r + rec::kDelay, 5);
        r[rec::kVolume] = 42;
        r[rec::kSecondLevel] = 42;
        r[rec::kPower] = 1;
        r[rec::kMode] = kModeCodeNormal;
        r[rec::kPriority] = 5;
        r[rec::kFlag] = 0;
    }
    for (int i = 0; i < img::kLevelCount; ++i) b[img::kLevels + i] = 42;
    b[img::kSpeakerCount] = 2;
    b[img::kUnitSetting178] = 20;
    b[img::kMicCountField] = kMicCount;
    b[img::kUnitSetting202] = 2;
    const std::uint8_t unit214[img::kUnitSettings214Count] = {30, 0, 0, 63, 1};
    std::copy(std::begin(unit214), std::end(unit214), b.begin() + img::kUnitSettings214);
    b[img::kUnitSetting374] = 83;
    b[img::kCsContinueTime] = 2;
    std::copy(std::begin(kValidityMarkBytes), std::end(kValidityMarkBytes),
              b.begin() + img::kValidityMark);
    return image;
}

// A name byte in 1..127 that is not printable means the stored name is garbage; bytes of 128
// and more belong to double-byte characters and pass.
bool NameIsGarbage(const std::uint8_t* name) {
    // For a name like MIC1 with zero padding, no byte qualifies, since 0 is outside 1..127. A
    // single tab (0x09) or DEL byte marks the whole name as garbage.
    return std::any_of(name, name + kMicNameSize, [](std::uint8_t c) {
        return c >= 1 && c <= 127 && (c < 0x20 || c == 0x7F);
    });
}

// r and def are records of the same index. Out-of-range fields take the default record's value,
// except power, mode and name, which are set to fixed values instead: power 0, mode normal, and a
// name of all zeros.
void RepairMicRecord(std::uint8_t* r, const std::uint8_t* def) {
    if (r[rec::kPower] >= 2) r[rec::kPower] = 0;
    const std::uint8_t mode = r[rec::kMode];
    // Mode code 1 (open) is not kept. Like every value other than 2 and 3, it becomes normal.
    if (mode != kModeCodeAlwaysOn && mode != kModeCodeDisabled) r[rec::kMode] = kModeCodeNormal;
    if (r[rec::kFlag] > 1) r[rec::kFlag] = def[rec::kFlag];
    if (r[rec::kSecondLevel] > kMaxMicVolume) r[rec::kSecondLevel] = def[rec::kSecondLevel];
    if (r[rec::kPriority] > kMaxMicPriority) r[rec::kPriority] = def[rec::kPriority];
    // The delay is compared as a whole 16-bit value. For example, the bytes E8 03 read as 1000 and
    // are replaced by the default record's two bytes, which hold 5.
    if (ReadLe16(r + rec::kDelay) > kMaxMicDelay) {
        std::copy_n(def + rec::kDelay, 2, r + rec::kDelay);
    }
    if (r[rec::kVolume] > kMaxMicVolume) r[rec::kVolume] = def[rec::kVolume];
    if (NameIsGarbage(r + rec::kName)) std::fill_n(r + rec::kName, kMicNameSize, 0);
}

}  // namespace

std::uint16_t SettingsImage::Get16(std::size_t offset) const {
    // offset + 1 must still lie inside the image. Offset 472 would read past the end, so it gives
    // 0.
    if (offset + 1 >= kImageSize) return 0;
    return ReadLe16(bytes.data() + offset);
}

void SettingsImage::Set16(std::size_t offset, std::uint16_t v) {
    if (offset + 1 >= kImageSize) return;
    WriteLe16(bytes.data() + offset, v);
}

std::uint32_t SettingsImage::ValidityMark() const {
    const std::uint8_t* p = bytes.data() + img::kValidityMark;
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::uint8_t* SettingsImage::MicRecord(int mic) {
    return ValidMic(mic) ? bytes.data() + MicRecordOffset(mic) : nullptr;
}

const std::uint8_t* SettingsImage::MicRecord(int mic) const {
    return ValidMic(mic) ? bytes.data() + MicRecordOffset(mic) : nullptr;
}

std::uint8_t SettingsImage::MicByte(int mic, std::size_t field) const {
    if (!ValidMic(mic) || field >= kMicRecordSize) return 0;
    // Keeping field below kMicRecordSize holds the access inside the record. For mic 7, field 19
    // gives 8 + 140 + 19 = 167, the last record byte.
    return bytes[MicFieldOffset(mic, field)];
}

void SettingsImage::SetMicByte(int mic, std::size_t field, std::uint8_t v) {
    if (!ValidMic(mic) || field >= kMicRecordSize) return;
    bytes[MicFieldOffset(mic, field)] = v;
}

std::uint16_t SettingsImage::MicDelay(int mic) const {
    if (!ValidMic(mic)) return 0;
    return Get16(MicFieldOffset(mic, rec::kDelay));
}

void SettingsImage::SetMicDelay(int mic, std::uint16_t delay) {
    if (!ValidMic(mic)) return;
    Set16(MicFieldOffset(mic, rec::kDelay), delay);
}

std::array<std::uint8_t, kMicNameSize> SettingsImage::MicName(int mic) const {
    std::array<std::uint8_t, kMicNameSize> name{};
    if (ValidMic(mic)) std::copy_n(MicRecord(mic) + rec::kName, kMicNameSize, name.begin());
    return name;
}

void SettingsImage::SetMicName(int mic, const std::array<std::uint8_t, kMicNameSize>& name) {
    if (!ValidMic(mic)) return;
    std::copy(name.begin(), name.end(), MicRecord(mic) + rec::kName);
}

bool SettingsImage::Store(std::size_t offset, const std::uint8_t* src, std::size_t count) {
    // The test is count > kImageSize - offset rather than a sum, so a huge count cannot wrap. An
    // offset equal to kImageSize passes only with count 0, and a null src is accepted only then.
    if (offset > kImageSize || count > kImageSize - offset || (src == nullptr && count > 0)) {
        return false;
    }
    std::copy_n(src, count, bytes.data() + offset);
    return true;
}

const SettingsImage& DefaultImage() {
    // The default image is built once on the first call and shared by reference after that.
    static const SettingsImage image = MakeDefaultImage();
    return image;
}

void ValidateImage(SettingsImage& image) {
    const SettingsImage& def = DefaultImage();
    // Without the mark, no field is examined. The whole image becomes the default, mark included.
    if (!image.HasValidMark()) {
        image = def;
        return;
    }
    auto& b = image.bytes;
    // This must be repaired first, because the check on unit setting 180 below compares against
    // this field.
    if (b[img::kMicCountField] != kMicCount) b[img::kMicCountField] = kMicCount;
    if (b[img::kUnitSetting6] > 5) b[img::kUnitSetting6] = 2;
    if (b[img::kLcdBrightness] > kMaxLcdBrightness) b[img::kLcdBrightness] = 3;
    if (b[img::kBacklightTime] > kMaxBacklightTime) b[img::kBacklightTime] = 2;
    for (int i = 0; i < kMicCount; ++i) RepairMicRecord(image.MicRecord(i), def.MicRecord(i));
    if (b[img::kCsOpen] > 1) b[img::kCsOpen] = 0;
    // With the count fixed at 8, any value of 8 or more becomes 0.
    if (b[img::kUnitSetting180] >= b[img::kMicCountField]) b[img::kUnitSetting180] = 0;
    if (b[img::kLanguage] >= 2) b[img::kLanguage] = 0;
    // Values of 0 or above 8 become 2, the default speaker count.
    if (b[img::kSpeakerCount] == 0 || b[img::kSpeakerCount] > kMaxSpeakers) {
        b[img::kSpeakerCount] = 2;
    }
    for (int i = 0; i < img::kLevelCount; ++i) {
        if (b[img::kLevels + i] > kMaxLevel) b[img::kLevels + i] = 42;
    }
    if (b[img::kUnitSetting203] > 1) b[img::kUnitSetting203] = 0;
    if (b[img::kCsContinue] > 1) b[img::kCsContinue] = 0;
    // Only 0 is out of range here, because a byte cannot exceed 255.
    if (b[img::kCsContinueTime] == 0) b[img::kCsContinueTime] = 2;
    if (b[img::kUnitSetting202] < 2 || b[img::kUnitSetting202] > 8) b[img::kUnitSetting202] = 2;
    // This byte is cleared whatever value was stored.
    b[img::kUnitSetting204] = 0;
    for (std::size_t k = 0; k < img::kUnitSettings205Count; ++k) {
        const std::size_t off = img::kUnitSettings205 + k;
        // Out-of-range entries take the default image's byte, which is 0 for this whole block.
        if (b[off] > kMaxLevel) b[off] = def[off];
    }
}

// Mode and power combine as bits. Mode 3 with power 1 gives 1 | 8 = 9. Mode 0 with power 2 gives
// 0, since only a power byte of exactly 1 sets the bit.
std::uint8_t DerivedStatus(const std::uint8_t* record) {
    if (record == nullptr) return 0;
    std::uint8_t status = 0;
    switch (record[rec::kMode]) {
        case kModeCodeAlwaysOn:
            status = kStatusAlwaysOn;
            break;
        case kModeCodeDisabled:
            status = kStatusDisabled;
            break;
        case kModeCodeOpen:
            status = kStatusOpen;
            break;
        default:
            break;
    }
    if (record[rec::kPower] == 1) status |= kStatusPower;
    return status;
}

std::uint8_t DerivedStatus(const SettingsImage& image, int mic) {
    return DerivedStatus(image.MicRecord(mic));
}

bool IsStatusReport(const std::uint8_t* report, int size) {
    return report != nullptr && size >= 3 && report[1] == cmd::kStatus;
}

int ReportMicStatus(const std::uint8_t* report, int size, int mic) {
    if (!IsStatusReport(report, size) || !ValidMic(mic)) return -1;
    // Each byte holds two statuses. Mic 5 reads index 2 + 2 = 4 and takes its high nibble.
    const int index = 2 + mic / 2;
    if (index >= size - 1) return -1;  // the last byte is the trailer
    const std::uint8_t b = report[index];
    return (mic % 2 == 0 ? b : b >> 4) & kStatusMask;
}

bool ReportHasChanges(const std::uint8_t* report, int size) {
    // Only the last byte is examined, which in a parsed frame is the trailer. The report's code is
    // not checked.
    return report != nullptr && size >= 1 && (report[size - 1] & kTrailerChangesBit) != 0;
}

std::vector<ChangedBlock> DecodeChangeList(const std::uint8_t* reply, int size) {
    std::vector<ChangedBlock> blocks;
    if (reply == nullptr || size < 3 || reply[1] != cmd::kReadChangeList) return blocks;
    // Whole entries between the code and the trailer only.
    const int entries = (size - 3) / 4;
    for (int k = 0; k < entries; ++k) {
        const std::uint8_t* e = reply + 2 + 4 * k;
        const int marker = e[0];
        const int offset = ReadLe16(e + 1);
        int count = e[3];
        if (marker != 0 || count == 0) continue;
        if (count == 1) count = 2;  // the unit reports 16-bit fields by their low byte
        // A count above 42 would need a reply longer than a received frame may be. Offset 470 with
        // count 4 passes that limit but ends at 474, outside the image, so it is dropped.
        if (count > kMaxReadCount || offset + count > static_cast<int>(kImageSize)) continue;
        blocks.push_back({offset, count});
    }
    return blocks;
}

bool IsReadReply(const std::uint8_t* reply, int size, int count) {
    // A reply carrying count bytes has L = count + 1, so its parsed size is count + 3. The length
    // byte reply[0] itself is not compared.
    return reply != nullptr && count >= 0 && size >= count + 3 && reply[1] == cmd::kReadBlock;
}

bool ExtractReadReply(const std::uint8_t* reply, int size, int count, std::uint8_t* dest) {
    if (dest == nullptr || !IsReadReply(reply, size, count)) return false;
    // The data starts after the length byte and the code byte.
    std::copy_n(reply + 2, count, dest);
    return true;
}

int CheckSettingsFile(const std::uint8_t* data, std::size_t size) {
    // Null data is reported as a wrong size.
    if (data == nullptr || size != kImageSize) return kSettingsFileWrongSize;
    if (!std::equal(std::begin(kValidityMarkBytes), std::end(kValidityMarkBytes),
                    data + img::kValidityMark)) {
        return kSettingsFileBadMark;
    }
    return kSettingsFileOk;
}

}  // namespace q5
