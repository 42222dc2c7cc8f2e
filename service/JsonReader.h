#pragma once
// The board's request bodies: one flat JSON object of strings, numbers, true, false and null.

#include <map>
#include <optional>
#include <string>
#include <string_view>

// Each key with its value: a string's text (escapes resolved), a number's or true's or false's
// text as written, none for null. Throws std::invalid_argument for anything else: text that is
// no JSON, a nested object or array, a key given twice, bytes after the object.
std::map<std::string, std::optional<std::string>> ReadFlatJsonObject(std::string_view text);
