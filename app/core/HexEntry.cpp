/*
 * ParseHexEntry walks the text once, pairing digits into bytes while counting every digit, then
 * refuses an odd count or more than 16 bytes. FormatHexEntry writes text that ParseHexEntry reads
 * back into the same bytes.
 */
#include "app/core/HexEntry.h"

#include <algorithm>

namespace q5 {

namespace {

int DigitValue(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

// A refused entry keeps count 0 and all bytes zero.
HexEntry Refused(HexEntryError error) {
    HexEntry entry;
    entry.error = error;
    return entry;
}

}  // namespace

HexEntry ParseHexEntry(std::u16string_view text) {
    HexEntry entry;
    std::size_t digits = 0;
    int high = 0;
    // Every character is looked at, also past the room for 16 bytes, so that a stray character
    // anywhere makes the text invalid rather than silently ignored.
    for (char16_t c : text) {
        if (c == u' ') continue;
        const int value = DigitValue(c);
        if (value < 0) return Refused(HexEntryError::kBadCharacter);
        // digits counts digits, not characters, so "0 A" is the single byte 0x0A.
        if (digits % 2 == 0) {
            high = value;
        } else if (digits / 2 < kHexEntryMaxBytes) {
            entry.bytes[digits / 2] = static_cast<std::uint8_t>(high << 4 | value);
        }
        ++digits;
    }
    // Oddness is checked first: 33 digits give kOddDigits, not kTooLong.
    if (digits % 2 != 0) return Refused(HexEntryError::kOddDigits);
    if (digits / 2 > kHexEntryMaxBytes) return Refused(HexEntryError::kTooLong);
    entry.count = digits / 2;
    return entry;
}

std::u16string FormatHexEntry(const std::uint8_t* bytes, std::size_t count) {
    static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
    std::u16string text;
    if (bytes == nullptr) return text;
    // The count is capped at 16 bytes, so the text is at most 48 characters.
    for (std::size_t i = 0; i < std::min(count, kHexEntryMaxBytes); ++i) {
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 0x0F];
        text += u' ';
    }
    return text;
}

}  // namespace q5
