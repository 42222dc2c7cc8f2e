#include "ServiceCommands.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

constexpr std::int64_t StopMs = 1797676080000;  // 2026-12-19T10:28:00.000Z

std::string RefusalOf(const std::function<void()>& read)
{
    try {
        read();
    } catch (const ECommand& refused) {
        return refused.what();
    }
    return "(taken)";
}

TEST(ServiceCommands, TopicsNameTheMachineAndTheCommand)
{
    EXPECT_EQ(ReasonCommandFilter("shop/line-7"), "shop/line-7/+/reason/set");
    EXPECT_EQ(ScrapCommandFilter("shop"), "shop/+/scrap/add");
    const auto reason = CommandTopicOf("shop", "shop/Lathe 3/reason/set");
    ASSERT_TRUE(reason);
    EXPECT_EQ(reason->Machine, "Lathe 3");
    EXPECT_EQ(reason->Kind, CommandKind::Reason);
    EXPECT_EQ(CommandTopicOf("shop", "shop/m1/scrap/add")->Kind, CommandKind::Scrap);
    for (const char* topic : {"shop/m1/json", "shopx/m1/scrap/add", "shop/a/b/scrap/add", "shop//scrap/add", "other/m1/reason/set"})
        EXPECT_FALSE(CommandTopicOf("shop", topic)) << topic;
}

TEST(ServiceCommands, ReadsTimesInUtcOrWithAnOffset)
{
    EXPECT_EQ(UtcMsOfIsoTime("2026-12-19T10:28:00.000Z"), StopMs);
    EXPECT_EQ(UtcMsOfIsoTime("2026-12-19T10:28Z"), StopMs);
    EXPECT_EQ(UtcMsOfIsoTime("2026-12-19T18:28:00+08:00"), StopMs);
    EXPECT_EQ(UtcMsOfIsoTime("2026-12-19T05:58:00.5-04:30"), StopMs + 500);
    for (const char* bad : {"2026-12-19 10:28:00Z", "2026-12-19T10:28:00", "2026-02-30T10:28:00Z", "2026-12-19T24:00:00Z",
                            "2026-12-19T10:28:00.Z", "2026-12-19T10:28:00.1234Z", "2026-12-19T10:28:00Zx", "26-12-19T10:28Z",
                            "2026-12-19T10:28:00+8:00", "+026-12-19T10:28Z"})
        EXPECT_EQ(RefusalOf([&] { UtcMsOfIsoTime(bad); }), std::string("not an ISO 8601 time: ") + bad);
}

TEST(ServiceCommands, ReadsAReasonGivenOrTakenBackAndScrap)
{
    EXPECT_EQ(ReadReasonCommand(R"({"start":"2026-12-19T10:28:00.000Z","reason":"Tool change","by":"Li"})"),
              (ReasonCommand{StopMs, "Tool change", "Li"}));
    EXPECT_EQ(ReadReasonCommand(R"({"by":"Li","reason":null,"start":"2026-12-19T10:28:00Z"})"),
              (ReasonCommand{StopMs, std::nullopt, "Li"}));
    EXPECT_EQ(ReadScrapCommand(R"({"count":2,"by":"night shift"})"), (ScrapCommand{2, "night shift"}));
}

// A command with anything wrong says what, and gives nothing.
TEST(ServiceCommands, RefusesABadCommandSayingWhy)
{
    const std::string start = R"("start":"2026-12-19T10:28:00Z")";
    const struct {
        std::string payload;
        bool scrap;
        std::string refusal;
    } cases[] = {
        {"", false, "not JSON: at byte 0: not a value"},
        {"{\"count\":2,", true, "not JSON: at byte 11: expected a key"},
        {"[1]", true, "not a JSON object"},
        {"{" + start + R"(,"reason":"Setup"})", false, "no \"by\""},
        {"{" + start + R"(,"reason":"Setup","by":""})", false, "\"by\" is not a text"},
        {"{" + start + R"(,"reason":"Setup","by":7})", false, "\"by\" is not a text"},
        {"{" + start + R"(,"by":"Li"})", false, "no \"reason\""},
        {"{" + start + R"(,"reason":3,"by":"Li"})", false, "\"reason\" is not a text"},
        {R"({"start":"yesterday","reason":"Setup","by":"Li"})", false, "not an ISO 8601 time: yesterday"},
        {"{" + start + R"(,"reason":"Setup","by":"Li","note":"x"})", false, "an unknown key \"note\""},
        {R"({"count":0,"by":"Li"})", true, "\"count\" is not a whole number from 1 to 100000"},
        {R"({"count":1.5,"by":"Li"})", true, "\"count\" is not a whole number from 1 to 100000"},
        {R"({"count":"2","by":"Li"})", true, "\"count\" is not a whole number from 1 to 100000"},
        {R"({"count":1e9,"by":"Li"})", true, "\"count\" is not a whole number from 1 to 100000"},
        {R"({"by":"Li"})", true, "no \"count\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RefusalOf([&] { c.scrap ? (void)ReadScrapCommand(c.payload) : (void)ReadReasonCommand(c.payload); }), c.refusal)
            << c.payload;
}

} // namespace
