#include "JsonReader.h"

#include <cctype>
#include <stdexcept>

namespace {

class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    std::map<std::string, std::optional<std::string>> Object()
    {
        std::map<std::string, std::optional<std::string>> fields;
        Expect('{');
        if (!Next('}')) {
            do {
                Expect('"');
                std::string key = String();
                Expect(':');
                if (!fields.emplace(std::move(key), Value()).second)
                    throw std::invalid_argument("a key given twice");
            } while (Next(','));
            Expect('}');
        }
        SkipBlanks();
        if (at_ != text_.size())
            throw std::invalid_argument("text after the object");
        return fields;
    }

private:
    void SkipBlanks()
    {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r'))
            ++at_;
    }
    bool Next(char c)
    {
        SkipBlanks();
        if (at_ < text_.size() && text_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }
    void Expect(char c)
    {
        if (!Next(c))
            throw std::invalid_argument(std::string("expected '") + c + "'");
    }

    std::optional<std::string> Value()
    {
        if (Next('"'))
            return String();
        SkipBlanks();
        for (const std::string_view word : {"true", "false", "null"})
            if (text_.substr(at_, word.size()) == word) {
                at_ += word.size();
                return word == "null" ? std::nullopt : std::optional(std::string(word));
            }
        const std::size_t start = at_;
        while (at_ < text_.size() && (std::isdigit(static_cast<unsigned char>(text_[at_])) ||
                                      std::string_view("+-.eE").find(text_[at_]) != std::string_view::npos))
            ++at_;
        if (at_ == start)
            throw std::invalid_argument("expected a string, a number, true, false or null");
        return std::string(text_.substr(start, at_ - start));
    }

    // After the opening quote.
    std::string String()
    {
        std::string text;
        while (at_ < text_.size() && text_[at_] != '"') {
            const char c = text_[at_++];
            if (static_cast<unsigned char>(c) < 0x20)
                throw std::invalid_argument("a control character in a string");
            if (c != '\\') {
                text += c;
                continue;
            }
            if (at_ >= text_.size())
                break;
            const char escaped = text_[at_++];
            static constexpr std::string_view From = "\"\\/bfnrt", To = "\"\\/\b\f\n\r\t";
            if (const std::size_t index = From.find(escaped); index != std::string_view::npos)
                text += To[index];
            else if (escaped == 'u')
                AppendUtf8(text, CodePoint());
            else
                throw std::invalid_argument("a bad escape in a string");
        }
        if (at_ >= text_.size())
            throw std::invalid_argument("a string without its end");
        ++at_;
        return text;
    }

    unsigned Hex4()
    {
        if (at_ + 4 > text_.size())
            throw std::invalid_argument("a cut \\u escape");
        const std::string digits(text_.substr(at_, 4));
        at_ += 4;
        std::size_t used = 0;
        const unsigned long value = std::stoul(digits, &used, 16);
        if (used != 4)
            throw std::invalid_argument("a bad \\u escape");
        return static_cast<unsigned>(value);
    }

    char32_t CodePoint()
    {
        const unsigned high = Hex4();
        if (high < 0xD800 || high > 0xDFFF)
            return high;
        if (high > 0xDBFF || text_.substr(at_, 2) != "\\u")
            throw std::invalid_argument("a lone surrogate");
        at_ += 2;
        const unsigned low = Hex4();
        if (low < 0xDC00 || low > 0xDFFF)
            throw std::invalid_argument("a lone surrogate");
        return 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
    }

    static void AppendUtf8(std::string& text, char32_t c)
    {
        if (c < 0x80) {
            text += static_cast<char>(c);
        } else if (c < 0x800) {
            text += static_cast<char>(0xC0 | (c >> 6));
            text += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            text += static_cast<char>(0xE0 | (c >> 12));
            text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            text += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            text += static_cast<char>(0xF0 | (c >> 18));
            text += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            text += static_cast<char>(0x80 | (c & 0x3F));
        }
    }

    std::string_view text_;
    std::size_t at_ = 0;
};

} // namespace

std::map<std::string, std::optional<std::string>> ReadFlatJsonObject(std::string_view text)
{
    return Reader(text).Object();
}
