#include "ShdrAdapter.h"
#include "ValueText.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace {

constexpr std::int64_t Stamp = 1797342109207;  // 2026-12-15T13:41:49.207Z

TEST(ShdrAdapter, TimesAreUtcWithMilliseconds)
{
    EXPECT_EQ(UtcTimeText(Stamp), "2026-12-15T13:41:49.207Z");
    EXPECT_EQ(UtcTimeText(0), "1970-01-01T00:00:00.000Z");
    EXPECT_EQ(UtcTimeText(-1), "1969-12-31T23:59:59.999Z");
}

// Each category's items, and everything UNAVAILABLE when the link is not polling.
TEST(ShdrAdapter, EachCategoryGivesItsExecutionEstopAndCondition)
{
    const struct {
        StateChange change;
        std::string data;       // after the time
        std::string condition;  // after the time
    } cases[] = {
        {{"m1", Stamp, "Running", StateCategory::Running, 0x1234ABCD},
         "|avail|AVAILABLE|execution|ACTIVE|estop|ARMED|state|Running|status|1234ABCD", "|system|NORMAL||||"},
        {{"m1", Stamp, "Feed hold", StateCategory::Hold, 0x10}, "|avail|AVAILABLE|execution|FEED_HOLD|estop|ARMED|state|Feed hold|status|00000010",
         "|system|NORMAL||||"},
        {{"m1", Stamp, "Idle", StateCategory::Idle, 0}, "|avail|AVAILABLE|execution|READY|estop|ARMED|state|Idle|status|00000000",
         "|system|NORMAL||||"},
        {{"m1", Stamp, "Setup", StateCategory::Setup, 1}, "|avail|AVAILABLE|execution|READY|estop|ARMED|state|Setup|status|00000001",
         "|system|NORMAL||||"},
        {{"m1", Stamp, "Spindle alarm", StateCategory::Alarm, 0x80000000},
         "|avail|AVAILABLE|execution|STOPPED|estop|ARMED|state|Spindle alarm|status|80000000",
         "|system|FAULT|Spindle alarm|||Spindle alarm"},
        {{"m1", Stamp, "E-stop", StateCategory::Emergency, 2}, "|avail|AVAILABLE|execution|STOPPED|estop|TRIGGERED|state|E-stop|status|00000002",
         "|system|NORMAL||||"},
        {{"m1", Stamp, "No link", StateCategory::Off, 0},
         "|avail|UNAVAILABLE|execution|UNAVAILABLE|estop|UNAVAILABLE|state|UNAVAILABLE|status|UNAVAILABLE",
         "|system|UNAVAILABLE||||"},
        {{"m1", Stamp, "No reply", StateCategory::Off, 0x1234ABCD},
         "|avail|UNAVAILABLE|execution|UNAVAILABLE|estop|UNAVAILABLE|state|UNAVAILABLE|status|UNAVAILABLE",
         "|system|UNAVAILABLE||||"},
        // A name holding the separator or a line end stays one field.
        {{"m1", Stamp, "Door|open\r\n", StateCategory::Alarm, 0}, "|avail|AVAILABLE|execution|STOPPED|estop|ARMED|state|Door open  |status|00000000",
         "|system|FAULT|Door open  |||Door open  "},
    };
    const std::string time = "2026-12-15T13:41:49.207Z";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.change.State);
        EXPECT_EQ(ShdrDataLine(c.change), time + c.data);
        EXPECT_EQ(ShdrConditionLine(c.change), time + c.condition);
        EXPECT_EQ(ShdrStateLines(c.change), time + c.data + "\n" + time + c.condition + "\n");
    }
}

TEST(ShdrAdapter, OnlyAPingIsAnswered)
{
    EXPECT_EQ(ShdrAnswer("* PING"), std::optional<std::string_view>("* PONG 10000"));
    for (const char* line : {"", "* PING ", "*PING", "* ping", "GET / HTTP/1.1", "\x01\xff"})
        EXPECT_EQ(ShdrAnswer(line), std::nullopt) << line;
}

// The same bytes, whole and cut after every byte: a line is as long as its text, its end (LF or
// CR LF) not counted, whether it has ended yet or not.
TEST(ShdrClientLines, AnswersEachPingAndRefusesALineTooLongWhereverTheBytesAreCut)
{
    const std::string atBound(8, 'x');
    const struct {
        std::string bytes;
        std::optional<std::string> answers;
    } cases[] = {
        {"* PING\r\nhello\n* PI", "* PONG 10000\n"},
        {"* PING\n* PING\r\n", "* PONG 10000\n* PONG 10000\n"},
        {atBound + "\r\n" + atBound + "\r", ""},
        {atBound + "x\n* PING\n", std::nullopt},
        {"* PING\n" + atBound + "x", std::nullopt},
        {atBound + "\rx", std::nullopt},
    };
    for (const auto& c : cases) {
        ShdrClientLines whole(atBound.size());
        EXPECT_EQ(whole.Take(c.bytes), c.answers) << c.bytes;
        ShdrClientLines cut(atBound.size());
        std::optional<std::string> answers = "";
        for (std::size_t i = 0; i < c.bytes.size() && answers; ++i) {
            const auto taken = cut.Take(c.bytes.substr(i, 1));
            answers = taken ? std::optional(*answers + *taken) : std::nullopt;
        }
        EXPECT_EQ(answers, c.answers) << "cut after every byte: " << c.bytes;
    }
}

// The sample agent device file names a data item for every key the adapter sends.
TEST(ShdrAdapter, TheSampleDeviceFileNamesEveryKey)
{
    std::ifstream file(SOURCE_DATA_FOLDER "/../packaging/mtconnect/Devices.xml");
    ASSERT_TRUE(file) << "packaging/mtconnect/Devices.xml";
    std::stringstream devices;
    devices << file.rdbuf();
    const StateChange change{"m1", Stamp, "Running", StateCategory::Running, 1};
    // Keys and values alternate after the time; the condition line's key is its first.
    std::stringstream data(ShdrDataLine(change) + "|" + ShdrConditionLine(change).substr(UtcTimeText(Stamp).size() + 1));
    std::string key, value;
    std::getline(data, key, '|');  // the time
    while (std::getline(data, key, '|') && std::getline(data, value, '|')) {
        EXPECT_NE(devices.str().find("name=\"" + key + "\""), std::string::npos) << key;
        if (key == "system")
            break;  // the condition's other fields follow
    }
}

} // namespace
