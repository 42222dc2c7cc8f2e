#include "JsonWriter.h"

#include <array>
#include <charconv>
#include <cstdio>
#include <utility>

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
    if (static_cast<unsigned char>(character) >= 0x20 && character != '"' && character != '\\') {
        json += character;  // nearly every byte: no table to look through
        return;
    }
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

// The well-formed UTF-8 sequences by their first byte: how many bytes they take and the range
// the second byte must lie in (the later ones are 80-BF); these ranges shut out overlong forms,
// surrogates and code points beyond U+10FFFF.
struct Utf8Lead {
    unsigned char First, Last;
    std::size_t Length;
    unsigned char SecondLow, SecondHigh;
};

constexpr std::array<Utf8Lead, 8> Utf8Leads{{
    {0xC2, 0xDF, 2, 0x80, 0xBF},
    {0xE0, 0xE0, 3, 0xA0, 0xBF},
    {0xE1, 0xEC, 3, 0x80, 0xBF},
    {0xED, 0xED, 3, 0x80, 0x9F},
    {0xEE, 0xEF, 3, 0x80, 0xBF},
    {0xF0, 0xF0, 4, 0x90, 0xBF},
    {0xF1, 0xF3, 4, 0x80, 0xBF},
    {0xF4, 0xF4, 4, 0x80, 0x8F},
}};

constexpr std::string_view ReplacementCharacter = "\xEF\xBF\xBD";  // U+FFFD

// How many bytes from at make one well-formed multi-byte sequence, or (when they do not) the
// bytes of its longest start that could still have become one, at least 1: each such start is
// one replacement character, as Unicode recommends.
std::pair<std::size_t, bool> Utf8SequenceAt(std::string_view text, std::size_t at)
{
    const auto byte = [&](std::size_t index) { return static_cast<unsigned char>(text[index]); };
    for (const Utf8Lead& lead : Utf8Leads) {
        if (byte(at) < lead.First || byte(at) > lead.Last)
            continue;
        std::size_t length = 1;
        for (; length < lead.Length && at + length < text.size(); ++length) {
            const unsigned char low = length == 1 ? lead.SecondLow : 0x80;
            const unsigned char high = length == 1 ? lead.SecondHigh : 0xBF;
            if (byte(at + length) < low || byte(at + length) > high)
                break;
        }
        return {length, length == lead.Length};
    }
    return {1, false};
}

} // namespace

std::string JsonString(std::string_view text)
{
    std::string json;
    json.reserve(text.size() + 2);
    json += '"';
    for (std::size_t at = 0; at < text.size();) {
        if (static_cast<unsigned char>(text[at]) < 0x80) {
            AppendEscaped(json, text[at++]);
            continue;
        }
        const auto [length, wellFormed] = Utf8SequenceAt(text, at);
        json += wellFormed ? text.substr(at, length) : ReplacementCharacter;
        at += length;
    }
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

JsonObject& JsonObject::Number(std::string_view key, double value)
{
    char text[32];
    const auto written = std::to_chars(text, text + sizeof text, value);
    return Field(key, std::string_view(text, static_cast<std::size_t>(written.ptr - text)));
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
