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

const std::string Time = "2026-12-15T13:41:49.207Z";

StateChange Change(const std::string& state, StateCategory category, std::uint32_t word = 0)
{
    return {"m1", Stamp - 1000, state, category, word};
}

// Observations that start from Idle, so that every case is a change from a linked machine.
ShdrObservations FromIdle(std::string device = "")
{
    return ShdrObservations(std::move(device), Change("Idle", StateCategory::Idle));
}

// Each category's items, and everything UNAVAILABLE when the link is not polling; the lines are
// stamped as asked, not with the change's own time.
TEST(ShdrAdapter, EachCategoryGivesItsModeExecutionEstopAndCondition)
{
    const struct {
        StateChange change;
        std::string data;       // after the time
        std::string condition;  // after the time
    } cases[] = {
        {Change("Running", StateCategory::Running, 0x1234ABCD),
         "|mode|AUTOMATIC|avail|AVAILABLE|execution|ACTIVE|estop|ARMED|state|Running|status|1234ABCD", "|system|NORMAL||||"},
        {Change("Feed hold", StateCategory::Hold, 0x10),
         "|mode|AUTOMATIC|avail|AVAILABLE|execution|FEED_HOLD|estop|ARMED|state|Feed hold|status|00000010", "|system|NORMAL||||"},
        {Change("Idle", StateCategory::Idle), "|mode|UNAVAILABLE|avail|AVAILABLE|execution|READY|estop|ARMED|state|Idle|status|00000000",
         "|system|NORMAL||||"},
        {Change("Setup", StateCategory::Setup, 1), "|mode|MANUAL|avail|AVAILABLE|execution|READY|estop|ARMED|state|Setup|status|00000001",
         "|system|NORMAL||||"},
        {Change("Spindle alarm", StateCategory::Alarm, 0x80000000),
         "|mode|UNAVAILABLE|avail|AVAILABLE|execution|STOPPED|estop|ARMED|state|Spindle alarm|status|80000000",
         "|system|FAULT|Spindle alarm|||Spindle alarm"},
        {Change("E-stop", StateCategory::Emergency, 2),
         "|mode|UNAVAILABLE|avail|AVAILABLE|execution|STOPPED|estop|TRIGGERED|state|E-stop|status|00000002", "|system|FAULT|E-stop|||E-stop"},
        {Change("Polling", StateCategory::Unknown, 3),
         "|mode|UNAVAILABLE|avail|AVAILABLE|execution|UNAVAILABLE|estop|UNAVAILABLE|state|Polling|status|00000003", "|system|NORMAL||||"},
        {Change("No reply", StateCategory::Off, 0x1234ABCD),
         "|mode|UNAVAILABLE|avail|UNAVAILABLE|execution|UNAVAILABLE|estop|UNAVAILABLE|state|UNAVAILABLE|status|UNAVAILABLE",
         "|system|UNAVAILABLE||||"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.change.State);
        ShdrObservations observations = FromIdle();
        const std::string lines = Time + c.data + "\n" + Time + c.condition + "\n";
        EXPECT_EQ(observations.StateChanged(c.change, Stamp), lines);
        EXPECT_EQ(observations.Current(Stamp), lines) << "what a client is sent on connection";
    }
}

// One fault at a time: a fault that ends is cleared by its native code before the next is
// raised; a state without a fault clears them all, and so does the link lost.
TEST(ShdrAdapter, AFaultThatEndsIsClearedBeforeTheNextIsRaised)
{
    ShdrObservations observations = FromIdle();
    const auto conditions = [&](const StateChange& change) {
        std::string lines;
        std::istringstream all(observations.StateChanged(change, Stamp));
        for (std::string line; std::getline(all, line);)
            if (line.find("|system|") != std::string::npos)
                lines += line.substr(Time.size()) + "\n";
        return lines;
    };
    EXPECT_EQ(conditions(Change("Spindle overload", StateCategory::Alarm)), "|system|FAULT|Spindle overload|||Spindle overload\n");
    EXPECT_EQ(conditions(Change("Alarm", StateCategory::Alarm)),
              "|system|NORMAL|Spindle overload|||\n|system|FAULT|Alarm|||Alarm\n");
    EXPECT_EQ(conditions(Change("E-stop", StateCategory::Emergency)), "|system|NORMAL|Alarm|||\n|system|FAULT|E-stop|||E-stop\n");
    EXPECT_EQ(conditions(Change("E-stop", StateCategory::Emergency)), "|system|FAULT|E-stop|||E-stop\n") << "the same fault again";
    EXPECT_EQ(conditions(Change("Idle", StateCategory::Idle)), "|system|NORMAL||||\n");
    conditions(Change("Door", StateCategory::Alarm));
    EXPECT_EQ(conditions(Change("No link", StateCategory::Off)), "|system|UNAVAILABLE||||\n");
    EXPECT_EQ(conditions(Change("Tool", StateCategory::Alarm)), "|system|FAULT|Tool|||Tool\n") << "none left to clear";
}

// The live word: each word told is a line of its own, and a client connecting later gets the
// newest; while the link is not polling, words are not sent and the status stays UNAVAILABLE.
TEST(ShdrAdapter, EachStatusWordToldIsSentWhileTheLinkPolls)
{
    ShdrObservations observations = FromIdle();
    EXPECT_EQ(observations.StatusDecoded(0xABC, Stamp), Time + "|status|00000ABC\n");
    EXPECT_NE(observations.Current(Stamp).find("|state|Idle|status|00000ABC\n"), std::string::npos);
    observations.StateChanged(Change("No reply", StateCategory::Off, 0xABC), Stamp);
    EXPECT_EQ(observations.StatusDecoded(0xDEF, Stamp), std::nullopt);
    EXPECT_NE(observations.Current(Stamp).find("|status|UNAVAILABLE\n"), std::string::npos);
}

