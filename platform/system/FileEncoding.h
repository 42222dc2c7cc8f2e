#pragma once
// The byte-order marks that editors on the system the program came from put at the start of a
// text file, honoured as its profile functions honour them: a file read as text is the 8-bit
// text the program works in (UTF-8 here), and written back in the form it came in.

#include <string>
#include <string_view>

enum class TextEncoding {
    EightBit,      // no mark: the bytes are the text
    Utf8WithMark,  // EF BB BF, then UTF-8
    Utf16LeWithMark, // FF FE, then UTF-16 little-endian
};

struct DecodedText {
    TextEncoding Encoding = TextEncoding::EightBit;
    std::string Text; // without the mark; UTF-16 turned into UTF-8
};

// Never fails. UTF-16 that is not well formed keeps its lone surrogates (encoded the UTF-8 way,
// so they survive a write unchanged); an odd last byte is dropped.
DecodedText DecodeText(std::string_view bytes);

// The file's bytes for text in the given encoding, mark included.
std::string EncodeText(TextEncoding encoding, std::string_view text);
