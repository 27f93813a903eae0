// The unit's multi-byte code page (GBK / CP936 by default).
//
// Microphone names travel and are stored as 12 bytes in this code page. Conversion goes through
// iconv, so it works without Qt and without ICU.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace q5 {

// Chooses the code page by its iconv name ("GBK" unless changed). Returns false, and keeps the
// previous choice, when iconv does not know the name.
bool SetUnitCodePage(const char* iconvName);
const char* UnitCodePage();

// Converts text to the unit's code page, at most maxBytes bytes. A character that would not fit
// whole is dropped with everything after it, so a double-byte character is never cut in half.
// A character the code page cannot express becomes '?'.
std::string ToUnitCodePage(std::u16string_view text, std::size_t maxBytes = SIZE_MAX);

// Converts bytes of the unit's code page to text, stopping at the first zero byte or after n
// bytes. Bytes that do not decode become U+FFFD; a trailing half character is dropped.
std::u16string FromUnitCodePage(const std::uint8_t* bytes, std::size_t n);

// UTF-16 <-> UTF-8, for the login code and the command line.
std::string ToUtf8(std::u16string_view text);
std::u16string FromUtf8(std::string_view text);

}  // namespace q5
