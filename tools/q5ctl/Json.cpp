/*
 * Formats the small JSON values q5ctl prints: JsonString quotes and escapes a text, and
 * JsonObject::Raw appends one key with a preformatted value. Text() in the header then closes the
 * object.
 */
#include "tools/q5ctl/Json.h"

#include <cstdio>

namespace q5::ctl {

std::string JsonString(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        // Classifying through unsigned char leaves bytes 0x80 and above untouched, which is how
        // UTF-8 sequences pass through unchanged.
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (u < 0x20 || u == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", u);
            out += escaped;
        } else {
            out += c;
        }
    }
    out += '"';
    return out;
}

JsonObject& JsonObject::Raw(std::string_view key, std::string_view json) {
    // The first key opens the brace and each later key adds a comma. Str("a","x").Int("n",3)
    // builds {"a":"x","n":3 and Text() appends the closing brace.
    body_ += body_.empty() ? "{" : ",";
    body_ += JsonString(key);
    body_ += ':';
    body_ += json;
    return *this;
}

}  // namespace q5::ctl
