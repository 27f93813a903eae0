// The hexadecimal text of a control-string entry ("0A 1B ..."): parsing what the operator typed
// into the bytes that are sent and stored, and the text shown for stored bytes.
//
// Spaces may stand anywhere, also between the two digits of a byte; every other character must
// be a hexadecimal digit of either case, and every two digits make one byte, the first being the
// high half. A control string holds at most 16 bytes, so longer input is refused rather than
// cut: what is sent is always exactly what the operator sees.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace q5 {

inline constexpr std::size_t kHexEntryMaxBytes = 16;

enum class HexEntryError {
    kNone,
    kBadCharacter,  // something other than a space or a hexadecimal digit
    kOddDigits,     // the last byte lacks its second digit
    kTooLong,       // more than kHexEntryMaxBytes bytes
};

struct HexEntry {
    HexEntryError error = HexEntryError::kNone;
    std::size_t count = 0;  // number of bytes; 0 whenever the text is refused
    std::array<std::uint8_t, kHexEntryMaxBytes> bytes{};

    bool Valid() const { return error == HexEntryError::kNone; }
};

// Parses the whole text. An empty text, or one of spaces only, is valid and gives no bytes
// (the empty control string).
HexEntry ParseHexEntry(std::u16string_view text);

// Each byte as two upper-case digits followed by a space ("0A 1B "); at most
// kHexEntryMaxBytes bytes are shown.
std::u16string FormatHexEntry(const std::uint8_t* bytes, std::size_t count);

}  // namespace q5
