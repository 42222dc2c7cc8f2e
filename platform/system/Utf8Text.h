#pragma once
// Reading UTF-8 one code point at a time, strictly: overlong forms, surrogates and code points
// past U+10FFFF are not UTF-8, as a broker or a JSON reader would refuse them. Text from a file
// saved in another encoding (GBK, Windows-1252) fails here.

#include <cstddef>
#include <optional>
#include <string_view>

// The code point starting at text[at], moving at past it; nothing (at unmoved) when the bytes
// there are not well-formed UTF-8.
std::optional<char32_t> NextCodePoint(std::string_view text, std::size_t& at);

// Where text stops being UTF-8 (the index of the first byte of the bad sequence); nothing when
// all of it is.
std::optional<std::size_t> FirstNonUtf8Byte(std::string_view text);
