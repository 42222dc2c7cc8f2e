#pragma once
// The values options and control lines take, read from their text. Text a function does not
// accept gives nullopt (or false).

#include <cstdint>
#include <optional>
#include <string>

namespace cncsim {

// "on" or "off"
std::optional<bool> ParseOnOff(const std::string& text);

// A status word: up to 8 hex digits, with or without 0x.
std::optional<std::uint32_t> ParseHexWord(const std::string& text);

// The status word: "counter" (status becomes nullopt: counting), or up to 8 hex digits with
// or without 0x. Returns false, leaving status as it was, for other text.
bool ParseStatus(const std::string& text, std::optional<std::uint32_t>& status);

// Hex bytes such as "12 ff 14" or "12ff14".
std::optional<std::string> ParseHexBytes(const std::string& text);

// A decimal number from minimum to maximum.
std::optional<unsigned long> ParseNumber(const std::string& text, unsigned long minimum, unsigned long maximum);

}  // namespace cncsim
