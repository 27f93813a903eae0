// The settings image: our byte-for-byte copy of the unit's 473-byte parameter memory, and the
// shapes of the replies and reports that carry parts of it.
//
// The offsets are also the addresses of the block read (0x70) and write (0x71) commands.
// Multi-byte fields are little-endian. Bytes the unit keeps for itself ("unit setting",
// "unused") are stored and restored unchanged; only ValidateImage ever touches them.
//
//   offset size  field                               default
//   0      4     unused                              0
//   4      1     LCD brightness 0..5                 3
//   5      1     backlight time choice 0..4          2
//   6      1     unit setting 0..5                   2
//   7      1     unused                              0
//   8      160   8 microphone records of 20 bytes    see below
//   168    4     line out, aux out, line in, aux in levels 0..62   42 each
//   172    1     unused                              0
//   173    1     speaking order (0 FIFO, else LIFO)  0
//   174    1     language 0..1                       0
//   175    1     simultaneous speakers 1..8          2
//   176    1     limit mode (0 off)                  0
//   177    1     priority mode (0 off)               0
//   178    1     unit setting                        20
//   179    1     microphone count, always 8          8
//   180    1     unit setting < microphone count     0
//   181    1     control-string baud-rate choice     0
//   182    1     control-string option disable 0/1   0
//   183    1     control-string option open 0/1      0
//   184    18    unused                              0
//   202    1     unit setting 2..8                   2
//   203    1     unit setting 0/1                    0
//   204    1     unit setting, forced to 0           0
//   205    8     unit settings 0..62                 0
//   213    1     control-string option mic off 0/1   0
//   214    5     unit settings                       30 0 0 63 1
//   219    1     control-string option custom 0/1    0
//   220    153   9 control strings: length 0..16, then 16 data bytes     0
//   373    1     feedback suppression (0 off)        0
//   374    1     unit setting                        83
//   375    1     control-string option continue 0/1  0
//   376    1     control-string continue time 1..255 2
//   377    92    unused                              0
//   469    4     validity mark 55 AA 5A A5 (0xA55AAA55 little-endian)
//
// Microphone record (record i at 8 + 20 * i):
//   0  12 name in the unit's code page, zero-padded, unterminated when all 12 bytes are used
//   12 2  delay 0..999 (5)          14 1 volume 0..63 (42)     15 1 second level 0..63 (42)
//   16 1  magic power 0/1 (1)       17 1 mode code 0 normal, 2 disabled, 3 always-on (0)
//   18 1  priority 0..8 (5)         19 1 unit flag 0/1 (0)
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace q5 {

inline constexpr std::size_t kImageSize = 473;
inline constexpr int kMicCount = 8;
inline constexpr std::size_t kMicRecordSize = 20;
inline constexpr std::size_t kMicNameSize = 12;
inline constexpr int kControlStringCount = 9;
inline constexpr std::size_t kControlStringSize = 17;  // length byte + data
inline constexpr std::size_t kControlStringMaxData = 16;
inline constexpr std::uint32_t kValidityMarkValue = 0xA55AAA55;

// Offsets of the image's fields.
namespace img {
inline constexpr std::size_t kUnused0 = 0;  // 4 bytes
inline constexpr std::size_t kLcdBrightness = 4;
inline constexpr std::size_t kBacklightTime = 5;
inline constexpr std::size_t kUnitSetting6 = 6;
inline constexpr std::size_t kUnused7 = 7;
inline constexpr std::size_t kMicRecords = 8;  // kMicCount records of kMicRecordSize bytes
inline constexpr std::size_t kLineOutLevel = 168;
inline constexpr std::size_t kAuxOutLevel = 169;
inline constexpr std::size_t kLineInLevel = 170;
inline constexpr std::size_t kAuxInLevel = 171;
inline constexpr std::size_t kUnused172 = 172;
inline constexpr std::size_t kSpeakingOrder = 173;
inline constexpr std::size_t kLanguage = 174;
inline constexpr std::size_t kSpeakerCount = 175;
inline constexpr std::size_t kLimitMode = 176;
inline constexpr std::size_t kPriorityMode = 177;
inline constexpr std::size_t kUnitSetting178 = 178;
inline constexpr std::size_t kMicCountField = 179;
inline constexpr std::size_t kUnitSetting180 = 180;
inline constexpr std::size_t kCsBaudRate = 181;
inline constexpr std::size_t kCsDisable = 182;
inline constexpr std::size_t kCsOpen = 183;
inline constexpr std::size_t kUnused184 = 184;  // 18 bytes
inline constexpr std::size_t kUnitSetting202 = 202;
inline constexpr std::size_t kUnitSetting203 = 203;
inline constexpr std::size_t kUnitSetting204 = 204;
inline constexpr std::size_t kUnitSettings205 = 205;  // 8 bytes
inline constexpr std::size_t kUnitSettings205Count = 8;
inline constexpr std::size_t kCsMicOff = 213;
inline constexpr std::size_t kUnitSettings214 = 214;  // 5 bytes
inline constexpr std::size_t kUnitSettings214Count = 5;
inline constexpr std::size_t kCsCustom = 219;
inline constexpr std::size_t kControlStrings = 220;  // kControlStringCount x kControlStringSize
inline constexpr std::size_t kFeedback = 373;
inline constexpr std::size_t kUnitSetting374 = 374;
inline constexpr std::size_t kCsContinue = 375;
inline constexpr std::size_t kCsContinueTime = 376;
inline constexpr std::size_t kUnused377 = 377;     // 92 bytes
inline constexpr std::size_t kValidityMark = 469;  // 4 bytes
// The four levels, in the order of the level command's channel numbers (0x28).
inline constexpr std::size_t kLevels = kLineOutLevel;
inline constexpr int kLevelCount = 4;
}  // namespace img

// Offsets inside a microphone record.
namespace rec {
inline constexpr std::size_t kName = 0;    // kMicNameSize bytes
inline constexpr std::size_t kDelay = 12;  // 16-bit
inline constexpr std::size_t kVolume = 14;
inline constexpr std::size_t kSecondLevel = 15;
inline constexpr std::size_t kPower = 16;
inline constexpr std::size_t kMode = 17;
inline constexpr std::size_t kPriority = 18;
inline constexpr std::size_t kFlag = 19;
}  // namespace rec

// Mode codes of a record (not the mode bytes of command 0x17).
inline constexpr std::uint8_t kModeCodeNormal = 0;
inline constexpr std::uint8_t kModeCodeOpen = 1;  // never stored; shown from status reports
inline constexpr std::uint8_t kModeCodeDisabled = 2;
inline constexpr std::uint8_t kModeCodeAlwaysOn = 3;

// Value ranges the system enforces on a stored image.
inline constexpr int kMaxLcdBrightness = 5;
inline constexpr int kMaxBacklightTime = 4;
inline constexpr int kMaxLevel = 62;
inline constexpr int kLevelSliderMax = 63;
inline constexpr int kMaxMicVolume = 63;
inline constexpr int kMaxMicDelay = 999;
inline constexpr int kMaxMicPriority = 8;
inline constexpr int kMaxSpeakers = 8;

// Microphone status as the widgets show it: 0 is a closed microphone in normal mode.
inline constexpr std::uint8_t kStatusAlwaysOn = 1;
inline constexpr std::uint8_t kStatusOpen = 2;
inline constexpr std::uint8_t kStatusDisabled = 4;
inline constexpr std::uint8_t kStatusPower = 8;
inline constexpr std::uint8_t kStatusMask = 0x0F;

// Offset of record i (0..7), of its field, and of control string entry (0..8).
constexpr std::size_t MicRecordOffset(int i) {
    return img::kMicRecords + kMicRecordSize * static_cast<std::size_t>(i);
}
constexpr std::size_t MicFieldOffset(int i, std::size_t field) {
    return MicRecordOffset(i) + field;
}
constexpr std::size_t ControlStringOffset(int entry) {
    return img::kControlStrings + kControlStringSize * static_cast<std::size_t>(entry);
}

constexpr std::uint16_t ReadLe16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
constexpr void WriteLe16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v & 0xFF);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

