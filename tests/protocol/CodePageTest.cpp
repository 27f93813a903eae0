/*
 * Tests conversion between UTF-16 text and the units' byte code page, which is GBK unless
 * SetUnitCodePage chooses another, and between UTF-16 and UTF-8. Encoding takes an optional byte
 * limit and decoding a byte count. Both stop at a zero and never leave half of a double-byte
 * character. The selected code page is process-wide, so the first test sets it back to GBK before
 * it ends.
 */
#include "platform/CodePage.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace q5 {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes ToBytes(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

TEST(CodePage, DefaultsToGbkAndKeepsItsChoiceOnUnknownNames) {
    EXPECT_STREQ(UnitCodePage(), "GBK");
    // Unknown, null and empty names are refused and leave the earlier choice in force.
    EXPECT_FALSE(SetUnitCodePage("NO-SUCH-CODE-PAGE"));
    EXPECT_FALSE(SetUnitCodePage(nullptr));
    EXPECT_FALSE(SetUnitCodePage(""));
    EXPECT_STREQ(UnitCodePage(), "GBK");
    ASSERT_TRUE(SetUnitCodePage("BIG5"));
    EXPECT_EQ(ToBytes(ToUnitCodePage(u"中")), (Bytes{0xA4, 0xA4}));
    // Restored because later tests expect GBK.
    ASSERT_TRUE(SetUnitCodePage("GBK"));
    EXPECT_EQ(ToBytes(ToUnitCodePage(u"中")), (Bytes{0xD6, 0xD0}));
}

TEST(CodePage, LimitDropsWholeCharactersOnly) {
    // With limit 4, "A" takes one byte and the first character two; the second character would
    // reach five bytes, so it is dropped whole, leaving three.
    EXPECT_EQ(ToBytes(ToUnitCodePage(u"A会议", 4)), (Bytes{'A', 0xBB, 0xE1}));
    EXPECT_EQ(ToBytes(ToUnitCodePage(u"A会议", 5)), (Bytes{'A', 0xBB, 0xE1, 0xD2, 0xE9}));
    // One double-byte character does not fit in one byte, so nothing is written.
    EXPECT_EQ(ToUnitCodePage(u"会", 1), "");
    EXPECT_EQ(ToUnitCodePage(u"AB\0CD", 12), "AB") << "text ends at a NUL";
}

TEST(CodePage, DecodingIsBoundedAndNeverReturnsHalfACharacter) {
    const struct {
        const char* why;
        Bytes bytes;
        std::u16string text;
    } cases[] = {
        {"name of 12 bytes without terminator",
         {0xBB, 0xE1, 0xD2, 0xE9, 0xBB, 0xB0, 0xCD, 0xB2, 'A', 'B', 'C', 'D'},
         u"会议话筒ABCD"},
        {"stops at the first zero", {'M', 'I', 'C', 0, 'X'}, u"MIC"},
        {"trailing lead byte dropped", {'A', 'B', 0xBB}, u"AB"},
        {"undecodable byte replaced", {'A', 0xFF, 'B'}, u"A\uFFFDB"},
        {"empty", {}, u""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FromUnitCodePage(c.bytes.data(), c.bytes.size()), c.text) << c.why;
    }
    // A null buffer gives empty text even with a non-zero size.
    EXPECT_EQ(FromUnitCodePage(nullptr, 4), u"");
}

TEST(CodePage, Utf8BothWays) {
    const std::u16string text = u"密码a\U0001F600";
    const std::string utf8 =
        "\xE5\xAF\x86\xE7\xA0\x81"
        "a\xF0\x9F\x98\x80";
    EXPECT_EQ(ToUtf8(text), utf8);
    EXPECT_EQ(FromUtf8(utf8), text);
    // A lone low surrogate becomes the UTF-8 replacement character.
    EXPECT_EQ(ToUtf8(std::u16string(1, char16_t(0xDC00))), "\xEF\xBF\xBD");
    const struct {
        const char* why;
        std::string bytes;
        std::u16string text;
    } broken[] = {
        {"lone lead byte", "a\xC3", u"a\uFFFD"},
        {"lead byte before ASCII",
         "\xC3"
         "a",
         u"\uFFFDa"},
        {"invalid byte", "\xFF", u"\uFFFD"},
        {"overlong", "\xC0\x80", u"\uFFFD\uFFFD"},
        {"encoded surrogate", "\xED\xA0\x80", u"\uFFFD"},
    };
    // Each broken sequence decodes to replacement characters instead of failing.
    for (const auto& c : broken) EXPECT_EQ(FromUtf8(c.bytes), c.text) << c.why;
}

// The code page may be used from the UI thread and worker threads at once.
TEST(CodePage, ConvertsFromSeveralThreadsAtOnce) {
    std::vector<std::thread> threads;
    std::vector<int> failures(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &failures] {
            for (int i = 0; i < 200; ++i) {
                // Limit 12 holds "ABCDE" (5 bytes) and three double-byte characters (11 bytes);
                // the fourth would make 13, so each round trip must give "ABCDE会议话".
                const std::string bytes = ToUnitCodePage(u"ABCDE会议话筒", 12);
                const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
                // Each thread counts into its own slot, so the counters need no locking.
                if (FromUnitCodePage(p, bytes.size()) != u"ABCDE会议话") ++failures[t];
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(failures, std::vector<int>(4, 0));
}

}  // namespace
}  // namespace q5
