/*
 * Turns one JSON text into a tree of JsonValue by recursive descent, with a single cursor, at_,
 * that the methods move past what they have taken. ReadJson runs a Reader made for that one call;
 * its Document reads a value and then insists that only white space is left. Value picks the kind
 * by the first character and is called again, one level deeper, by ObjectMembers and ArrayItems.
 * The first violation leaves through Fail as an EJson, so the caller gets a whole tree or none.
 */
#include "JsonReader.h"

#include "Utf8Text.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace {

// Keeps a view of the text, which must outlive it, and serves one Document() call, since the
// cursor is not set back.
class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    JsonValue Document()
    {
        JsonValue value = Value(0);
        SkipSpace();
        if (at_ != text_.size())
            Fail("text after the value");
        return value;
    }

private:
    // The byte named is where the cursor stands, counted from 0, which may be past the culprit:
    // "01" is reported at byte 2, after its digits were read.
    [[noreturn]] void Fail(const std::string& what) const
    {
        throw EJson("at byte " + std::to_string(at_) + ": " + what);
    }

    bool AtEnd() const { return at_ >= text_.size(); }
    // The end reads as '\0', which no rule of the grammar accepts, so callers need no end check of
    // their own before comparing.
    char Peek() const { return AtEnd() ? '\0' : text_[at_]; }

    void SkipSpace()
    {
        while (!AtEnd() && (Peek() == ' ' || Peek() == '\t' || Peek() == '\n' || Peek() == '\r'))
            ++at_;
    }

    void Expect(char wanted, const char* what)
    {
        SkipSpace();
        if (Peek() != wanted)
            Fail(std::string("expected ") + what);
        ++at_;
    }

    JsonValue Value(std::size_t depth)
    {
        // The outermost value has depth 0, so 64 arrays may nest, but even a number inside the
        // 64th is at depth 64 and refused.
        if (depth >= JsonDepthLimit)
            Fail("nested deeper than " + std::to_string(JsonDepthLimit));
        SkipSpace();
        JsonValue value;
        switch (Peek()) {
        case '{':
            value.Type = JsonValue::Kind::Object;
            ObjectMembers(value, depth);
            break;
        case '[':
            value.Type = JsonValue::Kind::Array;
            ArrayItems(value, depth);
            break;
        case '"':
            value.Type = JsonValue::Kind::String;
            value.Text = String();
            break;
        case 't':
        case 'f':
            value.Type = JsonValue::Kind::Bool;
            // Word leaves the cursor alone when it does not match, so "false" is tried at the same
            // byte, with Boolean already false.
            value.Boolean = Word("true");
            if (!value.Boolean && !Word("false"))
                Fail("not a value");
            break;
        case 'n':
            if (!Word("null"))
                Fail("not a value");
            break;
        default:
            // All else comes here, the text's end included; Number refuses what has no digit with
            // "not a value".
            value.Type = JsonValue::Kind::Number;
            value.Number = Number();
        }
        return value;
    }

    bool Word(std::string_view word)
    {
        // What follows the word is not looked at: in "truex" the x is refused by whoever reads on,
        // Document or ListEnded.
        if (text_.substr(at_, word.size()) != word)
            return false;
        at_ += word.size();
        return true;
    }

    void ObjectMembers(JsonValue& object, std::size_t depth)
    {
        ++at_;
        SkipSpace();
        // The empty object is settled here, so that after a comma a key is required and {"a":1,}
        // fails.
        if (Peek() == '}') {
            ++at_;
            return;
        }
        while (true) {
            SkipSpace();
            if (Peek() != '"')
                Fail("expected a key");
            std::string key = String();
            if (object.Member(key))
                Fail("the key \"" + key + "\" given twice");
            Expect(':', "':'");
            object.Members.push_back({std::move(key), Value(depth + 1)});
            if (ListEnded('}'))
                return;
        }
    }

    void ArrayItems(JsonValue& array, std::size_t depth)
    {
        ++at_;
        SkipSpace();
        if (Peek() == ']') {
            ++at_;
            return;
        }
        // An item must follow each comma: in [1,] Value meets the bracket and fails.
        do
            array.Items.push_back(Value(depth + 1));
        while (!ListEnded(']'));
    }

    // After an item: false at a comma, true at the list's end; passes either.
    bool ListEnded(char end)
    {
        SkipSpace();
        const char c = Peek();
        if (c != ',' && c != end)
            Fail(std::string("expected ',' or '") + end + "'");
        ++at_;
        return c == end;
    }

    std::string String()
    {
        ++at_;
        std::string text;
        while (true) {
            if (AtEnd())
                Fail("a string without its end");
            const char c = text_[at_];
            if (c == '"') {
                ++at_;
                return text;
            }
            // The cast matters where char is signed: the bytes of multi-byte UTF-8 would be
            // negative and pass for control characters.
            if (static_cast<unsigned char>(c) < 0x20)
                Fail("a control character in a string");
            if (c == '\\') {
                Escape(text);
                continue;
            }
            const std::size_t start = at_;
            if (!NextCodePoint(text_, at_))
                Fail("not UTF-8");
            text.append(text_.substr(start, at_ - start));
        }
    }

    void Escape(std::string& text)
    {
        // Paired by index with Meant: 'n' is at 5 in Plain, and Meant[5] is the line feed.
        static constexpr std::string_view Plain = "\"\\/bfnrt";
        static constexpr std::string_view Meant = "\"\\/\b\f\n\r\t";
        ++at_;
        const char c = Peek();
        if (const auto plain = Plain.find(c); c != '\0' && plain != std::string_view::npos) {
            text += Meant[plain];
            ++at_;
            return;
        }
        if (c != 'u')
            Fail("an unknown escape");
        ++at_;
        char32_t point = Hex4();
        if (point >= 0xDC00 && point <= 0xDFFF)
            Fail("a lone low surrogate");
        if (point >= 0xD800 && point <= 0xDBFF) {
            if (!Word("\\u"))
                Fail("a high surrogate without its low one");
            const char32_t low = Hex4();
            if (low < 0xDC00 || low > 0xDFFF)
                Fail("a high surrogate without its low one");
            point = 0x10000 + ((point - 0xD800) << 10) + (low - 0xDC00);
        }
        AppendUtf8(text, point);
    }

    char32_t Hex4()
    {
        unsigned value = 0;
        const std::string_view digits = text_.substr(at_, 4);
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
        // from_chars stops at the first character that is no hex digit, so "12x4" is caught by
        // where it ended, and a text cut short by the size.
        if (digits.size() != 4 || error != std::errc() || end != digits.data() + 4)
            Fail("\\u without four hex digits");
        at_ += 4;
        return value;
    }

    static void AppendUtf8(std::string& text, char32_t point)
    {
        const auto byte = [&](char32_t bits) { text += static_cast<char>(bits); };
        // Surrogates never get here, as Escape has joined or refused them. U+00E9 takes the second
        // branch and becomes C3 A9.
        if (point < 0x80) {
            byte(point);
        } else if (point < 0x800) {
            byte(0xC0 | (point >> 6));
            byte(0x80 | (point & 0x3F));
        } else if (point < 0x10000) {
            byte(0xE0 | (point >> 12));
            byte(0x80 | ((point >> 6) & 0x3F));
            byte(0x80 | (point & 0x3F));
        } else {
            byte(0xF0 | (point >> 18));
            byte(0x80 | ((point >> 12) & 0x3F));
            byte(0x80 | ((point >> 6) & 0x3F));
            byte(0x80 | (point & 0x3F));
        }
    }

    // -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?, finite.
    double Number()
    {
        const std::size_t start = at_;
        const auto digits = [&] {
            const std::size_t first = at_;
            while (!AtEnd() && Peek() >= '0' && Peek() <= '9')
                ++at_;
            return at_ - first;
        };
        if (Peek() == '-')
            ++at_;
        const char first = Peek();
        const std::size_t whole = digits();
        if (whole == 0)
            Fail("not a value");
        // The sign is already passed, so "-01" is refused like "01", while "0" and "-0" stand.
        if (first == '0' && whole > 1)
            Fail("a number with a leading zero");
        if (Peek() == '.' && (++at_, digits() == 0))
            Fail("a number without digits after its point");
        if (Peek() == 'e' || Peek() == 'E') {
            ++at_;
            if (Peek() == '+' || Peek() == '-')
                ++at_;
            if (digits() == 0)
                Fail("a number without digits in its exponent");
        }
        double number = 0;
        // Converted only after the scan above, since from_chars alone would also take "inf", "nan"
        // or ".5"; what is left to refuse here is a size such as 1e999.
        const auto [end, error] = std::from_chars(text_.data() + start, text_.data() + at_, number);
        if (error != std::errc() || end != text_.data() + at_ || !std::isfinite(number))
            Fail("a number out of range");
        return number;
    }

    std::string_view text_;
    std::size_t at_ = 0;
};

} // namespace

const JsonValue* JsonValue::Member(std::string_view key) const
{
    // The pointer returned is into Members and holds only until that vector changes.
    const auto found = std::find_if(Members.begin(), Members.end(), [&](const JsonMember& member) { return member.Key == key; });
    return found == Members.end() ? nullptr : &found->Value;
}

JsonValue ReadJson(std::string_view text)
{
    return Reader(text).Document();
}
