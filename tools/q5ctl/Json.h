// The little JSON q5ctl writes: quoted strings and flat objects of already formatted values.
#pragma once

#include <string>
#include <string_view>

namespace q5::ctl {

// text as a JSON string literal, quotes included. UTF-8 passes through; quotes, backslashes
// and control characters are escaped.
std::string JsonString(std::string_view text);

// Builds {"key":value,...} from values that are already JSON.
class JsonObject {
public:
    JsonObject& Raw(std::string_view key, std::string_view json);
    JsonObject& Str(std::string_view key, std::string_view text) {
        return Raw(key, JsonString(text));
    }
    JsonObject& Int(std::string_view key, long long value) {
        return Raw(key, std::to_string(value));
    }
    JsonObject& Bool(std::string_view key, bool value) {
        return Raw(key, value ? "true" : "false");
    }
    std::string Text() const { return body_.empty() ? "{}" : body_ + "}"; }

private:
    std::string body_;
};

}  // namespace q5::ctl
