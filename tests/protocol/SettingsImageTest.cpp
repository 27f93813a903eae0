/*
 * Tests the fixed-size settings image and the protocol helpers around it. Covered here are the
 * defaults and how ValidateImage repairs them, the bounds-checked little-endian accessors, and
 * microphone status taken from mode and power or from a status report. Also covered are
 * change-list replies decoded into read blocks, the checks on a read reply, the read and write
 * transfer plans, and the settings-file check. Most tests copy DefaultImage(), change a few bytes
 * and compare whole images, so a repair that touches any other byte fails the comparison.
 */
#include "protocol/SettingsImage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "protocol/Commands.h"

namespace q5 {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Checks each listed field and each microphone record against its default value. It then runs
// ValidateImage on a copy, so any rule that rejects a default value shows up as a difference.
TEST(DefaultImage, HoldsTheDocumentedDefaults) {
    const SettingsImage& d = DefaultImage();
    EXPECT_TRUE(d.HasValidMark());
    // The mark fills the bytes from kValidityMark up to kImageSize, so it is the last four bytes
    // of the image.
    EXPECT_EQ(Bytes(d.data() + img::kValidityMark, d.data() + kImageSize),
              (Bytes{0x55, 0xAA, 0x5A, 0xA5}));
    const struct {
        std::size_t offset;
        int value;
    } fields[] = {{img::kLcdBrightness, 3},
                  {img::kBacklightTime, 2},
                  {img::kUnitSetting6, 2},
                  {img::kLineOutLevel, 42},
                  {img::kAuxInLevel, 42},
                  {img::kSpeakerCount, 2},
                  {img::kUnitSetting178, 20},
                  {img::kMicCountField, 8},
                  {img::kUnitSetting202, 2},
                  {img::kUnitSettings214, 30},
                  {img::kUnitSettings214 + 3, 63},
                  {img::kUnitSettings214 + 4, 1},
                  {img::kUnitSetting374, 83},
                  {img::kCsContinueTime, 2},
                  {img::kLanguage, 0},
                  {img::kFeedback, 0}};
    // The offset is printed so that a failure names the field.
    for (const auto& f : fields) EXPECT_EQ(d[f.offset], f.value) << "offset " << f.offset;
    for (int i = 0; i < kMicCount; ++i) {
        const std::string name = "MIC" + std::to_string(i + 1);
        // The length is name.size() + 1, so the name "MIC1" must be followed by its zero byte.
        EXPECT_EQ(0, std::memcmp(d.MicRecord(i), name.c_str(), name.size() + 1));
        EXPECT_EQ(d.MicDelay(i), 5);
        EXPECT_EQ(d.MicByte(i, rec::kVolume), 42);
        EXPECT_EQ(d.MicByte(i, rec::kSecondLevel), 42);
        EXPECT_EQ(d.MicByte(i, rec::kPower), 1);
        EXPECT_EQ(d.MicByte(i, rec::kMode), kModeCodeNormal);
        EXPECT_EQ(d.MicByte(i, rec::kPriority), 5);
        EXPECT_EQ(DerivedStatus(d, i), kStatusPower);
    }
    SettingsImage copy = d;
    ValidateImage(copy);
    EXPECT_EQ(copy, d) << "the default image must pass its own validation";
}

TEST(SettingsImage, AccessorsAreLittleEndianAndIgnoreBadIndexes) {
    SettingsImage image = DefaultImage();
    // The value is stored low byte first: 0x34 at the delay offset and 0x12 in the byte after it.
    image.SetMicDelay(7, 0x1234);
    EXPECT_EQ(image[MicFieldOffset(7, rec::kDelay)], 0x34);
    EXPECT_EQ(image[MicFieldOffset(7, rec::kDelay) + 1], 0x12);
    // Microphone 7's record ends exactly where the line-out level begins, so the eight records
    // form one block.
    EXPECT_EQ(MicRecordOffset(7) + kMicRecordSize, img::kLineOutLevel);
    EXPECT_EQ(ControlStringOffset(kControlStringCount), img::kFeedback);
    // Each write below is out of range and must leave the snapshot unchanged: microphone 8 and -1,
    // a field offset one past the record, and a 16-bit write at the last byte that would cross the
    // end.
    const SettingsImage before = image;
    image.SetMicDelay(8, 1);
    image.SetMicByte(-1, rec::kVolume, 1);
    image.SetMicByte(0, kMicRecordSize, 1);
    image.Set16(kImageSize - 1, 0xFFFF);
    EXPECT_EQ(image, before);
    // Reads with a bad index give 0 and a null record instead of failing.
    EXPECT_EQ(image.MicByte(8, rec::kVolume), 0);
    EXPECT_EQ(image.MicRecord(8), nullptr);
    const std::uint8_t two[] = {1, 2};
    // The image is 473 bytes. Two bytes at 472 would end at 474, past the end, so Store refuses;
    // at 471 they end exactly at 473.
    EXPECT_FALSE(image.Store(472, two, 2));
    EXPECT_TRUE(image.Store(471, two, 2));
    EXPECT_EQ(image[472], 2);
}

TEST(ValidateImage, ABrokenMarkRestoresTheWholeDefaultImage) {
    // One bit flipped in any one of the four mark bytes makes validation throw away the earlier
    // name and language changes too.
    for (std::size_t i = 0; i < 4; ++i) {
        SettingsImage image = DefaultImage();
        image.SetMicName(2, {'X', 'Y'});
        image[img::kLanguage] = 1;
        image[img::kValidityMark + i] ^= 0x01;
        ValidateImage(image);
        EXPECT_EQ(image, DefaultImage()) << "mark byte " << i;
    }
}

// One parameterized case: the byte stored at offset in an otherwise default image, and the value
// validation must leave there.
struct Repair {
    const char* why;
    std::size_t offset;
    std::uint8_t stored;
    std::uint8_t repaired;
};

class ValidateRepairs : public ::testing::TestWithParam<Repair> {};

// expected differs from the stored image only at r.offset, so a repair of the wrong byte also
// fails. When stored equals repaired, the case checks that an accepted value is kept.
TEST_P(ValidateRepairs, FixesOnlyTheBrokenField) {
    const Repair& r = GetParam();
    SettingsImage image = DefaultImage();
    image[r.offset] = r.stored;
    SettingsImage expected = image;
    expected[r.offset] = r.repaired;
    ValidateImage(image);
    EXPECT_EQ(image, expected) << r.why;
}

constexpr std::size_t Mic(int i, std::size_t field) {
    return MicFieldOffset(i, field);
}

// Cases mostly come in pairs: a value just outside what is accepted, with its replacement, and the
// edge value that must stay. The replacement is sometimes the field's default and sometimes 0. For
// example, speaker count 0 or 9 becomes 2 while 8 stays, and line-out 63 becomes 42 while aux-in
// 62 stays. The last two cases show that bytes no rule covers are kept even at 0xFF.
INSTANTIATE_TEST_SUITE_P(
    Fields, ValidateRepairs,
    ::testing::Values(Repair{"microphone count is always 8", img::kMicCountField, 7, 8},
                      Repair{"offset 6 above 5", img::kUnitSetting6, 6, 2},
                      Repair{"offset 6 at 5 stays", img::kUnitSetting6, 5, 5},
                      Repair{"brightness above 5", img::kLcdBrightness, 6, 3},
                      Repair{"brightness 5 stays", img::kLcdBrightness, 5, 5},
                      Repair{"backlight above 4", img::kBacklightTime, 5, 2},
                      Repair{"power 2", Mic(3, rec::kPower), 2, 0},
                      Repair{"power 0 stays", Mic(3, rec::kPower), 0, 0},
                      Repair{"mode 1 (open) is not stored", Mic(0, rec::kMode), 1, 0},
                      Repair{"mode 4", Mic(0, rec::kMode), 4, 0},
                      Repair{"mode disabled stays", Mic(0, rec::kMode), 2, 2},
                      Repair{"mode always-on stays", Mic(7, rec::kMode), 3, 3},
                      Repair{"flag above 1", Mic(5, rec::kFlag), 2, 0},
                      Repair{"second level above 63", Mic(5, rec::kSecondLevel), 64, 42},
                      Repair{"second level 63 stays", Mic(5, rec::kSecondLevel), 63, 63},
                      Repair{"priority above 8", Mic(6, rec::kPriority), 9, 5},
                      Repair{"priority 8 stays", Mic(6, rec::kPriority), 8, 8},
                      Repair{"volume above 63", Mic(1, rec::kVolume), 64, 42},
                      Repair{"volume 0 stays", Mic(1, rec::kVolume), 0, 0},
                      Repair{"control-string open above 1", img::kCsOpen, 2, 0},
                      Repair{"offset 180 not below the mic count", img::kUnitSetting180, 8, 0},
                      Repair{"offset 180 below the mic count stays", img::kUnitSetting180, 7, 7},
                      Repair{"language 2", img::kLanguage, 2, 0},
                      Repair{"language 1 stays", img::kLanguage, 1, 1},
                      Repair{"no speakers", img::kSpeakerCount, 0, 2},
                      Repair{"nine speakers", img::kSpeakerCount, 9, 2},
                      Repair{"eight speakers stay", img::kSpeakerCount, 8, 8},
                      Repair{"line out 63", img::kLineOutLevel, 63, 42},
                      Repair{"aux out 63", img::kAuxOutLevel, 63, 42},
                      Repair{"line in 255", img::kLineInLevel, 255, 42},
                      Repair{"aux in 62 stays", img::kAuxInLevel, 62, 62},
                      Repair{"offset 203 above 1", img::kUnitSetting203, 2, 0},
                      Repair{"continue above 1", img::kCsContinue, 2, 0},
                      Repair{"continue time 0", img::kCsContinueTime, 0, 2},
                      Repair{"continue time 255 stays", img::kCsContinueTime, 255, 255},
                      Repair{"offset 202 below 2", img::kUnitSetting202, 1, 2},
                      Repair{"offset 202 above 8", img::kUnitSetting202, 9, 2},
                      Repair{"offset 202 at 8 stays", img::kUnitSetting202, 8, 8},
                      Repair{"offset 204 forced to 0", img::kUnitSetting204, 7, 0},
                      Repair{"offset 205 above 62", img::kUnitSettings205, 63, 0},
                      Repair{"offset 212 above 62", img::kUnitSettings205 + 7, 200, 0},
                      Repair{"offset 212 at 62 stays", img::kUnitSettings205 + 7, 62, 62},
                      Repair{"unused bytes are never touched", img::kUnused377, 0xFF, 0xFF},
                      Repair{"unit setting 178 is never touched", img::kUnitSetting178, 0xFF,
                             0xFF}));

TEST(ValidateImage, DelayAbove999TakesTheDefaultDelay) {
    SettingsImage image = DefaultImage();
    // The delay is a 16-bit field: 1000 is replaced by the default 5, while 999 is kept.
    image.SetMicDelay(4, 1000);
    image.SetMicDelay(5, 999);
    ValidateImage(image);
    EXPECT_EQ(image.MicDelay(4), 5);
    EXPECT_EQ(image.MicDelay(5), 999);
}

TEST(ValidateImage, Offset180IsCheckedAgainstTheRepairedMicCount) {
    SettingsImage image = DefaultImage();
    // The count 3 is first repaired to 8, so offset 180's value 7 is compared against 8 and kept.
    // Against the stored 3 it would fail and be set to 0.
    image[img::kMicCountField] = 3;
    image[img::kUnitSetting180] = 7;
    ValidateImage(image);
    EXPECT_EQ(image[img::kMicCountField], 8);
    EXPECT_EQ(image[img::kUnitSetting180], 7);
}

// A control byte such as BEL or DEL anywhere in the name field, even after the zero padding,
// clears the whole name. Bytes above 0x7F are kept, so double-byte names survive.
TEST(ValidateImage, NamesWithControlBytesAreEmptiedAndDoubleByteNamesSurvive) {
    using Name = std::array<std::uint8_t, kMicNameSize>;
    const struct {
        const char* why;
        Name stored;
        bool survives;
    } cases[] = {
        {"BEL in the middle", {'M', 'I', 0x07, 'C'}, false},
        {"BEL hidden after the padding", {'M', 'I', 'C', 0, 0, 0, 0, 0, 0, 0, 0, 0x07}, false},
        {"DEL", {'A', 0x7F}, false},
        {"GBK bytes",
         {0xBB, 0xE1, 0xD2, 0xE9, 0xBB, 0xB0, 0xCD, 0xB2, 0xBB, 0xE1, 0xD2, 0xE9},
         true},
        {"printable ASCII", {' ', '~', 'a', 'Z', '0'}, true},
        {"empty", {}, true},
    };
    for (const auto& c : cases) {
        SettingsImage image = DefaultImage();
        image.SetMicName(6, c.stored);
        ValidateImage(image);
        // A rejected name becomes all zeros.
        EXPECT_EQ(image.MicName(6), c.survives ? c.stored : Name{}) << c.why;
        // Microphone 5 is checked as well, to show the repair stays within microphone 6's record.
        EXPECT_EQ(image.MicName(5), DefaultImage().MicName(5)) << c.why;
    }
}

TEST(DerivedStatus, MapsModeAndPower) {
    const struct {
        std::uint8_t mode, power, status;
    } cases[] = {{0, 0, 0}, {0, 1, 8}, {1, 0, 2}, {2, 0, 4},      {2, 1, 12},
                 {3, 1, 9}, {3, 2, 1}, {4, 1, 8}, {0xFF, 0xFF, 0}};
    for (const auto& c : cases) {
        std::uint8_t record[kMicRecordSize] = {};
        record[rec::kMode] = c.mode;
        record[rec::kPower] = c.power;
        EXPECT_EQ(DerivedStatus(record), c.status) << int(c.mode) << "/" << int(c.power);
    }
    // A null record gives 0, and so does microphone index 8.
    EXPECT_EQ(DerivedStatus(nullptr), 0);
    EXPECT_EQ(DerivedStatus(DefaultImage(), 8), 0);
}

TEST(StatusReport, DecodesTwoMicrophonesPerByteAndTheChangesBit) {
    // Byte 1 is the code and the last byte is the trailer. Each byte from index 2 holds two
    // microphones: the even one in the low nibble and the odd one in the high nibble. So 0x04
    // gives microphone 2 the disabled status and microphone 3 zero, and 0x80 gives microphone 7
    // the power status.
    std::uint8_t report[] = {0x05, 0x64, 0x21, 0x04, 0x00, 0x80, 0x55};
    const int expected[kMicCount] = {kStatusAlwaysOn, kStatusOpen, kStatusDisabled, 0, 0, 0, 0,
                                     kStatusPower};
    for (int i = 0; i < kMicCount; ++i) EXPECT_EQ(ReportMicStatus(report, 7, i), expected[i]) << i;
    EXPECT_FALSE(ReportHasChanges(report, 7));
    // Setting the top bit of the trailer byte (0x55 becomes 0xD5) is what signals changes.
    report[6] = 0xD5;
    EXPECT_TRUE(ReportHasChanges(report, 7));

    EXPECT_EQ(ReportMicStatus(report, 7, -1), -1);
    EXPECT_EQ(ReportMicStatus(report, 7, 8), -1);
    // With size 4 the trailer sits at index 3. Microphone 1 still comes from byte 2, but
    // microphone 2 would read the trailer, so the call fails.
    EXPECT_EQ(ReportMicStatus(report, 4, 2), -1) << "index 3 is the trailer of a short report";
    EXPECT_EQ(ReportMicStatus(report, 4, 1), 2);
    // Index 1 must hold the status-report code, or every query gives -1.
    report[1] = 0x65;
    EXPECT_EQ(ReportMicStatus(report, 7, 0), -1) << "not a status report";
    EXPECT_EQ(ReportMicStatus(nullptr, 7, 0), -1);
    EXPECT_FALSE(ReportHasChanges(nullptr, 7));
}

Bytes ChangeList(std::initializer_list<std::array<std::uint8_t, 4>> entries,
                 std::size_t extra = 0) {
    // The length byte counts the code, four bytes per entry and the extra bytes. For example, one
    // entry with 2 extra bytes gives 7, and a frame of 10 bytes once the 0x55 trailer is added.
    Bytes r{static_cast<std::uint8_t>(1 + 4 * entries.size() + extra), cmd::kReadChangeList};
    for (const auto& e : entries) r.insert(r.end(), e.begin(), e.end());
    r.insert(r.end(), extra, 0);
    r.push_back(0x55);
    return r;
}

TEST(ChangeList, UsesValidEntriesAndDropsHostileOnes) {
    const Bytes reply = ChangeList({
        {0, 20, 0, 1},       // count 1 is read as 2: the whole delay of microphone 0
        {1, 8, 0, 20},       // marker not 0
        {0, 48, 0, 20},      // a whole record: microphone 2 copied to the others
        {0, 100, 0, 0},      // count 0
        {0, 0xFF, 0xFF, 2},  // far outside the image
        {0, 0xD8, 0x01, 1},  // 472 + 2 leaves the image
        {0, 0xD7, 0x01, 1},  // 471 + 2 is the end
        {0, 0, 0, 200},      // a reply that large could never be received
        {0, 0, 0, kMaxReadCount},
    });
    // Each entry is a zero marker, a little-endian offset and a count, so 0xD7 0x01 gives offset
    // 471. Entries with a count of 0, a count too large for one reply, or a block that would leave
    // the image are dropped, and the rest keep their order.
    const std::vector<ChangedBlock> expected = {{20, 2}, {48, 20}, {471, 2}, {0, kMaxReadCount}};
    EXPECT_EQ(DecodeChangeList(reply.data(), static_cast<int>(reply.size())), expected);
}

TEST(ChangeList, ReadsOnlyWholeEntriesBeforeTheTrailer) {
    // One whole entry and two spare bytes: a reader going by size / 4 would take the spare
    // bytes and the trailer for a second entry.
    Bytes reply = ChangeList({{0, 4, 0, 1}}, 2);
    EXPECT_EQ(DecodeChangeList(reply.data(), static_cast<int>(reply.size())),
              (std::vector<ChangedBlock>{{4, 2}}));
    const std::uint8_t shortReply[] = {0x04, 0x82, 0x00, 0x04, 0x55};
    // A reply too short to hold any complete entry before its trailer decodes to nothing. So do a
    // null reply and a reply whose code is a block read.
    EXPECT_TRUE(DecodeChangeList(shortReply, 5).empty());
    EXPECT_TRUE(DecodeChangeList(nullptr, 7).empty());
    const Bytes wrongCode = [] {
        Bytes r = ChangeList({{0, 4, 0, 1}});
        r[1] = cmd::kReadBlock;
        return r;
    }();
    EXPECT_TRUE(DecodeChangeList(wrongCode.data(), static_cast<int>(wrongCode.size())).empty());
}

TEST(ChangeList, AnyBytesOfAnySizeDecodeWithinTheImage) {
    // The fixed seed makes the 2000 rounds repeatable.
    std::mt19937 rng(473);
    for (int round = 0; round < 2000; ++round) {
        Bytes reply(rng() % (kParsedFrameMax + 1));
        // About one byte in four is forced to zero so that the zero markers the decoder needs
        // occur often.
        for (auto& b : reply) b = static_cast<std::uint8_t>(rng() % 4 == 0 ? 0 : rng());
        // Setting the change-list code takes every reply past the code check into entry decoding.
        if (reply.size() > 1) reply[1] = cmd::kReadChangeList;
        // An exactly sized heap buffer lets the sanitizer build catch any read past it.
        for (const ChangedBlock& b :
             DecodeChangeList(reply.data(), static_cast<int>(reply.size()))) {
            EXPECT_GE(b.offset, 0);
            EXPECT_GE(b.count, 2);
            EXPECT_LE(b.count, kMaxReadCount);
            EXPECT_LE(b.offset + b.count, static_cast<int>(kImageSize));
            std::uint8_t out[kQueuedFrameMax];
            // Each block decoded from any input must be in range and accepted by the read-request
            // builder.
            EXPECT_GT(BuildReadBlock(out, b.offset, b.count), 0);
        }
    }
}

TEST(ReadReply, NeedsTheCodeAndEnoughBytes) {
    // The reply is 35 bytes: a length of 33, the code, 32 data bytes and the trailer.
    Bytes reply{33, cmd::kReadBlock};
    for (int i = 0; i < 32; ++i) reply.push_back(static_cast<std::uint8_t>(i));
    reply.push_back(0x55);
    std::uint8_t dest[32] = {};
    EXPECT_TRUE(IsReadReply(reply.data(), 35, 32));
    ASSERT_TRUE(ExtractReadReply(reply.data(), 35, 32, dest));
    EXPECT_EQ(dest[0], 0);
    EXPECT_EQ(dest[31], 31);
    // At 34 bytes the trailer would fall on data byte 31, so the reply is too short for 32 bytes.
    EXPECT_FALSE(IsReadReply(reply.data(), 34, 32));
    EXPECT_TRUE(IsReadReply(reply.data(), 35, 20)) << "a longer reply still carries the bytes";
    reply[1] = cmd::kReadChangeList;
    EXPECT_FALSE(ExtractReadReply(reply.data(), 35, 32, dest));
    EXPECT_FALSE(IsReadReply(nullptr, 35, 32));
    EXPECT_FALSE(IsReadReply(reply.data(), 35, -1));
}

// Each block must start where the one before it ended and be non-empty, and the last must end at
// kImageSize, so no byte is missed or read twice.
template <std::size_t N>
void ExpectCoversTheImage(const std::array<ImageBlock, N>& plan) {
    int next = 0;
    for (const ImageBlock& b : plan) {
        EXPECT_EQ(b.offset, next);
        EXPECT_GT(b.count, 0);
        next = b.offset + b.count;
    }
    EXPECT_EQ(next, static_cast<int>(kImageSize));
}

TEST(TransferPlans, CoverTheImageExactlyInBlocksTheBuildersAccept) {
    ExpectCoversTheImage(kReadPlan);
    ExpectCoversTheImage(kWritePlan);
    // Read plan: 14 blocks of 32 make 448, then 25 more make 473. Each reply size is the count
    // plus 3.
    ASSERT_EQ(kReadPlan.size(), 15u);
    ASSERT_EQ(kWritePlan.size(), 12u);
    for (std::size_t i = 0; i < 14; ++i) {
        EXPECT_EQ(kReadPlan[i].count, 32);
        EXPECT_EQ(kReadPlan[i].replySize, 35);
    }
    EXPECT_EQ(kReadPlan[14].offset, 448);
    EXPECT_EQ(kReadPlan[14].count, 25);
    EXPECT_EQ(kReadPlan[14].replySize, 28);
    // Write plan: 11 blocks of 40 make 440, then 33 more make 473.
    for (std::size_t i = 0; i < 11; ++i) EXPECT_EQ(kWritePlan[i].count, 40);
    EXPECT_EQ(kWritePlan[11].offset, 440);
    EXPECT_EQ(kWritePlan[11].count, 33);

    const SettingsImage& image = DefaultImage();
    std::uint8_t out[kQueuedFrameMax];
    for (const ImageBlock& b : kReadPlan) {
        // A read request is 7 bytes whatever the count, and a write frame is the count plus 7
        // bytes.
        EXPECT_EQ(BuildReadBlock(out, b.offset, b.count), 7);
        EXPECT_LE(b.replySize, static_cast<int>(kParsedFrameMax)) << "reply must be receivable";
    }
    for (const ImageBlock& b : kWritePlan) {
        EXPECT_EQ(BuildWriteBlock(out, b.offset, image.data() + b.offset, b.count), b.count + 7);
    }
}

TEST(SettingsFile, MustBeExactlyOneImageWithItsMark) {
    Bytes file(DefaultImage().bytes.begin(), DefaultImage().bytes.end());
    // A file passes only if it is exactly kImageSize bytes with the mark intact. One byte short,
    // one byte long, or null gives the wrong-size result.
    EXPECT_EQ(CheckSettingsFile(file.data(), file.size()), kSettingsFileOk);
    EXPECT_EQ(CheckSettingsFile(file.data(), file.size() - 1), kSettingsFileWrongSize);
    file.push_back(0);
    EXPECT_EQ(CheckSettingsFile(file.data(), file.size()), kSettingsFileWrongSize);
    file.pop_back();
    EXPECT_EQ(CheckSettingsFile(nullptr, kImageSize), kSettingsFileWrongSize);
    for (std::size_t i = img::kValidityMark; i < kImageSize; ++i) {
        Bytes broken = file;
        // Flipping the top bit of any one mark byte must give the bad-mark result.
        broken[i] ^= 0x80;
        EXPECT_EQ(CheckSettingsFile(broken.data(), broken.size()), kSettingsFileBadMark) << i;
    }
    // The two failures must have different values so that callers can tell them apart.
    EXPECT_NE(kSettingsFileWrongSize, kSettingsFileBadMark);
}

}  // namespace
}  // namespace q5
