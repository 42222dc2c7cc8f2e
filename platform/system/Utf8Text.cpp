/*
 * Decodes UTF-8 by matching the lead byte to a form, then adding six bits from each following
 * byte.
 */
#include "Utf8Text.h"

#include <algorithm>
#include <array>

std::optional<char32_t> NextCodePoint(std::string_view text, std::size_t& at)
{
    struct Form {
        unsigned char Lead, Mask;
        std::size_t Length;
        // The smallest code point that needs this length; C0 80 decodes to 0, below 0x80, and is
        // refused as overlong.
        char32_t Least;
    };
    static constexpr std::array<Form, 4> Forms{{{0x00, 0x80, 1, 0}, {0xC0, 0xE0, 2, 0x80},
                                                {0xE0, 0xF0, 3, 0x800}, {0xF0, 0xF8, 4, 0x10000}}};
    // The caller must keep at below text.size().
    const auto lead = static_cast<unsigned char>(text[at]);
    const auto form = std::ranges::find_if(Forms, [&](const Form& f) { return (lead & f.Mask) == f.Lead; });
    if (form == Forms.end() || text.size() - at < form->Length)
        return std::nullopt;
    char32_t codePoint = lead & static_cast<unsigned char>(~form->Mask);
    for (std::size_t i = 1; i < form->Length; ++i) {
        const auto next = static_cast<unsigned char>(text[at + i]);
        if ((next & 0xC0) != 0x80)
            return std::nullopt;
        // E2 82 AC goes 0x2, 0x82, 0x20AC.
        codePoint = (codePoint << 6) | (next & 0x3F);
    }
    if (codePoint < form->Least || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
        return std::nullopt;
    // Moves only after every check has passed; FirstNonUtf8Byte relies on this to return the start
    // of the bad sequence.
    at += form->Length;
    return codePoint;
}

std::optional<std::size_t> FirstNonUtf8Byte(std::string_view text)
{
    for (std::size_t at = 0; at < text.size();)
        if (!NextCodePoint(text, at))
            return at;
    return std::nullopt;
}
