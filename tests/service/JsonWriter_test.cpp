#include "JsonWriter.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

TEST(JsonWriter, EscapesWhatJsonRequiresAndPassesUtf8AsItIs)
{
    const std::vector<std::pair<std::string, std::string>> cases{
        {"", R"("")"},
        {"Lathe 3", R"("Lathe 3")"},
        {"say \"hi\"", R"("say \"hi\"")"},
        {"C:\\cnc", R"("C:\\cnc")"},
        {"a\tb\nc\rd\be\ff", R"("a\tb\nc\rd\be\ff")"},
        {std::string("\x01\x1f\x7f", 3), R"("\u0001\u001F)" "\x7f\""},
        {std::string("nul\0end", 7), R"("nul\u0000end")"},
        {"车床 Ø", "\"车床 Ø\""},
    };
    for (const auto& [text, json] : cases)
        EXPECT_EQ(JsonString(text), json) << text;
}

// Each ill-formed piece becomes one U+FFFD (its longest start that could have become a
// character), and what follows it is read afresh.
TEST(JsonWriter, WritesEachIllFormedUtf8PieceAsOneReplacementCharacter)
{
    const std::string fffd = "\xEF\xBF\xBD";
    const std::vector<std::pair<std::string, std::string>> cases{
        {"\xff", fffd},                                       // a byte UTF-8 never holds
        {"a\x80z", "a" + fffd + "z"},                         // a lone continuation byte
        {"\xC3", fffd},                                       // cut at the end
        {"\xE8\xBD", fffd},                                   // a three-byte sequence cut short
        {"\xE8\xBDz", fffd + "z"},                            // ... and followed by ASCII
        {"\xF0\x9F\x98", fffd},                               // a four-byte one cut short
        {"\xC0\xAF", fffd + fffd},                            // overlong '/'
        {"\xE0\x80\xAF", fffd + fffd + fffd},                  // overlong, three bytes
        {"\xED\xA0\x80", fffd + fffd + fffd},                  // a surrogate (U+D800)
        {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},        // beyond U+10FFFF
        {"\xC3\xA9\xED\x9F\xBF\xF0\x9F\x98\x80", "\xC3\xA9\xED\x9F\xBF\xF0\x9F\x98\x80"},  // é, U+D7FF, U+1F600
        {"\xC3\xC3\xA9", fffd + "\xC3\xA9"},                 // a cut sequence, then a whole one
    };
    for (const auto& [text, written] : cases)
        EXPECT_EQ(JsonString(text), "\"" + written + "\"") << ::testing::PrintToString(text);
}

TEST(JsonWriter, WritesFieldsInTheirOrder)
{
    JsonObject inner;
    inner.Bool("on", true).Bool("off", false);
    JsonObject outer;
    outer.String("name", "m1")
        .StringOrNull("known", "yes")
        .StringOrNull("unknown", std::nullopt)
        .Null("none")
        .Object("bits", inner)
        .Object("empty", JsonObject())
        .Strings("ids", {"a", "b\""})
        .Strings("no ids", {})
        .Number("seconds", 12.3)
        .Number("whole", 60);
    EXPECT_EQ(outer.Text(), R"({"name":"m1","known":"yes","unknown":null,"none":null,"bits":{"on":true,"off":false},)"
                            R"("empty":{},"ids":["a","b\""],"no ids":[],"seconds":12.3,"whole":60})");
}

} // namespace
