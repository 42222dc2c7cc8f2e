/*
 * Converts between a file's bytes and the program's 8-bit text, choosing the form by the mark at
 * the start. DecodeText removes the mark and reports the encoding, which has to be handed back to
 * EncodeText for the file to keep its form. Only UTF-16 is converted, one code point at a time;
 * the other two forms pass through unchecked.
 */
#include "FileEncoding.h"

#include <cstdint>

namespace {

constexpr std::string_view Utf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view Utf16LeMark = "\xFF\xFE";

// Surrogates are not refused: a lone one is written as three bytes like any other code below
// 0x10000.
void AppendUtf8(std::string& out, std::uint32_t code)
{
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        // U+20AC splits into 2, 02 and 2C and becomes E2 82 AC.
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

void AppendUtf16Le(std::string& out, std::uint32_t code)
{
    const auto unit = [&out](std::uint32_t value) {
        out += static_cast<char>(value & 0xFF);
        out += static_cast<char>((value >> 8) & 0xFF);
    };
    if (code < 0x10000) {
        unit(code);
    } else {
        // U+1F600 leaves 0xF600, whose upper ten bits are 0x3D and lower ten 0x200, giving the
        // pair D83D DE00.
        code -= 0x10000;
        unit(0xD800 | (code >> 10));
        unit(0xDC00 | (code & 0x3FF));
    }
}

std::string Utf16LeToUtf8(std::string_view bytes)
{
    std::string out;
    const auto unitAt = [&bytes](std::size_t i) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i]))
               | static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
    };
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        std::uint32_t code = unitAt(i);
        // A pair needs the four bytes i to i + 3. A high surrogate without its low half is kept as
        // a code of its own, and the unit after it is read afresh in the next round.
        if (code >= 0xD800 && code < 0xDC00 && i + 3 < bytes.size()) {
            const std::uint32_t low = unitAt(i + 2);
            if (low >= 0xDC00 && low < 0xE000) {
                code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                // Steps over the low half; the loop's own step covers the high one.
                i += 2;
            }
        }
        AppendUtf8(out, code);
    }
    return out;
}

// The length of the UTF-8 sequence that starts with lead, 0 for a byte that starts none.
std::size_t SequenceLength(unsigned char lead)
{
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC0 && lead < 0xE0)
        return 2;
    if (lead >= 0xE0 && lead < 0xF0)
        return 3;
    if (lead >= 0xF0 && lead < 0xF8)
        return 4;
    return 0;
}

// Bytes that are no UTF-8 (a caption typed in another code page, say) each go out as the
// character of the same number, so nothing is lost.
std::string Utf8ToUtf16Le(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = SequenceLength(lead);
        // The length test comes first so that the loop below cannot read past the end of a
        // sequence cut short.
        bool valid = length > 0 && i + length <= text.size();
        // The shift leaves just the payload bits of the lead: for three bytes the mask is 0x0F,
        // and E2 gives 2.
        std::uint32_t code = length == 1 ? lead : lead & (0x7F >> length);
        for (std::size_t k = 1; valid && k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            valid = (next & 0xC0) == 0x80;
            code = (code << 6) | (next & 0x3F);
        }
        // Only the lead is used up, so reading resumes at the very next byte: E9 41 gives U+00E9
        // and then A.
        if (!valid) {
            AppendUtf16Le(out, lead);
            ++i;
            continue;
        }
        AppendUtf16Le(out, code);
        i += length;
    }
    return out;
}

} // namespace

DecodedText DecodeText(std::string_view bytes)
{
    if (bytes.starts_with(Utf8Mark))
        return {TextEncoding::Utf8WithMark, std::string(bytes.substr(Utf8Mark.size()))};
    if (bytes.starts_with(Utf16LeMark))
        return {TextEncoding::Utf16LeWithMark, Utf16LeToUtf8(bytes.substr(Utf16LeMark.size()))};
    return {TextEncoding::EightBit, std::string(bytes)};
}

std::string EncodeText(TextEncoding encoding, std::string_view text)
{
    switch (encoding) {
    case TextEncoding::Utf8WithMark:
        return std::string(Utf8Mark).append(text);
    case TextEncoding::Utf16LeWithMark:
        return std::string(Utf16LeMark).append(Utf8ToUtf16Le(text));
    case TextEncoding::EightBit:
        break;
    }
    return std::string(text);
}
