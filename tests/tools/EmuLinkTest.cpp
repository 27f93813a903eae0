// The emulated unit end to end: a client on a real link (UDP on loopback, a pseudo-terminal)
// talks to it with frames built by protocol/, and the unit's memory shows the effect.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "tools/EmuLinkFixture.h"

namespace q5::emu::test {
namespace {

// Each test builds a fresh fixture in SetUp from the link parameter, so memory, counters and login
// state never carry over between tests.
class EmuLinkTest : public testing::TestWithParam<Link> {
protected:
    void SetUp() override {
        emu_ = std::make_unique<EmuLinkFixture>(GetParam());
        ASSERT_TRUE(emu_->Ready());
    }
    // The accessors forward to the fixture, and are valid only after SetUp has asserted it ready.
    EmulatedUnit& unit() { return emu_->unit(); }
    EmuClient& client() { return emu_->client(); }

    std::unique_ptr<EmuLinkFixture> emu_;
};

// Adapts a builder that takes only the output buffer, such as BuildIdentify or BuildStatusPoll, to
// Build.
Bytes Frame(int (*build)(std::uint8_t*)) {
    return Build([&](std::uint8_t* o) { return build(o); });
}

TEST_P(EmuLinkTest, HandshakeAndLogin) {
    std::optional<Bytes> id = client().Transact(Frame(BuildIdentify));
    ASSERT_TRUE(id);
    // More than four bytes means the identify reply carries data beyond length, code and trailer.
    EXPECT_GT(id->size(), 4u);
    EXPECT_EQ((*id)[1], cmd::kIdentify);

    Bytes volume = Build([](std::uint8_t* o) { return BuildSetMicVolume(o, 2, 40); });
    // Memory is captured before the refused setting, so the test can show that nothing was
    // written.
    const SettingsImage before = unit().Memory();
    if (emu_->network()) {
        // Before a login a network client may identify itself and nothing else.
        EXPECT_TRUE(IsRefusalOf(client().Transact(volume), cmd::kSetMicVolume));
        EXPECT_EQ(unit().Memory(), before);
        // The refusal also leaves the link logged out.
        EXPECT_FALSE(emu_->link().LoggedIn());

        // A wrong code, a short code and the right code in a wrong mode are refused.
        for (const char* code : {"654321", "12345", ""}) {
            Bytes login = Build([&](std::uint8_t* o) {
                return BuildLogin(o, kLoginModeNetwork, reinterpret_cast<const std::uint8_t*>(code),
                                  std::strlen(code));
            });
            std::optional<Bytes> reply = client().Transact(login);
            ASSERT_TRUE(reply) << code;
            // Each refused login gets exactly this reply: length 3, code, kFlagOff, a zero byte
            // and the trailer, the empty code included.
            EXPECT_EQ(*reply, (Bytes{3, cmd::kLogin, kFlagOff, 0, kFrameTrailer})) << code;
        }
        // Mode 1 is not kLoginModeNetwork, so even the right code is refused in it.
        Bytes badMode = Build([](std::uint8_t* o) {
            return BuildLogin(o, 1, reinterpret_cast<const std::uint8_t*>("123456"), 6);
        });
        EXPECT_TRUE(IsRefusalOf(client().Transact(badMode), cmd::kLogin));
        EXPECT_FALSE(emu_->link().LoggedIn());

        Bytes login = Build([](std::uint8_t* o) {
            return BuildLogin(o, kLoginModeNetwork, reinterpret_cast<const std::uint8_t*>("123456"),
                              6);
        });
        // The accepted login reply has length 2, code, kFlagOn and trailer, and it turns on the
        // link's login state.
        EXPECT_EQ(client().Transact(login), (Bytes{2, cmd::kLogin, kFlagOn, kFrameTrailer}));
        EXPECT_TRUE(emu_->link().LoggedIn());
    }
    // Serial lines have no login step: the command goes through at once.
    EXPECT_TRUE(IsAckOf(client().Transact(volume), cmd::kSetMicVolume));
    // On both links the same frame now lands, and microphone 2's volume byte reads 40.
    EXPECT_EQ(unit().Memory().MicByte(2, rec::kVolume), 40);
}

TEST_P(EmuLinkTest, FullReadEqualsMemory) {
    // Login returns true at once on the pseudo-terminal, so in effect this logs in only over UDP.
    ASSERT_TRUE(emu_->Login());
    SettingsImage image = DefaultImage();
    // i*7+3 gives neighbouring bytes distinct values (0x03, 0x0A, 0x11, ...), wrapping modulo 256.
    // A block read at a wrong offset, or placed in a wrong order, therefore cannot match.
    for (std::size_t i = 0; i < kImageSize; ++i) image[i] = static_cast<std::uint8_t>(i * 7 + 3);
    unit().SetMemory(image);
    // ReadAll follows the fifteen-block read plan, and yields nothing on any reply of unexpected
    // size.
    std::optional<SettingsImage> read = emu_->ReadAll();
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, image);
}

// One row of the setting table: the frame to send, a label for failure messages, and the bytes
// that must appear at offset afterwards.
struct SettingCase {
    const char* what;
    Bytes frame;
    std::size_t offset;  // the bytes that must change, and their new values
    Bytes bytes;
};

std::vector<SettingCase> SettingCases() {
    // Offset of a field inside microphone i's record in the settings image.
    auto mic = [](int i, std::size_t field) { return MicFieldOffset(i, field); };
    // The name includes two bytes above 0x7F and zero padding; all kMicNameSize bytes must land as
    // given.
    const std::uint8_t name[kMicNameSize] = {'C', 'h', 'a', 'i', 'r', 0xD6, 0xF7, 0, 0, 0, 0, 0};
    std::array<std::uint8_t, kMicNameSize> nameArray{};
    std::copy(std::begin(name), std::end(name), nameArray.begin());
    // The string includes 0xAA and 0x55, the values used elsewhere in these tests as start and
    // trailer bytes, to show that they travel as plain data.
    const std::uint8_t cs[3] = {0x01, 0xAA, 0x55};
    std::uint8_t block[40];
    for (int i = 0; i < 40; ++i) block[i] = static_cast<std::uint8_t>(0xC0 + i);
    std::uint8_t powerOff[1] = {0};
    const std::uint8_t prio[1] = {8};

    // The stored entry is a count byte, then the string, zero-filled to kControlStringSize: here
    // 3, 01, AA, 55 and then zeros.
    Bytes csBytes(kControlStringSize, 0);
    csBytes[0] = 3;
    std::copy(std::begin(cs), std::end(cs), csBytes.begin() + 1);

    // Rows run in order on one unit; each names what it changes from the state before it.
    return {
        {"mode always-on",
         Build([](auto* o) { return BuildSetMicMode(o, 1, kMicModeAlwaysOn); }),
         mic(1, rec::kMode),
         {kModeCodeAlwaysOn}},
        {"mode disabled",
         Build([](auto* o) { return BuildSetMicMode(o, 1, kMicModeDisabled); }),
         mic(1, rec::kMode),
         {kModeCodeDisabled}},
        {"mode normal",
         Build([](auto* o) { return BuildSetMicMode(o, 1, kMicModeNormal); }),
         mic(1, rec::kMode),
         {kModeCodeNormal}},
        {"brightness",
         Build([](auto* o) { return BuildSetBrightness(o, 5); }),
         img::kLcdBrightness,
         {5}},
        {"language", Build([](auto* o) { return BuildSetLanguage(o, 1); }), img::kLanguage, {1}},
        {"line out",
         Build([](auto* o) { return BuildSetLevel(o, kLevelLineOut, 10); }),
         img::kLineOutLevel,
         {10}},
        {"aux out",
         Build([](auto* o) { return BuildSetLevel(o, kLevelAuxOut, 11); }),
         img::kAuxOutLevel,
         {11}},
        {"line in",
         Build([](auto* o) { return BuildSetLevel(o, kLevelLineIn, 12); }),
         img::kLineInLevel,
         {12}},
        {"aux in",
         Build([](auto* o) { return BuildSetLevel(o, kLevelAuxIn, 62); }),
         img::kAuxInLevel,
         {62}},
        {"volume",
         Build([](auto* o) { return BuildSetMicVolume(o, 2, 40); }),
         mic(2, rec::kVolume),
         {40}},
        {"second level",
         Build([](auto* o) { return BuildSetMicSecondLevel(o, 7, 63); }),
         mic(7, rec::kSecondLevel),
         {63}},
        {"limit on", Build([](auto* o) { return BuildSetLimitMode(o, 1); }), img::kLimitMode, {1}},
        {"limit off", Build([](auto* o) { return BuildSetLimitMode(o, 0); }), img::kLimitMode, {0}},
        {"order LIFO",
         Build([](auto* o) { return BuildSetSpeakingOrder(o, 1); }),
         img::kSpeakingOrder,
         {1}},
        {"priority mode",
         Build([](auto* o) { return BuildSetPriorityMode(o, 1); }),
         img::kPriorityMode,
         {1}},
        // Little-endian 16-bit: 300 = 2C 01.
        {"delay",
         Build([](auto* o) { return BuildSetMicDelay(o, 0, 300); }),
         mic(0, rec::kDelay),
         {0x2C, 0x01}},
        {"delay max",
         Build([](auto* o) { return BuildSetMicDelay(o, 3, 999); }),
         mic(3, rec::kDelay),
         {0xE7, 0x03}},
        {"speakers",
         Build([](auto* o) { return BuildSetSpeakerCount(o, 8); }),
         img::kSpeakerCount,
         {8}},
        {"power off",
         Build([&](auto* o) { return BuildSetMicPower(o, 4, powerOff, 1); }),
         mic(4, rec::kPower),
         {0}},
        {"priority",
         Build([&](auto* o) { return BuildSetMicPriority(o, 5, prio, 1); }),
         mic(5, rec::kPriority),
         {8}},
        {"backlight",
         Build([](auto* o) { return BuildSetBacklight(o, 4); }),
         img::kBacklightTime,
         {4}},
        {"name", Build([&](auto* o) { return BuildSetMicNameBytes(o, 6, nameArray); }),
         mic(6, rec::kName), Bytes(std::begin(name), std::end(name))},
        {"cs open", Build([](auto* o) { return BuildSetCsOpen(o, 1); }), img::kCsOpen, {1}},
        {"cs baud", Build([](auto* o) { return BuildSetCsBaudRate(o, 7); }), img::kCsBaudRate, {7}},
        {"cs disable",
         Build([](auto* o) { return BuildSetCsDisable(o, 1); }),
         img::kCsDisable,
         {1}},
        {"cs custom", Build([](auto* o) { return BuildSetCsCustom(o, 1); }), img::kCsCustom, {1}},
        {"control string", Build([&](auto* o) { return BuildSetControlString(o, 8, cs, 3); }),
         ControlStringOffset(8), csBytes},
        {"feedback", Build([](auto* o) { return BuildSetFeedback(o, 1); }), img::kFeedback, {1}},
        {"cs mic off", Build([](auto* o) { return BuildSetCsMicOff(o, 1); }), img::kCsMicOff, {1}},
        {"cs continue",
         Build([](auto* o) { return BuildSetCsContinue(o, 1); }),
         img::kCsContinue,
         {1}},
        {"continue time",
         Build([](auto* o) { return BuildSetCsContinueTime(o, 255); }),
         img::kCsContinueTime,
         {255}},
        // L = 44: longer than any frame a client accepts, as a settings-file transfer sends.
        {"write block", Build([&](auto* o) { return BuildWriteBlock(o, 200, block, 40); }), 200,
         Bytes(std::begin(block), std::end(block))},
    };
}

// Runs every row of SettingCases in order on one logged-in unit.
TEST_P(EmuLinkTest, EverySettingCommandChangesItsBytes) {
    ASSERT_TRUE(emu_->Login());
    for (const SettingCase& c : SettingCases()) {
        // An empty frame would mean the builder refused its arguments.
        ASSERT_FALSE(c.frame.empty()) << c.what;
        // Expected memory is built from the live memory before each row, so each row builds on the
        // ones before it.
        SettingsImage expected = unit().Memory();
        std::copy(c.bytes.begin(), c.bytes.end(),
                  expected.bytes.begin() + static_cast<long>(c.offset));
        // Guards each row: a row whose bytes already hold their values would pass without testing
        // anything. This is why paired rows such as limit on and limit off alternate.
        ASSERT_NE(expected, unit().Memory()) << c.what << ": the case must change something";
        // c.frame[2] is the code in wire form, and the acknowledgement must carry it.
        EXPECT_TRUE(IsAckOf(client().Transact(c.frame), c.frame[2])) << c.what;
        EXPECT_EQ(unit().Memory(), expected) << c.what;
    }
    // The client's reading agrees with the unit's memory after all of it.
    EXPECT_EQ(emu_->ReadAll(), unit().Memory());
}

TEST_P(EmuLinkTest, ControlStringReplacesTheWholeEntry) {
    ASSERT_TRUE(emu_->Login());
    const std::uint8_t sixteen[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const std::uint8_t one[1] = {0x77};
    // A 16-byte string is written first, so the later one-byte write must clear its tail.
    ASSERT_TRUE(IsAckOf(
        client().Transact(Build([&](auto* o) { return BuildSetControlString(o, 0, sixteen, 16); })),
        cmd::kSetControlString));
    ASSERT_TRUE(IsAckOf(
        client().Transact(Build([&](auto* o) { return BuildSetControlString(o, 0, one, 1); })),
        cmd::kSetControlString));
    const SettingsImage m = unit().Memory();
    // Only entry 0's kControlStringSize bytes are compared.
    Bytes entry(m.bytes.begin() + ControlStringOffset(0),
                m.bytes.begin() + ControlStringOffset(0) + kControlStringSize);
    // Expected entry: count 1, the byte 0x77, then zeros to the entry's end.
    Bytes expected(kControlStringSize, 0);
    expected[0] = 1;
    expected[1] = 0x77;
    EXPECT_EQ(entry, expected);  // no bytes of the longer string are left behind
}

TEST_P(EmuLinkTest, MalformedOrOutOfRangeIsRefusedAndChangesNothing) {
    ASSERT_TRUE(emu_->Login());
    struct Bad {
        const char* why;
        Bytes payload;
    };
    // Payloads go through RawFrame, which builds frames that the protocol builders would refuse to
    // make.
    const Bad cases[] = {
        {"volume above 63", {cmd::kSetMicVolume, 0, 64}},
        {"microphone 8", {cmd::kSetMicVolume, 8, 1}},
        {"volume without value", {cmd::kSetMicVolume, 0}},
        {"second level above 63", {cmd::kSetMicSecondLevel, 0, 64}},
        {"mode byte unknown", {cmd::kSetMicMode, 0, 0x00}},
        {"mode code instead of byte", {cmd::kSetMicMode, 0, kModeCodeAlwaysOn}},
        {"flag neither A5 nor 5A", {cmd::kSetLimitMode, 0x01}},
        {"flag with an extra byte", {cmd::kSetFeedback, kFlagOn, 0}},
        {"level channel 4", {cmd::kSetLevel, 4, 10}},
        {"level 63", {cmd::kSetLevel, 0, 63}},
        {"delay 1000", {cmd::kSetMicDelay, 0, 0xE8, 0x03}},
        {"delay one byte", {cmd::kSetMicDelay, 0, 5}},
        {"speakers 0", {cmd::kSetSpeakerCount, 0}},
        {"speakers 9", {cmd::kSetSpeakerCount, 9}},
        {"brightness 6", {cmd::kSetBrightness, 6}},
        {"backlight 5", {cmd::kSetBacklight, 5}},
        {"language 2", {cmd::kSetLanguage, 2}},
        {"order 2", {cmd::kSetSpeakingOrder, 2}},
        {"continue time 0", {cmd::kSetCsContinueTime, 0}},
        {"baud choice 8", {cmd::kSetCsBaudRate, 8}},
        {"power flag 0", {cmd::kSetMicPower, 0, 0x00}},
        {"power past microphone 7", {cmd::kSetMicPower, 7, kFlagOn, kFlagOn}},
        {"power without flags", {cmd::kSetMicPower, 0}},
        {"priority 9", {cmd::kSetMicPriority, 0, 9}},
        {"name of 11 bytes",
         {cmd::kSetMicName, 0, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k'}},
        {"control string entry 9", {cmd::kSetControlString, 9, 1, 0x10}},
        {"control string of 17", {cmd::kSetControlString,
                                  0,
                                  17,
                                  1,
                                  2,
                                  3,
                                  4,
                                  5,
                                  6,
                                  7,
                                  8,
                                  9,
                                  10,
                                  11,
                                  12,
                                  13,
                                  14,
                                  15,
                                  16,
                                  17}},
        {"control string count mismatch", {cmd::kSetControlString, 0, 3, 1, 2}},
        {"write past the end", {cmd::kWriteBlock, 0xD8, 0x01, 2, 1, 2}},
        {"write of 0 bytes", {cmd::kWriteBlock, 0, 0, 0}},
        {"write count mismatch", {cmd::kWriteBlock, 0, 0, 3, 1, 2}},
        {"read past the end", {cmd::kReadBlock, 0xC1, 0x01, 25}},
        {"read of 43 bytes", {cmd::kReadBlock, 0, 0, 43}},
        {"read of 0 bytes", {cmd::kReadBlock, 0, 0, 0}},
        {"save group 0", {cmd::kSaveGroup, 0}},
        {"save group 9", {cmd::kSaveGroup, 9}},
        {"save default group", {cmd::kSaveGroup, kDefaultGroup}},
        {"load group 0", {cmd::kLoadGroup, 0}},
        {"load group 9", {cmd::kLoadGroup, 9}},
        {"finish with wrong arguments", {cmd::kFinishLoad, 0xA5, 0x5A}},
        {"copy from microphone 8", {cmd::kCopyMicToOthers, 8}},
        {"change list with an argument", {cmd::kReadChangeList, 0}},
        {"a code the unit does not know", {0x99, 1}},
        {"a notice sent to the unit", {cmd::kChangeNotice}},
    };
    // One snapshot of memory and counters serves all cases, since every refused frame must leave
    // memory untouched.
    const SettingsImage before = unit().Memory();
    const UnitCounters counters = unit().Counters();
    for (const Bad& c : cases) {
        std::optional<Bytes> reply = client().Transact(RawFrame(c.payload));
        ASSERT_TRUE(reply) << c.why;
        // Each refusal is four parsed bytes: length, code, one argument byte and trailer.
        EXPECT_EQ(reply->size(), 4u) << c.why;
        // c.payload[0] is the code, which the refusal must echo.
        EXPECT_TRUE(IsRefusalOf(reply, c.payload[0])) << c.why;
        EXPECT_EQ(unit().Memory(), before) << c.why;
    }
    // No case, not even load group or finish load with bad arguments, may trigger a reset.
    EXPECT_EQ(unit().Counters().resets, counters.resets);
    // The refusals also leave the session logged in.
    EXPECT_TRUE(emu_->link().LoggedIn());
}

TEST_P(EmuLinkTest, CopyToOthersCopiesAndListsTheSourceRecord) {
    ASSERT_TRUE(emu_->Login());
    SettingsImage m = unit().Memory();
    // 777 fills both bytes of the 16-bit delay field. Every copied field of microphone 2 gets a
    // set value here.
    m.SetMicDelay(2, 777);
    m.SetMicByte(2, rec::kVolume, 7);
    m.SetMicByte(2, rec::kSecondLevel, 8);
    m.SetMicByte(2, rec::kPower, 0);
    m.SetMicByte(2, rec::kMode, kModeCodeAlwaysOn);
    m.SetMicByte(2, rec::kPriority, 1);
    // Microphones 2 and 5 hold different flag bytes, so a copy of the flag would show.
    m.SetMicByte(2, rec::kFlag, 1);
    m.SetMicByte(5, rec::kFlag, 0);
    unit().SetMemory(m);

    ASSERT_TRUE(
        IsAckOf(client().Transact(Build([](auto* o) { return BuildCopyMicToOthers(o, 2); })),
                cmd::kCopyMicToOthers));
    const SettingsImage after = unit().Memory();
    for (int i = 0; i < kMicCount; ++i) {
        EXPECT_EQ(after.MicName(i), m.MicName(i)) << "names stay, mic " << i;
        EXPECT_EQ(after.MicByte(i, rec::kFlag), m.MicByte(i, rec::kFlag))
            << "byte 19 stays, mic " << i;
        // Every byte from kDelay up to kFlag comes from microphone 2, on every microphone
        // including 2 itself.
        for (std::size_t f = rec::kDelay; f < rec::kFlag; ++f) {
            EXPECT_EQ(after.MicByte(i, f), m.MicByte(2, f)) << "mic " << i << " byte " << f;
        }
    }

    // The unit announces the copy, and its change list names the whole source record.
    ASSERT_TRUE(client().ReceiveCode(cmd::kChangeNotice));
    // The notice has already been consumed by ReceiveCode, so Transact here gets the list reply.
    std::optional<Bytes> list = client().Transact(Frame(BuildReadChangeList));
    ASSERT_TRUE(list);
    const auto off = static_cast<std::uint8_t>(MicRecordOffset(2));
    // Length 5, code, then one four-byte entry holding 0, the record's offset as a single byte, 0
    // and the record size. This requires the offset to fit in one byte.
    EXPECT_EQ(*list, (Bytes{5, cmd::kReadChangeList, 0, off, 0, kMicRecordSize, kFrameTrailer}));
    // DecodeChangeList must read the entry back as the record's offset with a count of 20.
    EXPECT_EQ(DecodeChangeList(list->data(), static_cast<int>(list->size())),
              (std::vector<ChangedBlock>{{static_cast<int>(MicRecordOffset(2)), 20}}));
    // Read once, the list is empty.
    EXPECT_EQ(client().Transact(Frame(BuildReadChangeList)),
              (Bytes{1, cmd::kReadChangeList, kFrameTrailer}));
}

TEST_P(EmuLinkTest, GroupsSaveRecallAndReset) {
    ASSERT_TRUE(emu_->Login());
    Bytes volume10 = Build([](auto* o) { return BuildSetMicVolume(o, 0, 10); });
    Bytes volume20 = Build([](auto* o) { return BuildSetMicVolume(o, 0, 20); });
    ASSERT_TRUE(IsAckOf(client().Transact(volume10), cmd::kSetMicVolume));
    // Group 3 is saved while volume is 10, and volume 20 then makes memory differ from it.
    ASSERT_TRUE(IsAckOf(client().Transact(Build([](auto* o) { return BuildSaveGroup(o, 3); })),
                        cmd::kSaveGroup));
    // Saving copies the current memory into the group and leaves memory as it was.
    const SettingsImage saved = unit().Memory();
    EXPECT_EQ(unit().Group(3), saved);
    EXPECT_EQ(unit().Group(4), DefaultImage()) << "groups not saved hold the default settings";

    ASSERT_TRUE(IsAckOf(client().Transact(volume20), cmd::kSetMicVolume));
    // Loading a group replaces memory and counts as one unit reset.
    ASSERT_TRUE(IsAckOf(client().Transact(Build([](auto* o) { return BuildLoadGroup(o, 3); })),
                        cmd::kLoadGroup));
    EXPECT_EQ(unit().Memory(), saved);
    EXPECT_EQ(unit().Counters().resets, 1u);
    // The recall differs from the memory before it in microphone 0's volume only.
    EXPECT_EQ(unit().PendingChanges(),
              (std::vector<ChangeEntry>{
                  {static_cast<std::uint16_t>(MicFieldOffset(0, rec::kVolume)), 1}}));

    if (emu_->network()) {
        // The reset dropped the session: the next setting needs a new login.
        EXPECT_FALSE(emu_->link().LoggedIn());
        // A refusal here proves the session was really dropped, not merely reported as dropped.
        EXPECT_TRUE(IsRefusalOf(client().Transact(volume20), cmd::kSetMicVolume));
        ASSERT_TRUE(emu_->Login());
    }
    // Group 0xFF is the default settings.
    ASSERT_TRUE(IsAckOf(client().Transact(Build([](auto* o) { return BuildLoadGroup(o, 0xFF); })),
                        cmd::kLoadGroup));
    EXPECT_EQ(unit().Memory(), DefaultImage());
}

TEST_P(EmuLinkTest, SettingsFileTransferThenFinishResets) {
    ASSERT_TRUE(emu_->Login());
    SettingsImage file = DefaultImage();
    file.SetMicByte(4, rec::kVolume, 1);
    file[img::kLanguage] = 1;
    // kWritePlan splits the image into blocks, and each must be acknowledged before the next is
    // sent.
    for (const ImageBlock& b : kWritePlan) {
        Bytes f = Build(
            [&](auto* o) { return BuildWriteBlock(o, b.offset, file.data() + b.offset, b.count); });
        ASSERT_TRUE(IsAckOf(client().Transact(f), cmd::kWriteBlock)) << b.offset;
    }
    // FinishLoad ends the transfer. Afterwards memory equals the file, and exactly one reset has
    // happened.
    ASSERT_TRUE(IsAckOf(client().Transact(Frame(BuildFinishLoad)), cmd::kFinishLoad));
    EXPECT_EQ(unit().Memory(), file);
    EXPECT_EQ(unit().Counters().resets, 1u);
    // The reset logs a network session out, while the pseudo-terminal, which has no login, still
    // reports logged in.
    EXPECT_EQ(emu_->link().LoggedIn(), !emu_->network());
}

TEST_P(EmuLinkTest, FrontPanelChangeIsNoticedListedAndReadable) {
    ASSERT_TRUE(emu_->Login());
    // The client is in the middle of nothing: the poll shows no pending changes.
    std::optional<Bytes> report = client().Transact(Frame(BuildStatusPoll));
    ASSERT_TRUE(report);
    // The fresh logged-in unit starts with no pending changes.
    EXPECT_FALSE(ReportHasChanges(report->data(), static_cast<int>(report->size())));

    const std::size_t volume1 = MicFieldOffset(1, rec::kVolume);
    const std::size_t delay3 = MicFieldOffset(3, rec::kDelay);
    // FrontPanelChange edits memory from the unit's side, outside any client. The test then
    // expects a notice and a list entry for it.
    ASSERT_TRUE(unit().FrontPanelChange(volume1, {17}));
    ASSERT_TRUE(
        unit().FrontPanelChange(delay3 + 1, {0x02}));  // high byte: the whole field is listed

    ASSERT_TRUE(client().ReceiveCode(cmd::kChangeNotice));
    report = client().Transact(Frame(BuildStatusPoll));
    ASSERT_TRUE(report);
    // The notice came first; the poll's report now shows pending changes as well.
    EXPECT_TRUE(ReportHasChanges(report->data(), static_cast<int>(report->size())));

    std::optional<Bytes> list = client().Transact(Frame(BuildReadChangeList));
    ASSERT_TRUE(list);
    std::vector<ChangedBlock> blocks =
        DecodeChangeList(list->data(), static_cast<int>(list->size()));
    // Entries come in the order the changes were made.
    ASSERT_EQ(blocks,
              (std::vector<ChangedBlock>{{static_cast<int>(volume1), 2},  // count 1 reads as 2
                                         {static_cast<int>(delay3), 2}}));
    // Reading the listed blocks shows the new values.
    Bytes read = Build([&](auto* o) { return BuildReadBlock(o, static_cast<int>(volume1), 1); });
    // (*data)[2] is the first data byte of the read reply, after length and code.
    std::optional<Bytes> data = client().Transact(read);
    ASSERT_TRUE(data);
    EXPECT_EQ((*data)[2], 17);

    // Reading the change list cleared the pending state, so the next poll shows no changes.
    report = client().Transact(Frame(BuildStatusPoll));
    ASSERT_TRUE(report);
    EXPECT_FALSE(ReportHasChanges(report->data(), static_cast<int>(report->size())));
}

TEST_P(EmuLinkTest, LongChangeListComesInRepliesOfTen) {
    ASSERT_TRUE(emu_->Login());
    // 14 one-byte fields changed on the unit.
    const std::size_t fields[] = {img::kLcdBrightness, img::kBacklightTime, img::kLineOutLevel,
                                  img::kAuxOutLevel,   img::kLineInLevel,   img::kAuxInLevel,
                                  img::kSpeakingOrder, img::kLanguage,      img::kSpeakerCount,
                                  img::kLimitMode,     img::kPriorityMode,  img::kFeedback,
                                  img::kCsOpen,        img::kCsContinue};
    // Each of the 14 fields yields one list entry.
    for (std::size_t f : fields) ASSERT_TRUE(unit().FrontPanelChange(f, {1}));

    std::optional<Bytes> first = client().Transact(Frame(BuildReadChangeList));
    ASSERT_TRUE(first);
    // The first reply holds 10 entries: 3 + 4*10 = 43 parsed bytes, with length byte 41.
    EXPECT_EQ(first->size(), 3u + 4u * 10u);
    EXPECT_LE((*first)[0], kMaxReceivedLength);
    // The rest is announced again and comes with the next request.
    client().Skipped().clear();
    // Waits for the renewed notice that announces the four entries still left.
    ASSERT_TRUE(client().ReceiveCode(cmd::kChangeNotice));
    std::optional<Bytes> second = client().Transact(Frame(BuildReadChangeList));
    ASSERT_TRUE(second);
    // The second reply holds the remaining 4 entries, 3 + 16 bytes, after which nothing is
    // pending.
    EXPECT_EQ(second->size(), 3u + 4u * 4u);
    EXPECT_FALSE(unit().ChangesPending());
}

TEST_P(EmuLinkTest, StatusReportShowsLiveMicrophones) {
    ASSERT_TRUE(emu_->Login());
    // Mode and power bytes are set on microphones 0 through 6 so that the report bits can be
    // predicted; microphone 7 keeps what it had.
    SettingsImage m = unit().Memory();
    m.SetMicByte(0, rec::kMode, kModeCodeAlwaysOn);
    m.SetMicByte(0, rec::kPower, 0);
    m.SetMicByte(1, rec::kPower, 0);
    m.SetMicByte(2, rec::kMode, kModeCodeDisabled);
    m.SetMicByte(2, rec::kPower, 0);
    for (int i = 3; i < 7; ++i) m.SetMicByte(i, rec::kPower, 0);
    unit().SetMemory(m);
    // RequestToSpeak opens microphone 1. The disabled microphone 2 is refused.
    ASSERT_TRUE(unit().RequestToSpeak(1));
    EXPECT_FALSE(unit().RequestToSpeak(2)) << "a disabled microphone cannot speak";

    // The report packs each microphone's state into the bytes after the code.
    std::optional<Bytes> report = client().Transact(Frame(BuildStatusPoll));
    // Microphone 0 always-on, 1 open, 2 disabled, 3..6 closed, 7 magic power.
    EXPECT_EQ(report, (Bytes{5, cmd::kStatus, 0x21, 0x04, 0x00, 0x80, kFrameTrailer}));
}

TEST_P(EmuLinkTest, UnsolicitedReportsReachTheClient) {
    ASSERT_TRUE(emu_->Login());
    // An unasked report may arrive after other frames, so ReceiveCode passes over them.
    unit().BroadcastStatusReport();
    std::optional<Bytes> report = client().ReceiveCode(cmd::kStatus);
    ASSERT_TRUE(report);
    EXPECT_TRUE(IsStatusReport(report->data(), static_cast<int>(report->size())));
}

INSTANTIATE_TEST_SUITE_P(Links, EmuLinkTest, testing::Values(Link::kUdp, Link::kPty), LinkName);

TEST(EmuUdpTest, NothingUnsolicitedBeforeLogin) {
    EmuLinkFixture emu(Link::kUdp);
    ASSERT_TRUE(emu.Ready());
    ASSERT_TRUE(emu.client().Transact(Frame(BuildIdentify)));
    // A front-panel change and a report are both triggered while the client is still logged out.
    ASSERT_TRUE(emu.unit().FrontPanelChange(img::kLanguage, {1}));
    emu.unit().BroadcastStatusReport();
    // A poll before login goes unanswered; the identify after it shows that nothing else
    // (no notice, no report) was sent in between.
    ASSERT_TRUE(emu.client().Send(Frame(BuildStatusPoll)));
    // The identify reply must be the next frame of its code. Anything sent in between would have
    // landed in Skipped.
    std::optional<Bytes> next = emu.client().Transact(Frame(BuildIdentify));
    ASSERT_TRUE(next);
    EXPECT_TRUE(emu.client().Skipped().empty());
}

TEST(EmuUdpTest, ANewClientMustLogInAgain) {
    EmuLinkFixture emu(Link::kUdp);
    ASSERT_TRUE(emu.Ready());
    ASSERT_TRUE(emu.Login());
    // A second socket on the same port counts as another client to the unit, and the first
    // client's login does not cover it.
    auto other = EmuClient::Udp(static_cast<UdpLink&>(emu.link()).Port());
    ASSERT_TRUE(other);
    Bytes volume = Build([](auto* o) { return BuildSetMicVolume(o, 0, 1); });
    EXPECT_TRUE(IsRefusalOf(other->Transact(volume), cmd::kSetMicVolume));
}

TEST(EmuUnitTest, TrailerOnlyNoticeSendsNoFrame) {
    UnitConfig config;
    // kTrailer shows changes only inside the status report and sends no notice frame.
    config.notice = NoticeMode::kTrailer;
    EmuLinkFixture emu(Link::kUdp, config);
    ASSERT_TRUE(emu.Ready());
    ASSERT_TRUE(emu.Login());
    ASSERT_TRUE(emu.unit().FrontPanelChange(img::kLanguage, {1}));
    std::optional<Bytes> report = emu.client().Transact(Frame(BuildStatusPoll));
    ASSERT_TRUE(report);
    EXPECT_TRUE(ReportHasChanges(report->data(), static_cast<int>(report->size())));
    EXPECT_TRUE(emu.client().Skipped().empty()) << "no 0x80 frame came before the report";
    EXPECT_EQ(emu.unit().Counters().notices, 0u);
}

}  // namespace
}  // namespace q5::emu::test

namespace q5::emu::test {
namespace {

TEST(EmuUnitTest, ARestartingUnitIgnoresFrames) {
    UnitConfig config;
    config.resetQuietMs = 60000;  // longer than the test: only "ignored" can be seen
    EmulatedUnit unit(config);
    Session serial(LinkKind::kSerial);
    // Finish load with its proper arguments starts a reset. For resetQuietMs afterwards, the unit
    // counts each frame as ignored and sends nothing.
    const std::uint8_t finish[] = {3, cmd::kFinishLoad, kFinishLoadArg1, kFinishLoadArg2, 0x55};
    const std::uint8_t identify[] = {1, cmd::kIdentify, 0x55};
    // Before the reset the identify draws exactly one reply.
    EXPECT_EQ(unit.HandleFrame(identify, sizeof identify, serial).replies.size(), 1u);
    EXPECT_EQ(unit.HandleFrame(finish, sizeof finish, serial).replies.size(), 1u);
    const std::uint64_t ignored = unit.Counters().ignored;
    EXPECT_TRUE(unit.HandleFrame(identify, sizeof identify, serial).replies.empty());
    EXPECT_EQ(unit.Counters().ignored, ignored + 1);
}

}  // namespace
}  // namespace q5::emu::test

namespace q5::emu::test {
namespace {

TEST(EmuPtyTest, SymbolicLinkNamesTheLineAndNeverReplacesAFile) {
    // TempPath keeps the name unique per process, and any leftover from an earlier run is removed
    // first.
    const std::string path = TempPath("line");
    unlink(path.c_str());
    EmulatedUnit unit;
    PtyLinkConfig config;
    // Pacing is off because this test checks only the path of the link, not the line's timing.
    config.pace = false;
    config.symlinkPath = path;
    {
        // Leaving this scope destroys the PtyLink, and the symbolic link must go with it.
        PtyLink pty(unit, config);
        ASSERT_EQ(pty.Start(), 0);
        auto client = EmuClient::Pty(path);
        ASSERT_TRUE(client);
        // The client opens the line through the symbolic link, which shows that it names the line.
        EXPECT_TRUE(client->Transact(Build([](std::uint8_t* o) { return BuildIdentify(o); })));
    }
    EXPECT_NE(access(path.c_str(), F_OK), 0) << "the link goes with the line";

    // A regular file now sits at the path. Start must fail with -EEXIST and leave its contents
    // alone.
    std::ofstream(path) << "keep me";
    PtyLink pty(unit, config);
    EXPECT_EQ(pty.Start(), -EEXIST);
    std::ifstream in(path);
    std::string text;
    std::getline(in, text);
    EXPECT_EQ(text, "keep me");
    // The test removes its own file, because no link owns it.
    unlink(path.c_str());
}

}  // namespace
}  // namespace q5::emu::test
