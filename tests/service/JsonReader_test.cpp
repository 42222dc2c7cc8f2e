/*
 * Checks ReadJson from both sides. One test parses a command holding each JSON type and compares
 * the members it finds; the other feeds malformed texts and compares the whole message of the
 * EJson each one throws. Those messages carry byte offsets counted from 0, so a change to the
 * reader's wording or to where it reports an error shows up here.
 */
#include "JsonReader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(JsonReader, ReadsACommandsValuesWithTheirEscapes)
{
    // The literals are raw, so the backslash escapes reach the reader undecoded; the blanks at
    // both ends must be skipped.
    const JsonValue command = ReadJson(
        R"( {"start":"2026-12-19T10:38:00.000Z","reason":null,"count":-2.5e1,"by":"Li \u674e \ud83d\ude00 \"x\"\\\/\n",)"
        R"("ok":true,"no":false,"list":[1,[],{}]} )");
    ASSERT_EQ(command.Type, JsonValue::Kind::Object);
    EXPECT_EQ(command.Member("start")->Text, "2026-12-19T10:38:00.000Z");
    EXPECT_EQ(command.Member("reason")->Type, JsonValue::Kind::Null);
    EXPECT_EQ(command.Member("count")->Number, -25.0);
    // The surrogate pair joins into one character: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    EXPECT_EQ(command.Member("by")->Text, "Li 李 \U0001F600 \"x\"\\/\n");
    EXPECT_TRUE(command.Member("ok")->Boolean);
    EXPECT_EQ(command.Member("no")->Type, JsonValue::Kind::Bool);
    EXPECT_FALSE(command.Member("no")->Boolean);
    // Fatal on a mismatch, because the next line indexes Items.
    ASSERT_EQ(command.Member("list")->Items.size(), 3u);
    EXPECT_EQ(command.Member("list")->Items[1].Type, JsonValue::Kind::Array);
    EXPECT_EQ(command.Member("missing"), nullptr);
    EXPECT_EQ(ReadJson("0").Number, 0.0);
    EXPECT_EQ(ReadJson("\"车床\"").Text, "车床");
}

// Whatever a lenient reader would guess at is refused, saying where.
TEST(JsonReader, RefusesWhatIsNotStrictlyJson)
{
    // An offset may lie past the faulty piece: the repeated key fills bytes 7 to 9 and is reported
    // at 10. The last row spells out 64 while its input follows JsonDepthLimit, so the two must
    // change together.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"", "at byte 0: not a value"},
        {"{\"a\":1,}", "at byte 7: expected a key"},
        {"[1,]", "at byte 3: not a value"},
        {"{'a':1}", "at byte 1: expected a key"},
        {"{\"a\":1 \"b\":2}", "at byte 7: expected ',' or '}'"},
        {"{\"a\":1,\"a\":2}", "at byte 10: the key \"a\" given twice"},
        {"{\"a\" 1}", "at byte 5: expected ':'"},
        {"[1 2]", "at byte 3: expected ',' or ']'"},
        {"01", "at byte 2: a number with a leading zero"},
        {"1.", "at byte 2: a number without digits after its point"},
        {"1e", "at byte 2: a number without digits in its exponent"},
        {"1e999", "at byte 5: a number out of range"},
        {"+1", "at byte 0: not a value"},
        {"tru", "at byte 0: not a value"},
        {"nul", "at byte 0: not a value"},
        {"{} x", "at byte 3: text after the value"},
        {"\"open", "at byte 5: a string without its end"},
        {"\"a\tb\"", "at byte 2: a control character in a string"},
        {"\"\\x\"", "at byte 2: an unknown escape"},
        {"\"\\u12\"", "at byte 3: \\u without four hex digits"},
        {"\"\\udc00\"", "at byte 7: a lone low surrogate"},
        {"\"\\ud83d x\"", "at byte 7: a high surrogate without its low one"},
        {"\"\xff\"", "at byte 1: not UTF-8"},
        {"\"\xed\xa0\x80\"", "at byte 1: not UTF-8"},  // a surrogate written out
        {"/* c */ 1", "at byte 0: not a value"},
        {std::string(JsonDepthLimit, '['), "at byte 64: nested deeper than 64"},
    };
    for (const auto& [text, refusal] : cases) {
        try {
            ReadJson(text);
            // Reached only when ReadJson returns; the failure is not fatal, so the remaining cases
            // still run.
            ADD_FAILURE() << text << ": read";
        } catch (const EJson& error) {
            EXPECT_EQ(error.what(), refusal) << text;
        }
    }
}

} // namespace
