#include "app/core/HexEntry.h"

#include <gtest/gtest.h>

#include <vector>

namespace q5 {
namespace {

std::vector<std::uint8_t> BytesOf(const HexEntry& e) {
    return {e.bytes.begin(), e.bytes.begin() + static_cast<std::ptrdiff_t>(e.count)};
}

TEST(HexEntry, ParsesOrRefuses) {
    struct Case {
        std::u16string text;
        HexEntryError error;
        std::vector<std::uint8_t> bytes;
    };
    const std::u16string sixteen = u"00 11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF";
    const Case cases[] = {
        {u"0a 1B", HexEntryError::kNone, {0x0A, 0x1B}},
        {u"0 A1B", HexEntryError::kNone, {0x0A, 0x1B}},  // a space may split a byte
        {u"0a1b ", HexEntryError::kNone, {0x0A, 0x1B}},
        {u"0A1", HexEntryError::kOddDigits, {}},
        {u"0G", HexEntryError::kBadCharacter, {}},
        {u"", HexEntryError::kNone, {}},     // the empty control string
        {u"   ", HexEntryError::kNone, {}},  // looks empty, is empty
        {u"0A\t1B", HexEntryError::kBadCharacter, {}},
        {u"0Ａ", HexEntryError::kBadCharacter, {}},  // full-width letter from an input method
        {sixteen,
         HexEntryError::kNone,
         {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE,
          0xFF}},
        {sixteen + u" 01", HexEntryError::kTooLong, {}},  // 17 bytes never reach the unit
        {sixteen + u" 0", HexEntryError::kOddDigits, {}},
        // A stray character far behind the digits still refuses the text.
        {u"0A" + std::u16string(120, u' ') + u"Z", HexEntryError::kBadCharacter, {}},
    };
    for (const Case& c : cases) {
        const HexEntry e = ParseHexEntry(c.text);
        EXPECT_EQ(e.error, c.error) << std::string(c.text.begin(), c.text.end());
        EXPECT_EQ(e.Valid(), c.error == HexEntryError::kNone);
        EXPECT_EQ(BytesOf(e), c.bytes) << std::string(c.text.begin(), c.text.end());
    }
}

TEST(HexEntry, FormatReadsBackAsTheSameBytes) {
    const std::uint8_t bytes[16] = {0x0A, 0x1B, 0x00, 0xFF, 0x5A, 0xA5, 1, 2,
                                    3,    4,    5,    6,    7,    8,    9, 0xC3};
    EXPECT_EQ(FormatHexEntry(bytes, 2), u"0A 1B ");
    EXPECT_EQ(FormatHexEntry(bytes, 0), u"");
    const std::u16string full = FormatHexEntry(bytes, 16);
    EXPECT_EQ(full.size(), 48u);
    const HexEntry back = ParseHexEntry(full);
    ASSERT_TRUE(back.Valid());
    EXPECT_EQ(BytesOf(back), std::vector<std::uint8_t>(bytes, bytes + 16));
    EXPECT_EQ(FormatHexEntry(bytes, 40), full);  // a bad length byte shows no more than 16
}

}  // namespace
}  // namespace q5
