#include "JsonWriter.h"

#include <array>
#include <cstdio>

namespace {

// The escapes JSON gives a name; other control characters are written \u00XX.
struct NamedEscape {
    char Character;
    std::string_view Escape;
};

constexpr std::array<NamedEscape, 7> NamedEscapes{{
    {'"', "\\\""}, {'\\', "\\\\"}, {'\b', "\\b"}, {'\f', "\\f"}, {'\n', "\\n"}, {'\r', "\\r"}, {'\t', "\\t"},
}};

void AppendEscaped(std::string& json, char character)
{
    for (const NamedEscape& named : NamedEscapes)
        if (named.Character == character) {
            json += named.Escape;
            return;
        }
    if (static_cast<unsigned char>(character) < 0x20) {
        char escape[8];
        std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned>(character));
        json += escape;
        return;
    }
    json += character;
}

} // namespace

std::string JsonString(std::string_view text)
{
    std::string json;
    json.reserve(text.size() + 2);
    json += '"';
    for (const char character : text)
        AppendEscaped(json, character);
    json += '"';
    return json;
}

JsonObject& JsonObject::Field(std::string_view key, std::string_view json)
{
    if (!fields_.empty())
        fields_ += ',';
    fields_ += JsonString(key);
    fields_ += ':';
    fields_ += json;
    return *this;
}

JsonObject& JsonObject::String(std::string_view key, std::string_view value)
{
    return Field(key, JsonString(value));
}

JsonObject& JsonObject::StringOrNull(std::string_view key, const std::optional<std::string>& value)
{
    return value ? String(key, *value) : Null(key);
}

JsonObject& JsonObject::Bool(std::string_view key, bool value)
{
    return Field(key, value ? "true" : "false");
}

JsonObject& JsonObject::Null(std::string_view key)
{
    return Field(key, "null");
}

JsonObject& JsonObject::Object(std::string_view key, const JsonObject& value)
{
    return Field(key, value.Text());
}

JsonObject& JsonObject::Strings(std::string_view key, const std::vector<std::string>& values)
{
    std::string json = "[";
    for (const std::string& value : values) {
        if (json.size() > 1)
            json += ',';
        json += JsonString(value);
    }
    json += ']';
    return Field(key, json);
}

std::string JsonObject::Text() const
{
    std::string json = "{";
    json += fields_;
    json += '}';
    return json;
}
