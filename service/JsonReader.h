#pragma once
// JSON text read strictly, as RFC 8259 has it, for what the service takes from the broker:
// exactly one value, nothing but white space around it; no comments, trailing commas, single
// quotes, leading zeros or bare words; strings of well-formed UTF-8 with their escapes (a
// surrogate pair joined, a lone surrogate refused); a key given twice in one object refused,
// since which one would count is anybody's guess. Nesting is bounded, so a hostile message
// cannot exhaust the stack.

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// Why a text is no JSON: "at byte 12: ...".
class EJson : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct JsonMember;

struct JsonValue {
    enum class Kind { Null, Bool, Number, String, Array, Object };
    Kind Type = Kind::Null;
    bool Boolean = false;
    double Number = 0;
    std::string Text;                                      // a string's
    std::vector<JsonValue> Items;                          // an array's
    std::vector<JsonMember> Members;                       // an object's, in their order

    // An object's member of that key; none when there is none (or this is no object).
    const JsonValue* Member(std::string_view key) const;
};

struct JsonMember {
    std::string Key;
    JsonValue Value;
};

inline constexpr std::size_t JsonDepthLimit = 64;

// The value text holds; throws EJson saying where and what is wrong.
JsonValue ReadJson(std::string_view text);
