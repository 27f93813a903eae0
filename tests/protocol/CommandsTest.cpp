/*
 * Checks every command builder against the exact frame it must write: start 0xAA, a length byte
 * counting the command code and its arguments, the code, the arguments and trailer 0x55. Cases()
 * holds one row per builder call, and a row with an empty frame means the builder must return 0
 * and leave the buffer untouched. The same table drives the exact-bytes check and the null-buffer
 * check. It also drives the check that the set of built codes equals the command catalogue, each
 * code with its own name. Further tests cover in-place rewriting of mic power flags,
 * acknowledgement recognition and 12-byte GBK mic names.
 */
#include "protocol/Commands.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace q5 {
namespace {

using Bytes = std::vector<std::uint8_t>;
// Fill byte for output buffers; any byte that differs afterwards was written by the builder.
constexpr std::uint8_t kPoison = 0xEE;

// `build` wraps each call to a single shape, taking the output buffer and returning the number of
// bytes written.
struct BuildCase {
    const char* what;
    std::function<int(std::uint8_t*)> build;
    Bytes frame;  // empty: the builder must refuse
};

// Makes n consecutive byte values starting at `first`, wrapping at 256, as recognisable payloads.
Bytes Seq(std::uint8_t first, int n) {
    Bytes b;
    for (int i = 0; i < n; ++i) b.push_back(static_cast<std::uint8_t>(first + i));
    return b;
}

// Joins a head and a payload and appends the trailer, for frames too long to spell out.
Bytes Frame(std::initializer_list<std::uint8_t> head, const Bytes& tail = {}) {
    Bytes f(head);
    f.insert(f.end(), tail.begin(), tail.end());
    f.push_back(0x55);
    return f;
}

// 48 bytes is the largest accepted block write, and 49 is refused.
const Bytes kData48 = Seq(1, 48);
const Bytes kData49 = Seq(1, 49);
// 31 bytes is the longest accepted control string; the 32-byte case borrows kData48.
const Bytes kData31 = Seq(0x40, 31);
const std::uint8_t kCode4[] = {'a', 'b', 'c', 'd'};
// Eight bytes, longer than the six a login carries, to show the cut.
const std::uint8_t kCode8[] = {'1', '2', '3', '4', '5', '6', '7', '8'};

// Block offsets are two bytes little-endian: 448 is 0xC0 0x01, as 300 in the mic delay is 0x2C
// 0x01. Reading 25 at 448 ends at 473 and is built, 25 at 449 would end at 474 and is refused;
// writing 48 at 425 ends at 473 and 48 at 426 is refused. The switch-style rows send on as 0xA5
// and off as 0x5A.
std::vector<BuildCase> Cases() {
    return {
        {"identify", BuildIdentify, {0xAA, 0x01, 0x10, 0x55}},
        {"finish load", BuildFinishLoad, {0xAA, 0x03, 0x11, 0x5A, 0xA5, 0x55}},
        {"mic mode always-on",
         [](auto* o) { return BuildSetMicMode(o, 1, kMicModeAlwaysOn); },
         {0xAA, 0x03, 0x17, 0x01, 0xBB, 0x55}},
        {"mic mode disabled",
         [](auto* o) { return BuildSetMicMode(o, 7, kMicModeDisabled); },
         {0xAA, 0x03, 0x17, 0x07, 0x5A, 0x55}},
        {"brightness",
         [](auto* o) { return BuildSetBrightness(o, 4); },
         {0xAA, 0x02, 0x25, 0x04, 0x55}},
        {"language",
         [](auto* o) { return BuildSetLanguage(o, 1); },
         {0xAA, 0x02, 0x26, 0x01, 0x55}},
        {"aux input level",
         [](auto* o) { return BuildSetLevel(o, kLevelAuxIn, 62); },
         {0xAA, 0x03, 0x28, 0x03, 0x3E, 0x55}},
        {"mic volume",
         [](auto* o) { return BuildSetMicVolume(o, 2, 40); },
         {0xAA, 0x03, 0x29, 0x02, 0x28, 0x55}},
        {"mic second level",
         [](auto* o) { return BuildSetMicSecondLevel(o, 7, 63); },
         {0xAA, 0x03, 0x30, 0x07, 0x3F, 0x55}},
        {"limit mode: any non-zero is on",
         [](auto* o) { return BuildSetLimitMode(o, 7); },
         {0xAA, 0x02, 0x31, 0xA5, 0x55}},
        {"speaking order LIFO",
         [](auto* o) { return BuildSetSpeakingOrder(o, 1); },
         {0xAA, 0x02, 0x32, 0x01, 0x55}},
        {"priority mode off",
         [](auto* o) { return BuildSetPriorityMode(o, 0); },
         {0xAA, 0x02, 0x33, 0x5A, 0x55}},
        {"mic delay little-endian",
         [](auto* o) { return BuildSetMicDelay(o, 0, 300); },
         {0xAA, 0x04, 0x34, 0x00, 0x2C, 0x01, 0x55}},
        {"speaker count",
         [](auto* o) { return BuildSetSpeakerCount(o, 8); },
         {0xAA, 0x02, 0x36, 0x08, 0x55}},
        {"load group",
         [](auto* o) { return BuildLoadGroup(o, 3); },
         {0xAA, 0x02, 0x54, 0x03, 0x55}},
        {"save group",
         [](auto* o) { return BuildSaveGroup(o, 7); },
         {0xAA, 0x02, 0x55, 0x07, 0x55}},
        {"mic power",
         [](auto* o) {
             // BuildSetMicPower rewrites this byte in place, so each call gets its own local.
             std::uint8_t f = 8;
             return BuildSetMicPower(o, 5, &f, 1);
         },
         {0xAA, 0x03, 0x57, 0x05, 0xA5, 0x55}},
        {"mic power without bytes",
         [](auto* o) {
             std::uint8_t f = 1;
             // A count of zero is refused even with a valid pointer.
             return BuildSetMicPower(o, 5, &f, 0);
         },
         {}},
        {"mic priority",
         [](auto* o) {
             const std::uint8_t p = 8;
             return BuildSetMicPriority(o, 4, &p, 1);
         },
         {0xAA, 0x03, 0x58, 0x04, 0x08, 0x55}},
        {"status poll", BuildStatusPoll, {0xAA, 0x01, 0x64, 0x55}},
        {"backlight",
         [](auto* o) { return BuildSetBacklight(o, 4); },
         {0xAA, 0x02, 0x65, 0x04, 0x55}},
        {"read last block",
         [](auto* o) { return BuildReadBlock(o, 448, 25); },
         {0xAA, 0x04, 0x70, 0xC0, 0x01, 0x19, 0x55}},
        {"read past the end", [](auto* o) { return BuildReadBlock(o, 449, 25); }, {}},
        {"read negative count", [](auto* o) { return BuildReadBlock(o, 0, -1); }, {}},
        {"read negative offset", [](auto* o) { return BuildReadBlock(o, -2, 4); }, {}},
        {"read count beyond a byte", [](auto* o) { return BuildReadBlock(o, 0, 256); }, {}},
        {"write 48 bytes at 425",
         [](auto* o) { return BuildWriteBlock(o, 425, kData48.data(), 48); },
         Frame({0xAA, 52, 0x71, 0xA9, 0x01, 48}, kData48)},
        {"write 49 bytes", [](auto* o) { return BuildWriteBlock(o, 0, kData49.data(), 49); }, {}},
        {"write past the end",
         [](auto* o) { return BuildWriteBlock(o, 426, kData48.data(), 48); },
         {}},
        {"write without data", [](auto* o) { return BuildWriteBlock(o, 0, nullptr, 4); }, {}},
        {"write zero bytes", [](auto* o) { return BuildWriteBlock(o, 0, kData48.data(), 0); }, {}},
        {"write negative offset",
         [](auto* o) { return BuildWriteBlock(o, -1, kData48.data(), 2); },
         {}},
        {"mic name", [](auto* o) { return BuildSetMicName(o, 3, u"ABC"); },
         Frame({0xAA, 0x0E, 0x74, 0x03, 'A', 'B', 'C'}, Bytes(9, 0))},
        {"control-string open",
         [](auto* o) { return BuildSetCsOpen(o, 1); },
         {0xAA, 0x02, 0x78, 0xA5, 0x55}},
        {"login over USB, short code",
         [](auto* o) { return BuildLogin(o, kLoginModeUsb, kCode4, 4); },
         {0xAA, 0x08, 0x81, 0x00, 'a', 'b', 'c', 'd', 0x00, 0x00, 0x55}},
        {"login over the network",
         [](auto* o) { return BuildLogin(o, kLoginModeNetwork, kCode4, 4); },
         {0xAA, 0x08, 0x81, 0x02, 'a', 'b', 'c', 'd', 0x00, 0x00, 0x55}},
        {"login code cut to 6 bytes",
         [](auto* o) { return BuildLogin(o, kLoginModeUsb, kCode8, 8); },
         {0xAA, 0x08, 0x81, 0x00, '1', '2', '3', '4', '5', '6', 0x55}},
        {"login without code",
         [](auto* o) { return BuildLogin(o, kLoginModeUsb, nullptr, 6); },
         {0xAA, 0x08, 0x81, 0x00, 0, 0, 0, 0, 0, 0, 0x55}},
        {"change list", BuildReadChangeList, {0xAA, 0x01, 0x82, 0x55}},
        {"control-string baud rate",
         [](auto* o) { return BuildSetCsBaudRate(o, 2); },
         {0xAA, 0x02, 0x83, 0x02, 0x55}},
        {"copy mic",
         [](auto* o) { return BuildCopyMicToOthers(o, 6); },
         {0xAA, 0x02, 0x84, 0x06, 0x55}},
        {"control-string disable",
         [](auto* o) { return BuildSetCsDisable(o, 0); },
         {0xAA, 0x02, 0x86, 0x5A, 0x55}},
        {"control-string custom",
         [](auto* o) { return BuildSetCsCustom(o, 1); },
         {0xAA, 0x02, 0x92, 0xA5, 0x55}},
        {"control string",
         [](auto* o) {
             const std::uint8_t d[] = {1, 2, 3};
             // The frame carries the index, a count byte and the data: length 6 is code, index,
             // count and three bytes.
             return BuildSetControlString(o, 8, d, 3);
         },
         {0xAA, 0x06, 0x93, 0x08, 0x03, 0x01, 0x02, 0x03, 0x55}},
        {"empty control string",
         [](auto* o) { return BuildSetControlString(o, 2, nullptr, 0); },
         {0xAA, 0x03, 0x93, 0x02, 0x00, 0x55}},
        {"control string of 31 bytes: 37-byte frame",
         [](auto* o) { return BuildSetControlString(o, 0, kData31.data(), 31); },
         Frame({0xAA, 34, 0x93, 0x00, 31}, kData31)},
        {"control string of 32 bytes",
         [](auto* o) { return BuildSetControlString(o, 0, kData48.data(), 32); },
         {}},
        {"control string without data",
         [](auto* o) { return BuildSetControlString(o, 0, nullptr, 2); },
         {}},
        {"feedback",
         [](auto* o) { return BuildSetFeedback(o, 1); },
         {0xAA, 0x02, 0x94, 0xA5, 0x55}},
        {"control-string mic off",
         [](auto* o) { return BuildSetCsMicOff(o, 0); },
         {0xAA, 0x02, 0x95, 0x5A, 0x55}},
        {"control-string continue",
         [](auto* o) { return BuildSetCsContinue(o, 1); },
         {0xAA, 0x02, 0x96, 0xA5, 0x55}},
        {"continue time",
         [](auto* o) { return BuildSetCsContinueTime(o, 255); },
         {0xAA, 0x02, 0x97, 0xFF, 0x55}},
        {"continue time sent as its low byte",
         [](auto* o) { return BuildSetCsContinueTime(o, 257); },
         {0xAA, 0x02, 0x97, 0x01, 0x55}},
        {"continue time 0", [](auto* o) { return BuildSetCsContinueTime(o, 0); }, {}},
        {"continue time 256: low byte 0",
         [](auto* o) { return BuildSetCsContinueTime(o, 256); },
         {}},
    };
}

TEST(Commands, EveryBuilderWritesExactlyItsFrameOrRefusesWithoutWriting) {
    for (const BuildCase& c : Cases()) {
        // Eight spare bytes past kQueuedFrameMax let a write just beyond the frame land in
        // poisoned bytes and be caught.
        std::uint8_t out[kQueuedFrameMax + 8];
        std::fill(std::begin(out), std::end(out), kPoison);
        const int n = c.build(out);
        // Refusal must mean 0 with no byte changed, so callers can rely on an untouched buffer.
        if (c.frame.empty()) {
            EXPECT_EQ(n, 0) << c.what;
            EXPECT_TRUE(std::all_of(std::begin(out), std::end(out),
                                    [](std::uint8_t b) { return b == kPoison; }))
                << c.what << ": a refused builder wrote into the buffer";
            continue;
        }
        ASSERT_EQ(n, static_cast<int>(c.frame.size())) << c.what;
        EXPECT_EQ(Bytes(out, out + n), c.frame) << c.what;
        // The length byte written into the frame must agree with the number of bytes returned.
        EXPECT_EQ(FrameLength(out), n) << c.what;
        // Every accepted frame must fit a queued command; the 48-byte write is the longest here,
        // at 55 bytes.
        EXPECT_LE(n, static_cast<int>(kQueuedFrameMax)) << c.what;
        EXPECT_TRUE(
            std::all_of(out + n, std::end(out), [](std::uint8_t b) { return b == kPoison; }))
            << c.what << ": wrote past its frame";
    }
}

TEST(Commands, EveryBuilderRefusesANullBuffer) {
    // Rows that are accepted with a real buffer and rows that are refused must both return 0 for a
    // null buffer.
    for (const BuildCase& c : Cases()) EXPECT_EQ(c.build(nullptr), 0) << c.what;
}

TEST(Commands, EveryCatalogueCodeHasABuilderAndAName) {
    std::set<std::uint8_t> built;
    for (const BuildCase& c : Cases()) {
        // Byte 2 of each accepted frame is its command code; refused rows add nothing.
        if (!c.frame.empty()) built.insert(c.frame[2]);
    }
    const std::set<std::uint8_t> catalogue = {0x10, 0x11, 0x17, 0x25, 0x26, 0x28, 0x29, 0x30, 0x31,
                                              0x32, 0x33, 0x34, 0x36, 0x54, 0x55, 0x57, 0x58, 0x64,
                                              0x65, 0x70, 0x71, 0x74, 0x78, 0x81, 0x82, 0x83, 0x84,
                                              0x86, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97};
    // Equality fails both for a catalogued code without a builder row and for a row whose code is
    // not catalogued.
    EXPECT_EQ(built, catalogue);
    std::set<std::string> names;
    for (std::uint8_t code : catalogue) {
        EXPECT_STRNE(CommandName(code), "unknown") << std::hex << int(code);
        names.insert(CommandName(code));
    }
    // Collecting the names in a set shows that every catalogued code has a distinct name.
    EXPECT_EQ(names.size(), catalogue.size()) << "two codes share a name";
    EXPECT_STREQ(CommandName(cmd::kIdentify), "identify");
    EXPECT_STREQ(CommandName(cmd::kLogin), "login");
    // Codes outside the catalogue, such as 0x00, are named "unknown".
    EXPECT_STREQ(CommandName(0x00), "unknown");
}

TEST(Commands, MicPowerTurnsTheCallersBytesIntoFlags) {
    std::uint8_t flags[] = {8, 0, 1};
    std::uint8_t out[kQueuedFrameMax];
    // Length 5 counts the code, the mic index and three flags, so eight bytes in all.
    ASSERT_EQ(BuildSetMicPower(out, 2, flags, 3), 8);
    // In the caller's own array the non-zero bytes became 0xA5 and the zero byte 0x5A.
    EXPECT_EQ(Bytes(flags, flags + 3), (Bytes{0xA5, 0x5A, 0xA5}));
    EXPECT_EQ(Bytes(out, out + 8), (Bytes{0xAA, 0x05, 0x57, 0x02, 0xA5, 0x5A, 0xA5, 0x55}));
}

TEST(Commands, AckIsExactlyFourBytesWithTheCodeAndA5) {
    // IsAck takes a frame without its start byte, beginning at the length byte: length 2, the
    // acknowledged code, 0xA5 and the trailer.
    const std::uint8_t ack[] = {0x02, 0x29, 0xA5, 0x55};
    const std::uint8_t refused[] = {0x02, 0x29, 0x5A, 0x55};
    const std::uint8_t longer[] = {0x03, 0x29, 0xA5, 0x00, 0x55};
    EXPECT_TRUE(IsAck(ack, 4, 0x29));
    EXPECT_FALSE(IsAck(ack, 4, 0x30));
    EXPECT_FALSE(IsAck(refused, 4, 0x29));
    // A longer frame is refused even though its code and 0xA5 match, and so is a size of 3.
    EXPECT_FALSE(IsAck(longer, 5, 0x29));
    EXPECT_FALSE(IsAck(ack, 3, 0x29));
    EXPECT_FALSE(IsAck(nullptr, 4, 0x29));
}

// Names are 12 bytes of GBK: a double-byte character that would straddle the edge is left
// out whole, never sent as a lone lead byte.
TEST(MicName, NeverCutsADoubleByteCharacterAtTheEdge) {
    using Name = std::array<std::uint8_t, kMicNameSize>;
    const struct {
        const char* why;
        std::u16string text;
        Name bytes;
    } cases[] = {
        {"short ASCII is zero-filled", u"MIC1", {'M', 'I', 'C', '1'}},
        {"12 ASCII fill the name",
         u"ABCDEFGHIJKL",
         {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L'}},
        {"13 ASCII are cut",
         u"ABCDEFGHIJKLM",
         {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L'}},
        {"5 ASCII + 4 Chinese: the 4th does not fit",
         u"ABCDE会议话筒",
         {'A', 'B', 'C', 'D', 'E', 0xBB, 0xE1, 0xD2, 0xE9, 0xBB, 0xB0, 0}},
        {"4 ASCII + 4 Chinese fit exactly",
         u"ABCD会议话筒",
         {'A', 'B', 'C', 'D', 0xBB, 0xE1, 0xD2, 0xE9, 0xBB, 0xB0, 0xCD, 0xB2}},
        {"7 Chinese: 6 fit",
         u"会议话筒会议话",
         {0xBB, 0xE1, 0xD2, 0xE9, 0xBB, 0xB0, 0xCD, 0xB2, 0xBB, 0xE1, 0xD2, 0xE9}},
        {"a character GBK lacks becomes ?", u"A\U0001F600B", {'A', '?', 'B'}},
        {"a lone surrogate becomes ?",
         std::u16string(u"A") + char16_t(0xD800) + u"B",
         {'A', '?', 'B'}},
    };
    // The encoded name is always kMicNameSize bytes, zero-filled after the text: for "ABCDE会议话筒",
    // five ASCII bytes and three double-byte characters make 11, the fourth would make 13, so the
    // twelfth byte stays zero.
    for (const auto& c : cases) {
        EXPECT_EQ(EncodeMicName(c.text), c.bytes) << c.why;
        std::uint8_t out[kQueuedFrameMax];
        // 17 bytes: start, length, code, mic index, 12 name bytes and the trailer, so the name
        // sits at out[4] to out[15].
        ASSERT_EQ(BuildSetMicName(out, 1, c.text), 17) << c.why;
        EXPECT_EQ(Bytes(out + 4, out + 16), Bytes(c.bytes.begin(), c.bytes.end())) << c.why;
    }
}

}  // namespace
}  // namespace q5