// The image as plain bytes: trivially copyable, sizeof == kImageSize, stored in files as is.
// The accessors ignore a microphone index outside 0..7 (reads give 0, writes do nothing).
struct SettingsImage {
    std::array<std::uint8_t, kImageSize> bytes{};

    std::uint8_t* data() { return bytes.data(); }
    const std::uint8_t* data() const { return bytes.data(); }
    std::uint8_t& operator[](std::size_t offset) { return bytes[offset]; }
    std::uint8_t operator[](std::size_t offset) const { return bytes[offset]; }

    std::uint16_t Get16(std::size_t offset) const;  // 0 when it would run past the end
    void Set16(std::size_t offset, std::uint16_t v);
    std::uint32_t ValidityMark() const;
    bool HasValidMark() const { return ValidityMark() == kValidityMarkValue; }

    std::uint8_t* MicRecord(int mic);  // null for a bad index
    const std::uint8_t* MicRecord(int mic) const;
    std::uint8_t MicByte(int mic, std::size_t field) const;
    void SetMicByte(int mic, std::size_t field, std::uint8_t v);
    std::uint16_t MicDelay(int mic) const;
    void SetMicDelay(int mic, std::uint16_t delay);
    std::array<std::uint8_t, kMicNameSize> MicName(int mic) const;
    void SetMicName(int mic, const std::array<std::uint8_t, kMicNameSize>& name);