// A profile that counts parts adds part_count to the data line and a line for each part; while
// the link is not polling the count is UNAVAILABLE and parts go on being counted unsent. A
// profile that does not count sends no part_count at all.
TEST(ShdrAdapter, APartCountingProfileSendsItsCount)
{
    ShdrObservations counting("", Change("Running", StateCategory::Running, 1), true);
    EXPECT_EQ(counting.PartCounted(Stamp), Time + "|part_count|1\n");
    EXPECT_EQ(counting.PartCounted(Stamp), Time + "|part_count|2\n");
    EXPECT_NE(counting.Current(Stamp).find("|status|00000001|part_count|2\n"), std::string::npos);
    counting.StateChanged(Change("No reply", StateCategory::Off), Stamp);
    EXPECT_EQ(counting.PartCounted(Stamp), std::nullopt);
    EXPECT_NE(counting.Current(Stamp).find("|status|UNAVAILABLE|part_count|UNAVAILABLE\n"), std::string::npos);
    EXPECT_NE(counting.StateChanged(Change("Running", StateCategory::Running, 1), Stamp).find("|part_count|3\n"),
              std::string::npos);

    ShdrObservations notCounting = FromIdle();
    EXPECT_EQ(notCounting.PartCounted(Stamp), std::nullopt);
    EXPECT_EQ(notCounting.Current(Stamp).find("part_count"), std::string::npos);
}

// On a port several controllers share, every key names the controller's device.
TEST(ShdrAdapter, ADevicesKeysNameIt)
{
    ShdrObservations observations = FromIdle("Lathe");
    EXPECT_EQ(observations.StateChanged(Change("Alarm", StateCategory::Alarm, 1), Stamp),
              Time + "|Lathe:mode|UNAVAILABLE|Lathe:avail|AVAILABLE|Lathe:execution|STOPPED|Lathe:estop|ARMED|Lathe:state|Alarm|Lathe:status|00000001\n" +
                  Time + "|Lathe:system|FAULT|Alarm|||Alarm\n");
    EXPECT_EQ(observations.StatusDecoded(2, Stamp), Time + "|Lathe:status|00000002\n");
}

// A value that would end its field early or lose its spaces is quoted, its quotes, separators
// and backslashes escaped, as the agent reads them back; line ends cannot travel and are spaces.
TEST(ShdrAdapter, ValuesThatWouldBreakTheLineAreQuoted)
{
    const struct {
        std::string text;
        std::string value;
    } cases[] = {
        {"Running", "Running"},
        {"Door|open", R"("Door\|open")"},
        {"\"Quoted\" stop", R"("\"Quoted\" stop")"},
        {"M30 \"end\"", "M30 \"end\""},
        {"Tool\\broken|x", R"("Tool\\broken\|x")"},
        {"Tool\\broken", "Tool\\broken"},
        {"Door\r\nopen", "Door  open"},
        {"Line end\n", "\"Line end \""},
        {" padded", "\" padded\""},
        {"主轴报警 Spülung", "主轴报警 Spülung"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ShdrValue(c.text), c.value) << c.text;
}

TEST(ShdrAdapter, TheHeaderTellsTheVersionsAndTheDeviceWhereGiven)
{
    EXPECT_EQ(ShdrHeader("1.2", "", ""), "* shdrVersion: 2\n* adapterVersion: 1.2\n* mtconnectVersion: 1.7\n");
    EXPECT_EQ(ShdrHeader("1.2", "Lathe", "urn:x"),
              "* shdrVersion: 2\n* adapterVersion: 1.2\n* mtconnectVersion: 1.7\n* device: Lathe\n* uuid: urn:x\n");
}

TEST(ShdrAdapter, APingAndTheVersionQuestionsAreAnswered)
{
    const std::pair<const char*, const char*> answered[]{
        {"* PING", "* PONG 10000"},
        {"* shdrVersion", "* shdrVersion: 2"},
        {"* adapterVersion", "* adapterVersion: 1.2"},
        {"* mtconnectVersion", "* mtconnectVersion: 1.7"},
    };
    for (const auto& [line, answer] : answered)
        EXPECT_EQ(ShdrAnswer(line, "1.2"), std::optional<std::string>(answer)) << line;
    for (const char* line : {"", "* PING ", "*PING", "* ping", "* shdrversion", "* device", "GET / HTTP/1.1", "\x01\xff"})
        EXPECT_EQ(ShdrAnswer(line, "1.2"), std::nullopt) << line;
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
        ShdrClientLines whole(atBound.size(), "1.2");
        EXPECT_EQ(whole.Take(c.bytes), c.answers) << c.bytes;
        ShdrClientLines cut(atBound.size(), "1.2");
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
    // Keys and values alternate after the time; the condition line's key is its first.
    std::stringstream lines(ShdrObservations("", Change("Idle", StateCategory::Idle), true).Current(Stamp));
    for (std::string line; std::getline(lines, line);) {
        std::stringstream fields(line);
        std::string key, value;
        std::getline(fields, key, '|');  // the time
        while (std::getline(fields, key, '|') && std::getline(fields, value, '|')) {
            EXPECT_NE(devices.str().find("name=\"" + key + "\""), std::string::npos) << key;
            if (key == "system")
                break;  // the condition's other fields follow
        }
    }
}

} // namespace
