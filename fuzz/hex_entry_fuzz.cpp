// The hexadecimal text of a control-string entry, as the operator may type or paste it.
//
// Input: byte 0 chooses how the rest becomes text: low bit 0, one character per byte (so digits
// and spaces are easy to reach); low bit 1, UTF-16 units from byte pairs, little-endian.
//
// Checked:
// - the result is valid exactly when the text holds only spaces and hexadecimal digits, an even
//   number of digits, and at most 16 bytes' worth; the reason given for a refusal is the right
//   one; a refused text gives no bytes;
// - never more than 16 bytes, and they are the digits' values, high half first;
// - the text shown for the bytes parses back to the same bytes.
#include <cstdint>
#include <string>

#include "app/core/HexEntry.h"
#include "fuzz/FuzzCheck.h"

namespace {

int Digit(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

std::u16string MakeText(const std::uint8_t* d, std::size_t n, bool wide) {
    std::u16string text;
    if (!wide) {
        for (std::size_t i = 0; i < n; ++i) text += static_cast<char16_t>(d[i]);
    } else {
        for (std::size_t i = 0; i + 1 < n; i += 2) {
            text += static_cast<char16_t>(d[i] | (d[i + 1] << 8));
        }
    }
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::u16string text = MakeText(data + 1, size - 1, (data[0] & 1) != 0);

    bool badCharacter = false;
    std::u16string digits;
    for (char16_t c : text) {
        if (c == u' ') continue;
        if (Digit(c) < 0) {
            badCharacter = true;
            break;
        }
        digits += c;
    }
    q5::HexEntryError expected = q5::HexEntryError::kNone;
    if (badCharacter) {
        expected = q5::HexEntryError::kBadCharacter;
    } else if (digits.size() % 2 != 0) {
        expected = q5::HexEntryError::kOddDigits;
    } else if (digits.size() > 2 * q5::kHexEntryMaxBytes) {
        expected = q5::HexEntryError::kTooLong;
    }

    const q5::HexEntry entry = q5::ParseHexEntry(text);
    FUZZ_CHECK(entry.error == expected);
    FUZZ_CHECK(entry.Valid() == (expected == q5::HexEntryError::kNone));
    FUZZ_CHECK(entry.count <= q5::kHexEntryMaxBytes);
    if (!entry.Valid()) {
        FUZZ_CHECK(entry.count == 0);
        return 0;
    }
    FUZZ_CHECK(entry.count == digits.size() / 2);
    for (std::size_t i = 0; i < entry.count; ++i) {
        const int value = Digit(digits[2 * i]) << 4 | Digit(digits[2 * i + 1]);
        FUZZ_CHECK(entry.bytes[i] == value);
    }

    const std::u16string shown = q5::FormatHexEntry(entry.bytes.data(), entry.count);
    FUZZ_CHECK(shown.size() == 3 * entry.count);
    const q5::HexEntry again = q5::ParseHexEntry(shown);
    FUZZ_CHECK(again.Valid() && again.count == entry.count && again.bytes == entry.bytes);
    return 0;
}