    // Copies count bytes to offset; refuses (returns false) what would leave the image.
    bool Store(std::size_t offset, const std::uint8_t* src, std::size_t count);

    friend bool operator==(const SettingsImage&, const SettingsImage&) = default;
};
static_assert(sizeof(SettingsImage) == kImageSize);

// The image of a new state file and of a failed validation.
const SettingsImage& DefaultImage();

// Repairs a stored image in place: a broken validity mark replaces it by the default image;
// otherwise each out-of-range field is set back to a sane value. Nothing is reported.
void ValidateImage(SettingsImage& image);

// Status derived from a record: mode code 3 -> always-on, 2 -> disabled, 1 -> open, else 0;
// plus kStatusPower when the power byte is exactly 1.
std::uint8_t DerivedStatus(const std::uint8_t* record);
std::uint8_t DerivedStatus(const SettingsImage& image, int mic);  // 0 for a bad index

// --- Replies and reports, as parsed frames ---------------------------------------------------

// Status report (code 0x64): microphone statuses two per byte from index 2 (even microphone in
// the low nibble), then the trailer.
bool IsStatusReport(const std::uint8_t* report, int size);
// Status of microphone mic, or -1 when the report is too short for it or mic is out of range.
int ReportMicStatus(const std::uint8_t* report, int size, int mic);
// Bit 7 of the trailer: the unit also has changed settings to be read.
bool ReportHasChanges(const std::uint8_t* report, int size);

// A block the change poll has to read.
struct ChangedBlock {
    int offset;
    int count;
    friend bool operator==(const ChangedBlock&, const ChangedBlock&) = default;
};
// Largest block a read reply can carry: the reply's L (count + 1) must be a length we accept.
inline constexpr int kMaxReadCount = 42;
// Change list (code 0x82): entries [marker, offset low, offset high, count] from index 2. Only
// whole entries before the trailer are read; an entry is used when its marker is 0 and its
// count is not 0 (a count of 1 is read as 2). Entries that leave the image or whose reply we
// could not accept are dropped.
std::vector<ChangedBlock> DecodeChangeList(const std::uint8_t* reply, int size);

// Read reply (code 0x70) to a request of count bytes: [count + 1, 0x70, data..., trailer].
// True when reply has the code and at least count + 3 bytes.
bool IsReadReply(const std::uint8_t* reply, int size, int count);
// Copies the count data bytes into dest; false (and dest untouched) when it is no such reply.
bool ExtractReadReply(const std::uint8_t* reply, int size, int count, std::uint8_t* dest);

// --- Whole-memory transfers ------------------------------------------------------------------

struct ImageBlock {
    int offset;
    int count;
    int replySize;  // size of the expected parsed reply; 0 for writes (acknowledged)
};

inline constexpr int kReadBlockSize = 32;
inline constexpr int kWriteBlockSize = 40;
inline constexpr int kReadPlanBlocks = 15;
inline constexpr int kWritePlanBlocks = 12;

// 14 blocks of 32 bytes at 0..416 (replies of 35 bytes), then 25 bytes at 448 (28 bytes).
constexpr std::array<ImageBlock, kReadPlanBlocks> MakeReadPlan() {
    std::array<ImageBlock, kReadPlanBlocks> plan{};
    int offset = 0;
    for (int i = 0; i < kReadPlanBlocks; ++i) {
        int count =
            i + 1 < kReadPlanBlocks ? kReadBlockSize : static_cast<int>(kImageSize) - offset;
        plan[i] = {offset, count, count + 3};
        offset += count;
    }
    return plan;
}
// 11 blocks of 40 bytes at 0..400, then 33 bytes at 440.
constexpr std::array<ImageBlock, kWritePlanBlocks> MakeWritePlan() {
    std::array<ImageBlock, kWritePlanBlocks> plan{};
    int offset = 0;
    for (int i = 0; i < kWritePlanBlocks; ++i) {
        int count =
            i + 1 < kWritePlanBlocks ? kWriteBlockSize : static_cast<int>(kImageSize) - offset;
        plan[i] = {offset, count, 0};
        offset += count;
    }
    return plan;
}
inline constexpr std::array<ImageBlock, kReadPlanBlocks> kReadPlan = MakeReadPlan();
inline constexpr std::array<ImageBlock, kWritePlanBlocks> kWritePlan = MakeWritePlan();

// --- Settings files --------------------------------------------------------------------------

inline constexpr int kSettingsFileOk = 0;
inline constexpr int kSettingsFileWrongSize = -1;
inline constexpr int kSettingsFileBadMark = -2;
// Checks a settings file's bytes before any of them is sent: exactly kImageSize bytes ending
// with the validity mark.
int CheckSettingsFile(const std::uint8_t* data, std::size_t size);

}  // namespace q5
