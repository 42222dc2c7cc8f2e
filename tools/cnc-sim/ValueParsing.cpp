/*
 * Turns option and control text into values, checking the characters and length first so that the
 * standard conversions which follow cannot throw.
 */
#include "ValueParsing.h"

namespace cncsim {

namespace {

// Empty text is refused, so "0x" with nothing after it is no number.
bool AllOf(const std::string& text, const char* characters)
{
    return !text.empty() && text.find_first_not_of(characters) == std::string::npos;
}

constexpr const char* HexDigits = "0123456789abcdefABCDEF";

}  // namespace

std::optional<bool> ParseOnOff(const std::string& text)
{
    if (text != "on" && text != "off")
        return std::nullopt;
    return text == "on";
}

std::optional<std::uint32_t> ParseHexWord(const std::string& text)
{
    const std::string digits = text.rfind("0x", 0) == 0 || text.rfind("0X", 0) == 0 ? text.substr(2) : text;
    // Eight digits are at most 32 bits, so the cast below loses nothing.
    if (digits.size() > 8 || !AllOf(digits, HexDigits))
        return std::nullopt;
    return static_cast<std::uint32_t>(std::stoul(digits, nullptr, 16));
}

bool ParseStatus(const std::string& text, std::optional<std::uint32_t>& status)
{
    if (text == "counter") {
        status.reset();
        return true;
    }
    const auto word = ParseHexWord(text);
    if (!word)
        return false;
    status = word;
    return true;
}

std::optional<std::string> ParseHexBytes(const std::string& text)
{
    std::string digits;
    for (char c : text)
        if (c != ' ')
            digits += c;
    // Spaces are gone before the digits are paired, so "1 2f f" reads as 12 ff; an odd count is
    // refused.
    if (digits.size() % 2 != 0 || !AllOf(digits, HexDigits))
        return std::nullopt;
    std::string bytes;
    for (std::size_t i = 0; i < digits.size(); i += 2)
        bytes += static_cast<char>(std::stoi(digits.substr(i, 2), nullptr, 16));
    return bytes;
}

std::optional<unsigned long> ParseNumber(const std::string& text, unsigned long minimum, unsigned long maximum)
{
    // Nine digits fit even a 32-bit unsigned long. The limit counts leading zeros, and a maximum
    // above 999999999 cannot be reached.
    if (text.size() > 9 || !AllOf(text, "0123456789"))
        return std::nullopt;
    const unsigned long value = std::stoul(text);
    if (value < minimum || value > maximum)
        return std::nullopt;
    return value;
}

}  // namespace cncsim
