#pragma once
// JSON text written a field at a time, for the service's payloads. Strings are escaped as JSON
// requires (quotes, backslashes, control characters); well-formed UTF-8 passes as it is, and each
// ill-formed piece (a stray byte, a cut sequence, an overlong form, a surrogate) becomes U+FFFD,
// so that a payload is always valid UTF-8 whatever bytes a name or a device's error held.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// text as a JSON string, quotes included.
std::string JsonString(std::string_view text);

class JsonObject {
public:
    JsonObject& String(std::string_view key, std::string_view value);
    // null when there is no value.
    JsonObject& StringOrNull(std::string_view key, const std::optional<std::string>& value);
    JsonObject& Bool(std::string_view key, bool value);
    // The shortest decimal that reads back as value; finite values only.
    JsonObject& Number(std::string_view key, double value);
    JsonObject& Null(std::string_view key);
    JsonObject& Object(std::string_view key, const JsonObject& value);
    JsonObject& Strings(std::string_view key, const std::vector<std::string>& values);
    // A value written already: an object, an array, a number.
    JsonObject& Json(std::string_view key, std::string_view json) { return Field(key, json); }
    // The whole object, "{...}".
    std::string Text() const;

private:
    JsonObject& Field(std::string_view key, std::string_view json);

    std::string fields_;
};
