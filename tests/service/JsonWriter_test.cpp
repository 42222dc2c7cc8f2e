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
        .Strings("no ids", {});
    EXPECT_EQ(outer.Text(), R"({"name":"m1","known":"yes","unknown":null,"none":null,"bits":{"on":true,"off":false},)"
                            R"("empty":{},"ids":["a","b\""],"no ids":[]})");
}

} // namespace
