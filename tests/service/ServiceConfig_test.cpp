/*
 * Drives ParseServiceCommand as the program's start would, with a list of arguments and often a
 * link.conf written to a temporary folder, and checks the settings or the refusal that come back.
 * Accepted input is compared as parsed values, partly whole structs, so an unexpected change in a
 * field nobody listed fails too. Refused input is caught through MessageOf<EServiceConfig> and
 * compared with the full message, which makes the wording and the line numbers part of what is
 * tested. Table-driven tests rewrite the same file for one case after another and put fixed lines
 * before the case's own, so the line numbers in the expected messages depend on that preamble.
 */
#include "ServiceConfig.h"

#include "ErrorOf.h"
#include "PortConfiguration.h"
#include "ScopedEnvironmentVariable.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <string>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace {

using Arguments = std::vector<std::string>;

// File and command line go through one call, so the order of the result is tested too: the two
// controllers of the file in the order they are written, then the one from --controller at index
// 2.
TEST(ServiceConfig, TakesControllersFromTheFileThenTheCommandLine)
{
    TempFolder folder;
    // The spelling varies on purpose. Blanks around '=' must not end up in the name or the
    // address, and [LATHE] must find the controller written as lathe, because names are matched
    // without regard to case while the spelling in [Controllers] is the one kept.
    folder.writeFile("link.conf",
                     "; the shop floor\n"
                     "[Controllers]\n"
                     "Mill-1 = rfc2217://10.0.0.5:4001\n"
                     "lathe=/dev/ttyUSB0\n"
                     "[LATHE]\n"
                     "Baud=6\n"
                     "Parity=0\n"
                     "DataBits=1\n"
                     "StopBits=0\n"
                     "PollInterval=500\n");
    // The address of extra holds colons and brackets of its own, so the argument has to be split
    // at its '=' and the rest taken whole as the address.
    const ServiceCommand command = ParseServiceCommand({"--config", folder.file("link.conf"), "--controller",
                                                        "extra=rfc2217://[::1]:7000", "--broker", "broker.shop:1884",
                                                        "--topic-prefix", "plant/cnc", "--homeassistant-prefix",
                                                        "ha/plant"});
    // ASSERT rather than EXPECT here and for the count below: the checks after them index
    // Controllers[0] to [2], which would read past the end of a shorter list.
    ASSERT_EQ(command.Action, ServiceAction::Run);
    const ServiceConfig& config = command.Config;
    ASSERT_EQ(config.Controllers.size(), 3u);

    // Mill-1 has no section of its own, so the empty braces, a default LineSettings, and 165 ms
    // are what it must get. Members after the listed ones take their default initialisers and are
    // compared as well if the struct's comparison covers them.
    ControllerSettings mill{"Mill-1", "rfc2217://10.0.0.5:4001", {}, std::chrono::milliseconds(165), ""};
    EXPECT_EQ(config.Controllers[0], mill) << "the program's defaults: 38400-E-7-2, 165 ms";
    ControllerSettings lathe{"lathe", "/dev/ttyUSB0", {}, std::chrono::milliseconds(500), ""};
    // These are positions in the port configuration's lists, not rates or bit counts: Baud=6 picks
    // the entry at index 6. The zeros show that index 0 is stored as a real choice.
    lathe.Line.Baud = 6;
    lathe.Line.Parity = 0;
    lathe.Line.DataBits = 1;
    lathe.Line.StopBits = 0;
    EXPECT_EQ(config.Controllers[1], lathe);
    EXPECT_EQ(config.Controllers[2].Name, "extra");
    EXPECT_EQ(config.Broker.Host, "broker.shop");
    EXPECT_EQ(config.Broker.Port, 1884);
    EXPECT_EQ(config.TopicPrefix, "plant/cnc");
    EXPECT_EQ(config.HomeAssistantPrefix, "ha/plant");
}

// One controller is the least a run needs; everything else is left out, so each value below comes
// from the program's defaults. A changed default has to be changed here as well.
TEST(ServiceConfig, DefaultsToTheLocalBrokerAndPrefix)
{
    // The command is a temporary, so the Config is taken out of it into an object of its own
    // before it goes away at the end of the statement.
    const ServiceConfig config = ParseServiceCommand({"--controller", "a=/dev/ttyS0"}).Config;
    EXPECT_EQ(config.Broker.Host, "127.0.0.1");
    EXPECT_EQ(config.Broker.Port, 1883);
    EXPECT_FALSE(config.Broker.Tls);
    EXPECT_EQ(config.Broker.Keepalive, std::chrono::seconds(30));
    EXPECT_EQ(config.Broker.User, "");
    // The buffer starts as zeros and gethostname is told it is one byte shorter than it is. The
    // last byte therefore stays zero, and a name cut off at 255 bytes still ends as a C string.
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    // The default client id carries the host's name, so services on differently named hosts do not
    // share one. A broker drops the older of two connections that use the same client id.
    EXPECT_EQ(config.Broker.ClientId, std::string("cnc-timer-link-") + host);
    EXPECT_EQ(config.TopicPrefix, "cnc-timer");
    EXPECT_EQ(config.HomeAssistantPrefix, "") << "no discovery unless asked";
}

// One broker however it is written, TLS by its scheme, and a plain refusal for what the service
// cannot reach: any other scheme is no host to look up and retry.
TEST(ServiceConfig, TheBrokerIsHostPortOrAnMqttOrMqttsAddress)
{
    const struct {
        std::string broker;
        std::string host;     // empty when refused
        std::uint16_t port;
        std::string refusal;  // after "bad value '<broker>' for option '--broker': "
        bool tls = false;
    } cases[] = {
        {"broker.shop:1884", "broker.shop", 1884, ""},
        {"mqtt://broker.shop:1884", "broker.shop", 1884, ""},
        {"MQTT://10.0.0.9:1883", "10.0.0.9", 1883, ""},
        {"mqtt://[::1]:1883", "::1", 1883, ""},
        {"mqtt://broker", "broker", 1883, ""},
        {"mqtts://broker:8884", "broker", 8884, "", true},
        {"MQTTS://broker", "broker", 8883, "", true},
        {"mqtts://[::1]", "::1", 8883, "", true},
        {"ws://broker:80", "", 0, "scheme 'ws://' where the host goes"},
        {"mqtt://broker:", "", 0, "no port"},
        {"mqtts://[::1", "", 0, "no ']' after the IPv6 address"},
        {"mqtt://broker:1883/", "", 0, "port '1883/' is not a number"},
        {"mqtt://", "", 0, "no port"},
        {"broker", "", 0, "no port"},
    };
    // The trace names the broker text in a failure, since the checks in the loop look alike for
    // all rows.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.broker);
        const Arguments arguments{"--controller", "a=/dev/ttyS0", "--broker", c.broker};
        // An empty host marks a refused row. Port and tls of such a row are placeholders and are
        // not compared; only the message is.
        if (c.host.empty()) {
            EXPECT_EQ(MessageOf<EServiceConfig>([&] { ParseServiceCommand(arguments); }),
                      "bad value '" + c.broker + "' for option '--broker': " + c.refusal);
            continue;
        }
        const ServiceConfig config = ParseServiceCommand(arguments).Config;
        EXPECT_EQ(config.Broker.Host, c.host);
        EXPECT_EQ(config.Broker.Port, c.port);
        EXPECT_EQ(config.Broker.Tls, c.tls);
    }
}

// [Profiles] gives a controller of the file its own profile, --profile every other controller;
// without either a controller has the generic profile ("").
TEST(ServiceConfig, EachControllerHasTheProfileOfProfilesElseOfTheProfileOption)
{
    TempFolder folder;
    // LATHE in [Profiles] finds lathe whatever its case, and drill is left out so that it has to
    // fall back. One profile is relative and one absolute, because the two are resolved
    // differently.
    folder.writeFile("link.conf",
                     "[Controllers]\n"
                     "lathe=/dev/ttyS0\n"
                     "mill=/dev/ttyS1\n"
                     "drill=/dev/ttyS2\n"
                     "[Profiles]\n"
                     "LATHE=profiles/lathe.ini\n"
                     "mill=/etc/cnc-timer/mill.ini\n");
    // saw comes from the command line, where [Profiles] cannot reach it, so its profile can only
    // be the one of --profile or none.
    const Arguments configured{"--config", folder.file("link.conf"), "--controller", "saw=/dev/ttyS3"};
    // A relative file in the configuration is taken from the configuration's folder, an absolute
    // one stays as it is, and --profile is kept as typed: profiles/lathe.ini gets the temporary
    // folder in front, shop.ini does not.
    const struct {
        Arguments more;
        std::vector<std::string> profiles;  // of lathe, mill, drill, saw
    } cases[] = {
        {{"--profile", "shop.ini"},
         {folder.file("profiles/lathe.ini"), "/etc/cnc-timer/mill.ini", "shop.ini", "shop.ini"}},
        {{}, {folder.file("profiles/lathe.ini"), "/etc/cnc-timer/mill.ini", "", ""}},
    };
    for (const auto& c : cases) {
        Arguments arguments = configured;
        arguments.insert(arguments.end(), c.more.begin(), c.more.end());
        std::vector<std::string> profiles;
        // The loop runs over a member of the temporary command. Binding directly to the member
        // keeps the whole temporary alive until the loop ends; going through a function that
        // returns a reference into it would not before C++23.
        for (const ControllerSettings& controller : ParseServiceCommand(arguments).Config.Controllers)
            profiles.push_back(controller.ProfileFile);
        EXPECT_EQ(profiles, c.profiles) << testing::PrintToString(c.more);
    }
}

// Three sources are tried in turn by adding one at a time: the user's data folder, the --history
// option, and the state folder systemd gives a unit.
TEST(ServiceConfig, TheHistoryIsTheGivenFileElseHistoryDbInTheUserDataFolder)
{
    // Both variables are set through scoped objects so that the result does not hang on the
    // environment of whoever runs the tests. The data home gets cnc-timer/history.db appended.
    const ScopedEnvironmentVariable dataHome("XDG_DATA_HOME", "/srv/shop-data");
    const Arguments controller{"--controller", "a=/dev/ttyS0"};
    EXPECT_EQ(ParseServiceCommand(controller).Config.HistoryFile, "/srv/shop-data/cnc-timer/history.db");
    Arguments given = controller;
    given.insert(given.end(), {"--history", "/var/lib/cnc-timer/history.db"});
    EXPECT_EQ(ParseServiceCommand(given).Config.HistoryFile, "/var/lib/cnc-timer/history.db");
    // STATE_DIRECTORY can list several folders separated by colons; the first is used, and
    // history.db goes straight into it without another cnc-timer level. XDG_DATA_HOME is still set
    // at this point, so this also shows which of the two wins.
    const ScopedEnvironmentVariable unit("STATE_DIRECTORY", "/var/lib/cnc-timer:/var/lib/other");
    EXPECT_EQ(ParseServiceCommand(controller).Config.HistoryFile, "/var/lib/cnc-timer/history.db")
        << "systemd's state folder of the unit";
}

// The other arguments are wrong on purpose. If they were judged first, a user with a broken
// command line could not get the help that explains it.
TEST(ServiceConfig, HelpAndVersionWinOverEverythingElse)
{
    EXPECT_EQ(ParseServiceCommand({"--help"}).Action, ServiceAction::ShowHelp);
    // a/b=x is bad twice over, a slash in the name and an address that is no device path, and it
    // stands before --version. The parser therefore may not throw on the first bad value it meets.
    EXPECT_EQ(ParseServiceCommand({"--controller", "a/b=x", "--version"}).Action, ServiceAction::ShowVersion);
    EXPECT_EQ(ParseServiceCommand({"-h", "--bogus"}).Action, ServiceAction::ShowHelp);
    const std::string usage = ServiceUsage();
    // rfind with position 0 can match at the start only, so this asks whether the text begins with
    // the usage line without searching the rest.
    EXPECT_EQ(usage.rfind("usage: cnc-timer-link [--config FILE]", 0), 0u);
    // The newline and two blanks in front pin each option to the start of its own help line; a
    // mention of it in the middle of another option's description does not count.
    for (const char* line : {"\n  --controller NAME=ADDRESS ", "\n  --profile FILE", "\n  --history FILE",
                             "\n  --broker HOST:PORT", "\n  --broker-password-file FILE", "\n  --keepalive SECONDS",
                             "\n  --version  "})
        EXPECT_NE(usage.find(line), std::string::npos) << line;
}

// A refusal from the file starts with the path and line, one from the command line with the option
// or argument. Each row holds the complete text, so a changed message, range or list of known
// settings has to be changed in the table too.
TEST(ServiceConfig, RefusesBadInputNamingTheLineOrArgument)
{
    TempFolder folder;
    // The path is needed before the file exists, because the expected messages in the table are
    // built from it.
    const std::string file = folder.file("link.conf");
    const struct {
        const char* name;
        std::string content;  // of the file, "" for none
        Arguments arguments;  // after --config FILE when there is a file
        std::string message;
    } cases[] = {
        {"duplicate in file", "[Controllers]\na=/dev/ttyS0\nA=/dev/ttyS1\n", {}, file + ":3: controller \"A\" is named twice"},
        {"duplicate across", "[Controllers]\na=/dev/ttyS0\n", {"--controller", "a=/dev/ttyS1"},
         "--controller a=/dev/ttyS1: controller \"a\" is named twice"},
        {"plus", "[Controllers]\nm+1=/dev/ttyS0\n", {}, file + ":2: controller name \"m+1\" may not hold '/', '+' or '#'"},
        {"hash", "", {"--controller", "m#=/dev/ttyS0"}, "--controller m#=/dev/ttyS0: controller name \"m#\" may not hold '/', '+' or '#'"},
        {"slash", "", {"--controller", "a/b=/dev/ttyS0"}, "--controller a/b=/dev/ttyS0: controller name \"a/b\" may not hold '/', '+' or '#'"},
        {"empty name", "[Controllers]\n\n=/dev/ttyS0\n", {}, file + ":3: a controller needs a name"},
        {"relative path", "[Controllers]\na=ttyS0\n", {}, file + ":2: \"ttyS0\" is neither a device path nor rfc2217://host:port"},
        {"empty address", "", {"--controller", "a="}, "--controller a=: \"\" is neither a device path nor rfc2217://host:port"},
        {"bad network address", "[Controllers]\na=rfc2217://host\n", {}, file + ":2: \"rfc2217://host\" is neither a device path nor rfc2217://host:port"},
        {"no equals", "", {"--controller", "a"}, "--controller a: expected NAME=ADDRESS"},
        {"baud out of table", "[Controllers]\na=/dev/ttyS0\n[a]\nBaud=7\n", {}, file + ":4: Baud must be a whole number from 0 to 6"},
        {"poll not a number", "[Controllers]\na=/dev/ttyS0\n[a]\nPollInterval=fast\n", {}, file + ":4: PollInterval must be a whole number from 10 to 60000"},
        {"poll in hex", "[Controllers]\na=/dev/ttyS0\n[a]\nPollInterval=0x20\n", {}, file + ":4: PollInterval must be a whole number from 10 to 60000"},
        {"baud in dollar hex", "[Controllers]\na=/dev/ttyS0\n[a]\nBaud=$3\n", {}, file + ":4: Baud must be a whole number from 0 to 6"},
        {"baud with a plus", "[Controllers]\na=/dev/ttyS0\n[a]\nBaud=+3\n", {}, file + ":4: Baud must be a whole number from 0 to 6"},
        {"poll past 32 bits", "[Controllers]\na=/dev/ttyS0\n[a]\nPollInterval=4294967306\n", {}, file + ":4: PollInterval must be a whole number from 10 to 60000"},
        {"poll with a blank inside", "[Controllers]\na=/dev/ttyS0\n[a]\nPollInterval=1 65\n", {}, file + ":4: PollInterval must be a whole number from 10 to 60000"},
        {"publish interval too long", "[Controllers]\na=/dev/ttyS0\n[a]\nPublishInterval=60001\n", {},
         file + ":4: PublishInterval must be a whole number from 0 to 60000"},
        {"publish interval for all in hex", "[Controllers]\na=/dev/ttyS0\n[Service]\nPublishInterval=0x10\n", {},
         file + ":4: bad value '0x10' for PublishInterval: expected a whole number of milliseconds from 0 to 60000"},
        {"publish interval for all twice", "[Controllers]\na=/dev/ttyS0\n[Service]\nPublishInterval=1\npublishinterval=2\n", {},
         file + ":5: publishinterval is set twice in [Service]"},
        {"unknown service key", "[Controllers]\na=/dev/ttyS0\n[Service]\nPollInterval=100\n", {},
         file + ":4: unknown setting PollInterval in [Service] (Profile, History, HomeAssistantPrefix, MTConnectBind, MTConnectClients, PublishInterval, AcceptCommands)"},
        {"publish interval option negative", "", {"--controller", "a=/dev/ttyS0", "--publish-interval", "-1"},
         "bad value '-1' for option '--publish-interval': expected a whole number of milliseconds from 0 to 60000"},
        {"keepalive in hex", "", {"--controller", "a=/dev/ttyS0", "--keepalive", "0x3C"},
         "bad value '0x3C' for option '--keepalive': expected a whole number of seconds from 5 to 65535"},
        {"MTConnect port in hex", "[Controllers]\na=/dev/ttyS0\n[MTConnect]\na=0x1F90\n", {},
         file + ":4: MTConnect port \"0x1F90\" must be a whole number from 1 to 65535"},
        {"unknown key", "[Controllers]\na=/dev/ttyS0\n[a]\nSpeed=1\n", {}, file + ":4: unknown setting Speed (Baud, Parity, DataBits, StopBits, PollInterval, PublishInterval)"},
        {"key twice", "[Controllers]\na=/dev/ttyS0\n[a]\nBaud=1\n[A]\nbaud=2\n", {}, file + ":6: baud is set twice for a"},
        {"stray section", "[Controllers]\na=/dev/ttyS0\n[b]\nBaud=1\n", {}, file + ":4: section [b] names no controller"},
        {"no controllers", "", {"--broker", "h:1"}, "command line: no controllers: give --config FILE or --controller NAME=ADDRESS"},
        {"only comments", "; nothing yet\n", {}, file + ": no controllers: give --config FILE or --controller NAME=ADDRESS"},
        {"broker without port", "", {"--controller", "a=/dev/ttyS0", "--broker", "host"}, "bad value 'host' for option '--broker': no port"},
        {"broker port zero", "", {"--controller", "a=/dev/ttyS0", "--broker", "host:0"},
         "bad value 'host:0' for option '--broker': port 0 out of range 1 to 65535"},
        {"prefix wildcard", "", {"--controller", "a=/dev/ttyS0", "--topic-prefix", "shop/+"},
         "bad value 'shop/+' for option '--topic-prefix': a prefix is one or more topic levels, without '+', '#' or an outer '/'"},
        {"discovery prefix wildcard", "", {"--controller", "a=/dev/ttyS0", "--homeassistant-prefix", "home#"},
         "bad value 'home#' for option '--homeassistant-prefix': a prefix is one or more topic levels, without '+', '#' or an outer '/'"},
        {"discovery prefix of the broker", "", {"--controller", "a=/dev/ttyS0", "--homeassistant-prefix", "$SYS"},
         "bad value '$SYS' for option '--homeassistant-prefix': a prefix may not start with '$': such topics are the broker's own"},
        {"discovery prefix without value", "", {"--controller", "a=/dev/ttyS0", "--homeassistant-prefix"},
         "option '--homeassistant-prefix' needs a value: --homeassistant-prefix PREFIX"},
        {"unknown option", "", {"--controllers", "3"}, "unknown option '--controllers'"},
        {"missing value", "", {"--controller"}, "option '--controller' needs a value: --controller NAME=ADDRESS"},
        {"joined value", "", {"--broker=host:1883"}, "option '--broker' takes its value as the next argument: --broker host:1883"},
        {"stray argument", "", {"--controller", "a=/dev/ttyS0", "broker:1883"}, "unexpected argument 'broker:1883'"},
        {"profile of no controller", "[Controllers]\na=/dev/ttyS0\n[Profiles]\nb=lathe.ini\n", {},
         file + ":4: [Profiles] b names no controller"},
        {"profile of a command-line controller", "[Profiles]\nb=lathe.ini\n", {"--controller", "b=/dev/ttyS0"},
         file + ":2: [Profiles] b names no controller"},
        {"profile twice", "[Controllers]\na=/dev/ttyS0\n[Profiles]\na=lathe.ini\nA=mill.ini\n", {},
         file + ":5: the profile of a is set twice"},
        {"profile without file", "[Controllers]\na=/dev/ttyS0\n[Profiles]\na=\n", {}, file + ":4: the profile of a names no file"},
        {"empty profile option", "", {"--controller", "a=/dev/ttyS0", "--profile", ""},
         "bad value '' for option '--profile': a file name may not be empty"},
        {"empty history option", "", {"--controller", "a=/dev/ttyS0", "--history", ""},
         "bad value '' for option '--history': a file name may not be empty"},
        {"history without value", "", {"--controller", "a=/dev/ttyS0", "--history"},
         "option '--history' needs a value: --history FILE"},
    };
    for (const auto& c : cases) {
        Arguments arguments = c.arguments;
        // Empty content means that no --config is passed at all, so a row cannot stand for an
        // empty file; the one with nothing but a comment comes closest. A link.conf left by an
        // earlier row stays in the folder but is not named.
        if (!c.content.empty()) {
            folder.writeFile("link.conf", c.content);
            // Inserted in front, so the row's own arguments stay last as written. Appended behind
            // an option that lacks its value, --config would be taken for that value.
            arguments.insert(arguments.begin(), {"--config", file});
        }
        // MessageOf gives an optional, empty when nothing was thrown. Input that is wrongly
        // accepted therefore fails the comparison like a wrong text does.
        EXPECT_EQ(MessageOf<EServiceConfig>([&] { ParseServiceCommand(arguments); }), c.message) << c.name;
    }
}

// Every name and prefix ends up in a topic, so MQTT's topic rules hold at start: a name the broker
// client would refuse must stop the service there, not silence its controller later.
// The line's lists are the port configuration's: a controller may pick the last choice of each
// and nothing past it.
TEST(ServiceConfig, TheLineSettingsRangeOverThePortConfigurationsLists)
{
    TempFolder folder;
    const std::string file = folder.file("link.conf");
    // The bounds come from the list the program itself uses, so a choice added there moves the
    // tested limit along with it. With Choices 7, index 6 must be taken and index 7 refused with
    // "from 0 to 6".
    for (const ListedLineSetting& setting : ListedLineSettings) {
        const std::string name(setting.Name);
        SCOPED_TRACE(name);
        const auto read = [&](std::int32_t index) {
            folder.writeFile("link.conf", "[Controllers]\na=/dev/ttyS0\n[a]\n" + name + "=" + std::to_string(index) + "\n");
            return ParseServiceCommand({"--config", file});
        };
        // Index is a pointer to a member of LineSettings, so one check serves all the settings:
        // the value is read back from the very field this setting is meant to fill. The command is
        // a temporary that lives until the comparison is done.
        EXPECT_EQ(read(setting.Choices - 1).Config.Controllers.at(0).Line.*setting.Index, setting.Choices - 1);
        // The first index past the end. Taken by mistake, it would later be used to look beyond
        // the list.
        EXPECT_EQ(MessageOf<EServiceConfig>([&] { read(setting.Choices); }),
                  file + ":4: " + name + " must be a whole number from 0 to " + std::to_string(setting.Choices - 1));
    }
}

TEST(ServiceConfig, NamesAndPrefixesFollowTheTopicRules)
{
    // An MQTT string holds up to 65535 bytes. The checks keep 64 of them back, and "cnc-timer/"
    // takes 10, which leaves 65535 - 64 - 10 = 65461 for the name. The room for a name thus
    // shrinks as the prefix grows.
    const std::string longestName(65535 - 64 - std::string("cnc-timer/").size(), 'n');
    // Positions count bytes from 1 and point at the first byte of the character that is refused:
    // in a/ followed by a bad byte that is byte 3. The longest prefix leaves room for a slash and
    // a name of one byte, 65535 - 64 - 2 = 65469, so the row with 65470 is one too long. One
    // literal is split before its 1 because a hex escape would otherwise swallow that digit.
    const struct {
        std::string name;
        std::string prefix;
        std::string refusal;  // "" when taken
    } cases[] = {
        {"Mill-1", "cnc-timer", ""},
        {"\xe8\xbd\xa6\xe5\xba\x8a", "plant/\xe8\xbd\xa6\xe9\x97\xb4", ""},
        {"m$", "a$/b", ""},
        {longestName, "cnc-timer", ""},
        {longestName + "n", "cnc-timer", "controller name of 65462 bytes; a topic holds it up to 65461"},
        {"\xb3\xb5\xb4\xb2", "cnc-timer", "controller name is not UTF-8 (byte 1)"},
        {"m\xc0\xaf", "cnc-timer", "controller name is not UTF-8 (byte 2)"},
        {"m\xed\xa0\x80", "cnc-timer", "controller name is not UTF-8 (byte 2)"},
        {"m\xe8\xbd", "cnc-timer", "controller name is not UTF-8 (byte 2)"},
        {"m\t1", "cnc-timer", "controller name holds a control character (byte 2)"},
        {"m\x7f", "cnc-timer", "controller name holds a control character (byte 2)"},
        {"\x01m", "cnc-timer", "controller name holds a control character (byte 1)"},
        {"m\xc2\x85", "cnc-timer", "controller name holds a control character (byte 2)"},
        {"m\xe2\x80\xa8" "1", "cnc-timer", "controller name holds a line separator U+2028 (byte 2)"},
        {"m\xe2\x80\xa9", "cnc-timer", "controller name holds a paragraph separator U+2029 (byte 2)"},
        {"\xef\xbb\xbfm", "cnc-timer", "controller name holds a byte order mark U+FEFF (byte 1)"},
        {"m\xe2\x80\xa7", "cnc-timer", ""},  // U+2027, a hyphenation point: a name may hold it
        {"$SYS", "cnc-timer", "controller name \"$SYS\" may not start with '$'"},
        {"m", "$SYS/x", "a prefix may not start with '$': such topics are the broker's own"},
        {"m", "a//b", "a prefix may not hold an empty level"},
        {"m", "a/\x01", "the prefix holds a control character (byte 3)"},
        {"m", "a/\xff", "the prefix is not UTF-8 (byte 3)"},
        {"m", std::string(65535 - 64 - 1, 'p'), "a prefix may hold up to 65469 bytes"},
    };
    for (const auto& c : cases) {
        // Name and prefix go in together since the limit on the name depends on the prefix. The
        // rows that test a prefix use the short name m, so that the name cannot be the reason.
        const Arguments arguments{"--controller", c.name + "=/dev/ttyS0", "--topic-prefix", c.prefix};
        // Kept in a variable because the three branches below compare it with different things;
        // nullopt means that the pair was accepted.
        const auto refusal = MessageOf<EServiceConfig>([&] { ParseServiceCommand(arguments); });
        // Failures print at most 12 bytes of the name; without this, the rows of 65461 bytes and
        // more would flood the output.
        const std::string shortName = c.name.substr(0, 12);
        if (c.refusal.empty())
            EXPECT_EQ(refusal, std::nullopt) << shortName;
        else if (c.refusal.starts_with("controller name"))
            EXPECT_EQ(refusal, "--controller " + c.name + "=/dev/ttyS0: " + c.refusal) << shortName;
        else
            EXPECT_EQ(refusal, "bad value '" + c.prefix + "' for option '--topic-prefix': " + c.refusal) << shortName;
    }
}

// The README's promise: a line the service cannot use stops it, naming the line.
TEST(ServiceConfig, RefusesEveryLineItCannotUseAndEveryNul)
{
    TempFolder folder;
    const std::string file = folder.file("link.conf");
    using namespace std::string_literals;
    // The literals holding a NUL carry the s suffix, which keeps their full length; built from a
    // plain literal, the string would end at the NUL and the row would test a shorter, valid file.
    // The long address is 5 + 2043 = 2048 characters, one more than a value may have.
    const struct {
        const char* name;
        std::string content;
        std::string refusal;
    } cases[] = {
        {"no equals", "[Controllers]\na=/dev/ttyS0\nmill /dev/ttyS1\n", file + ":3: 'mill /dev/ttyS1' is neither a [Section] nor a KEY=VALUE line"},
        {"unclosed section", "[Controllers\na=/dev/ttyS0\n", file + ":1: '[Controllers' is neither a [Section] nor a KEY=VALUE line"},
        {"key before any section", "a=/dev/ttyS0\n[Controllers]\nb=/dev/ttyS1\n", file + ":1: cannot use a key before any [Section]"},
        {"address too long", "[Controllers]\na=/dev/" + std::string(2043, 'x') + "\n",
         file + ":2: cannot use a value longer than 2047 characters"},
        {"NUL in a name", "[Controllers]\na=/dev/ttyS0\nb\0x=/dev/ttyS1\n"s, file + ":3: a NUL byte in the line"},
        {"NUL in an address", "[Controllers]\na=/dev/ttyS0\0junk\n"s, file + ":2: a NUL byte in the line"},
        {"NUL in a value", "[Controllers]\na=/dev/ttyS0\n[a]\nBaud=1\0\n"s, file + ":4: a NUL byte in the line"},
    };
    for (const auto& c : cases) {
        folder.writeFile("link.conf", c.content);
        EXPECT_EQ(MessageOf<EServiceConfig>([&] { ParseServiceCommand({"--config", file}); }), c.refusal) << c.name;
    }
    // The counterpart of the refused address: 5 + 2042 = 2047 characters is the longest value
    // taken. The comment and the empty line show that refusing unusable lines does not reach those
    // two.
    folder.writeFile("link.conf", "[Controllers]\n; a comment\n\na=/dev/" + std::string(2042, 'x') + "\n");
    EXPECT_EQ(ParseServiceCommand({"--config", file}).Config.Controllers.size(), 1u) << "a full-length address";
    // A NUL is refused in arguments too, where there is no line to name; the message counts the
    // arguments from 1 instead. Without the check the address could be cut at the NUL when handed
    // on as a C string, and /dev/ttyS0 opened in its place.
    EXPECT_EQ(MessageOf<EServiceConfig>([] { ParseServiceCommand({"--controller", "a=/dev/ttyS0\0junk"s}); }),
              "command line: a NUL byte in argument 2");
}

// Keeps the packaged sample in step with the parser: its commented examples are switched on as a
// user would do it, and the result must parse and give the values below. Changing the sample can
// fail this test without any change to the code.
TEST(ServiceConfig, TheShippedSampleReadsOnceItsExamplesAreTakenIn)
{
    std::ifstream sample(SOURCE_DATA_FOLDER "/../packaging/link.conf");
    // Stops at once when the sample is not found. Otherwise the loop would read nothing and the
    // failure would look like a parser that finds no controllers.
    ASSERT_TRUE(sample) << "packaging/link.conf";
    std::string content, line;
    // An example is a semicolon directly followed by a section or a key with its '='. So ;Baud=3
    // is switched on, while "; Baud=3" with a blank stays a remark; the sample's prose has to keep
    // that blank.
    const std::regex example(R"(^;(\[[\w-]+\]|[\w-]+=.*)$)");
    // getline drops the line end, so one is put back for each line. Taking off the first character
    // removes the semicolon alone, and the number of lines stays the same as in the sample.
    while (std::getline(sample, line))
        content += (std::regex_match(line, example) ? line.substr(1) : line) + "\n";
    TempFolder folder;
    folder.writeFile("link.conf", content);
    const ServiceConfig config = ParseServiceCommand({"--config", folder.file("link.conf")}).Config;
    ASSERT_EQ(config.Controllers.size(), 3u);
    EXPECT_EQ(config.Controllers[2].Name, "Lathe");
    // Whatever line settings the sample shows for Lathe must add up to the program's defaults, so
    // that switching the examples on does not change how the port is opened.
    EXPECT_EQ(config.Controllers[2].Line, LineSettings{});
    EXPECT_EQ(config.Controllers[2].PollInterval, std::chrono::milliseconds(165));
    EXPECT_EQ(config.Controllers[2].MTConnectPort, 7878);
    EXPECT_EQ(config.Broker.ClientId, "cnc-timer-link-line-7");
    // Named, so that the file run by hand beside the unit meets the unit's lock.
    EXPECT_EQ(config.HistoryFile, "/var/lib/cnc-timer/history.db");
}

// Without --config or --controller the system's configuration is read, when it is there.
TEST(ServiceConfig, ReadsTheDefaultConfigurationWhenTheCommandLineNamesNone)
{
    TempFolder folder;
    folder.writeFile("link.conf", "[Controllers]\nlathe=/dev/ttyS0\n");
    // Reduces a configuration to its controllers' names, which is enough here to tell which source
    // was read.
    const auto names = [](const ServiceConfig& config) {
        std::vector<std::string> found;
        for (const ControllerSettings& controller : config.Controllers)
            found.push_back(controller.Name);
        return found;
    };
    // The second parameter is the path of the default configuration, passed in here so that the
    // test does not touch the system's own. A lone --broker does not count as naming controllers,
    // so the file is still read.
    EXPECT_EQ(names(ParseServiceCommand({"--broker", "h:1"}, folder.file("link.conf")).Config), std::vector<std::string>{"lathe"});
    // One --controller is enough to leave the default file out altogether: lathe must not appear
    // beside mill. With --config the two are added together instead.
    EXPECT_EQ(names(ParseServiceCommand({"--controller", "mill=/dev/ttyS1"}, folder.file("link.conf")).Config),
              std::vector<std::string>{"mill"});
    // A default file that is missing is no error in itself, unlike one named by --config. The run
    // fails one step later, because nothing has named a controller.
    EXPECT_EQ(MessageOf<EServiceConfig>([&] { ParseServiceCommand({}, folder.file("none.conf")); }),
              "command line: no controllers: give --config FILE or --controller NAME=ADDRESS");
}

// A controller's own section wins over --publish-interval, which wins over [Service].
TEST(ServiceConfig, ThePublishIntervalOfEachControllerOfEveryControllerAndItsDefault)
{
    TempFolder folder;
    // b sets 0 in its own section, which must count as a set value and not as "not given", or b
    // would fall back to the 500 of [Service].
    folder.writeFile("link.conf", "[Controllers]\na=/dev/ttyS0\nb=/dev/ttyS1\n[Service]\nPublishInterval=500\n"
                                  "[b]\nPublishInterval=0\n");
    const auto intervals = [](const ServiceConfig& config) {
        std::vector<long> ms;
        for (const ControllerSettings& controller : config.Controllers)
            ms.push_back(static_cast<long>(controller.PublishInterval.count()));
        return ms;
    };
    // c is known from the command line alone and still gets the interval of [Service], as that
    // applies to all controllers and not just to those of the file.
    const Arguments file{"--config", folder.file("link.conf"), "--controller", "c=/dev/ttyS2"};
    // The extra parentheses keep the commas inside the braces from being read as separators
    // between the macro's arguments.
    EXPECT_EQ(intervals(ParseServiceCommand(file).Config), (std::vector<long>{500, 0, 500}));
    Arguments option = file;
    option.insert(option.end(), {"--publish-interval", "2000"});
    // The option replaces the 500 for a and c, while b keeps the 0 of its own section.
    EXPECT_EQ(intervals(ParseServiceCommand(option).Config), (std::vector<long>{2000, 0, 2000}));
    // With neither section nor option the interval is 1000 ms.
    EXPECT_EQ(intervals(ParseServiceCommand({"--controller", "d=/dev/ttyS3"}).Config), (std::vector<long>{1000}));
}

// The reason is the operating system's own text for the error, so the user can tell a mistyped
// path from one that leads to something else.
TEST(ServiceConfig, RefusesAFileItCannotReadSayingWhy)
{
    TempFolder folder;
    const std::string missing = folder.file("missing.conf");
    EXPECT_EQ(MessageOf<EServiceConfig>([&] { ParseServiceCommand({"--config", missing}); }),
              missing + ": cannot read the file: No such file or directory");
    // On Linux a folder can be opened for reading and fails at the first read. Checking the
    // opening alone would take it for an empty file and complain about missing controllers
    // instead.
    EXPECT_EQ(MessageOf<EServiceConfig>([&] { ParseServiceCommand({"--config", folder.path()}); }),
              folder.path() + ": cannot read the file: Is a directory");
}

// [Service] sets what --profile, --history, --homeassistant-prefix and --mtconnect-bind do, its
// files from the configuration's folder; the command line wins, and a bad value of the file is
// refused all the same.
TEST(ServiceConfig, TheServiceSectionAndItsOptionsTheCommandLineWinning)
{
    TempFolder folder;
    const std::string file = folder.file("link.conf");
    // The keys come in mixed case, profile beside History, to show that case does not matter here
    // either. This text is the full set for the first half; the refusals further down write
    // shorter files.
    const std::string service = "[Controllers]\na=/dev/ttyS0\n[Service]\nprofile=lathe.ini\nHistory=/var/lib/h.db\n"
                                "HomeAssistantPrefix=ha\nMTConnectBind=::\nAcceptCommands=true\n"
                                "[Alerts]\nWebhook=https://hooks.shop.example/cnc?key=1\n";
    folder.writeFile("link.conf", service);
    const ServiceConfig fromFile = ParseServiceCommand({"--config", file}).Config;
    // The relative profile is looked up beside the configuration, so the result does not depend on
    // the folder the service is started in. The same setting from --profile stays relative, as the
    // second half shows.
    EXPECT_EQ(fromFile.Controllers.at(0).ProfileFile, folder.file("lathe.ini"));
    EXPECT_EQ(fromFile.HistoryFile, "/var/lib/h.db");
    EXPECT_EQ(fromFile.HomeAssistantPrefix, "ha");
    EXPECT_EQ(fromFile.MTConnectBind, "::");
    EXPECT_TRUE(fromFile.AcceptCommands);
    // The URL has an '=' of its own in key=1. The line must be split at its first '=', or the
    // address would lose its query.
    EXPECT_EQ(fromFile.AlertWebhook, "https://hooks.shop.example/cnc?key=1");
    EXPECT_FALSE(ParseServiceCommand({"--controller", "a=/dev/ttyS0"}).Config.AcceptCommands) << "off by default";

    // Every setting read above is given again with another value. --accept-commands takes a value
    // for this reason: a bare switch could not turn off what the file turns on.
    const ServiceConfig overridden =
        ParseServiceCommand({"--config", file, "--profile", "mill.ini", "--history", "h2.db", "--homeassistant-prefix",
                             "home", "--mtconnect-bind", "0.0.0.0", "--accept-commands", "false", "--webhook",
                             "http://127.0.0.1:8080/alert"})
            .Config;
    EXPECT_EQ(overridden.Controllers.at(0).ProfileFile, "mill.ini");
    EXPECT_EQ(overridden.HistoryFile, "h2.db");
    EXPECT_EQ(overridden.HomeAssistantPrefix, "home");
    EXPECT_EQ(overridden.MTConnectBind, "0.0.0.0");
    EXPECT_FALSE(overridden.AcceptCommands);
    EXPECT_EQ(overridden.AlertWebhook, "http://127.0.0.1:8080/alert");

    const struct {
        std::string lines;
        std::string refusal;
    } cases[] = {
        {"[Service]\nMTConnectBind=localhost\n",
         ":4: bad value 'localhost' for MTConnectBind: expected a numeric IPv4 or IPv6 address"},
        {"[Service]\nHistory=\n", ":4: bad value '' for History: a file name may not be empty"},
        {"[Service]\nProfile=a.ini\nPROFILE=b.ini\n", ":5: PROFILE is set twice in [Service]"},
        {"[Service]\nAcceptCommands=yes\n", ":4: bad value 'yes' for AcceptCommands: expected true or false"},
        {"[Alerts]\nWebhook=ftp://x/\n", ":4: bad value 'ftp://x/' for Webhook: expected an http:// or https:// URL"},
        {"[Alerts]\nWebhook=https:///x\n", ":4: bad value 'https:///x' for Webhook: the URL names no host"},
        {"[Alerts]\nWebhook=http://a b/\n", ":4: bad value 'http://a b/' for Webhook: a space or control character in the URL"},
        {"[Alerts]\nUrl=http://a/\n", ":4: unknown setting Url in [Alerts] (Webhook)"},
        {"[Service]\nTopicPrefix=x\n",
         ":4: unknown setting TopicPrefix in [Service] (Profile, History, HomeAssistantPrefix, MTConnectBind, MTConnectClients, PublishInterval, AcceptCommands)"},
    };
    for (const auto& c : cases) {
        folder.writeFile("link.conf", "[Controllers]\na=/dev/ttyS0\n" + c.lines);
        // --mtconnect-bind is passed with a good value in every case. The row with
        // MTConnectBind=localhost must still be refused: a value of the file is judged when it is
        // read, not after the command line has replaced it.
        EXPECT_EQ(MessageOf<EServiceConfig>([&] { ParseServiceCommand({"--config", file, "--mtconnect-bind", "::1"}); }),
                  file + c.refusal);
    }
}

// Adapters from [MTConnect] and --mtconnect, for controllers of the file or of the command line;
// each bad port, name or address is refused naming where it was given.
TEST(ServiceConfig, MTConnectPortsAndBindAddress)
{
    TempFolder folder;
    const std::string file = folder.file("link.conf");
    const std::string controllers = "[Controllers]\nmill=/dev/ttyS0\nlathe=/dev/ttyS1\n";
    // Port 0 in a result means that the controller has no adapter, which is why 0 is refused as
    // input. 65535 is taken and 65536 is not. When two controllers share a port, the one without a
    // device name is reported, wherever it was given: mill in the file in one row, saw on the
    // command line in the other.
    const struct {
        std::string section;  // after the controllers of the file
        Arguments arguments;  // after --config FILE --controller saw=/dev/ttyS2
        std::vector<std::uint16_t> ports;  // of mill, lathe, saw; empty when refused
        std::string bind;
        std::string message;
    } cases[] = {
        {"", {}, {0, 0, 0}, "127.0.0.1", ""},
        {"[MTConnect]\nMILL=7878\n", {"--mtconnect", "saw=7879", "--mtconnect-bind", "0.0.0.0"}, {7878, 0, 7879}, "0.0.0.0", ""},
        {"", {"--mtconnect", "lathe=65535", "--mtconnect-bind", "::"}, {0, 65535, 0}, "::", ""},
        {"[MTConnect]\ndrill=7878\n", {}, {}, "", file + ":5: [MTConnect] drill names no controller"},
        {"", {"--mtconnect", "drill=7878"}, {}, "", "--mtconnect drill=7878: [MTConnect] drill names no controller"},
        {"[MTConnect]\nmill=0\n", {}, {}, "", file + ":5: MTConnect port \"0\" must be a whole number from 1 to 65535"},
        {"[MTConnect]\nmill=65536\n", {}, {}, "", file + ":5: MTConnect port \"65536\" must be a whole number from 1 to 65535"},
        {"", {"--mtconnect", "mill=http"}, {}, "", "--mtconnect mill=http: MTConnect port \"http\" must be a whole number from 1 to 65535"},
        {"[MTConnect]\nmill=7878\nlathe=7878\n", {}, {}, "", file + ":5: MTConnect port 7878 is shared with lathe: each controller on it needs its device name (NAME=PORT,DEVICE)"},
        {"[MTConnect]\nmill=7878,Mill\n", {"--mtconnect", "saw=7878"}, {}, "", "--mtconnect saw=7878: MTConnect port 7878 is shared with mill: each controller on it needs its device name (NAME=PORT,DEVICE)"},
        {"[MTConnect]\nmill=7878\n", {"--mtconnect", "MILL=7879"}, {}, "", "--mtconnect MILL=7879: the MTConnect port of mill is set twice"},
        {"", {"--mtconnect", "mill"}, {}, "", "--mtconnect mill: expected NAME=PORT"},
        {"", {"--mtconnect-bind", "localhost"}, {}, "",
         "bad value 'localhost' for option '--mtconnect-bind': expected a numeric IPv4 or IPv6 address"},
        {"", {"--mtconnect-bind", "10.0.0.256"}, {}, "",
         "bad value '10.0.0.256' for option '--mtconnect-bind': expected a numeric IPv4 or IPv6 address"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.section + testing::PrintToString(c.arguments));
        folder.writeFile("link.conf", controllers + c.section);
        // saw is present in all cases, so an adapter can be given to a controller the file does
        // not know. It comes last in the list of ports.
        Arguments arguments{"--config", file, "--controller", "saw=/dev/ttyS2"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        // An empty list of ports marks a refused row; an accepted one lists all three controllers,
        // with 0 for those without an adapter. Forgetting the ports in a new accepted row would
        // make it look for a refusal.
        if (c.ports.empty()) {
            EXPECT_EQ(MessageOf<EServiceConfig>([&] { ParseServiceCommand(arguments); }), c.message);
            continue;
        }
        const ServiceConfig config = ParseServiceCommand(arguments).Config;
        std::vector<std::uint16_t> ports;
        for (const ControllerSettings& controller : config.Controllers)
            ports.push_back(controller.MTConnectPort);
        EXPECT_EQ(ports, c.ports);
        EXPECT_EQ(config.MTConnectBind, c.bind);
    }
}

// Device names and uuids of the adapters, controllers sharing a port as a cell, and the clients a
// port takes from [Service] or its option, the option winning.
TEST(ServiceConfig, MTConnectDevicesSharedPortsAndClients)
{
    TempFolder folder;
    const std::string file = folder.file("link.conf");
    const std::string controllers = "[Controllers]\nmill=/dev/ttyS0\nlathe=/dev/ttyS1\n";
    // "0  " is a controller without an adapter: port 0, then an empty device and an empty uuid
    // behind their blanks, so these trailing blanks matter. Blanks around the commas in the file
    // are dropped. Sharing port 7880 works with different device names, but a repeated name or a
    // uuid there is refused, since both would leave a client unable to tell whose data it is.
    const struct {
        std::string sections;
        Arguments arguments;  // after --config FILE
        std::vector<std::string> adapters;  // "PORT DEVICE UUID" of mill and lathe; empty when refused
        std::size_t clients;
        std::string message;
    } cases[] = {
        {"[MTConnect]\nmill = 7878 , Mill , urn:uuid:1\n", {}, {"7878 Mill urn:uuid:1", "0  "}, 4, ""},
        {"[MTConnect]\nmill=7880,Mill\nlathe=7880,Lathe\n[Service]\nMTConnectClients=8\n", {}, {"7880 Mill ", "7880 Lathe "}, 8, ""},
        {"[Service]\nmtconnectclients=8\n", {"--mtconnect-clients", "2", "--mtconnect", "lathe=7878,Lathe"}, {"0  ", "7878 Lathe "}, 2, ""},
        {"[MTConnect]\nmill=7880,Cell\nlathe=7880,Cell\n", {}, {}, 0, file + ":6: MTConnect device Cell on port 7880 is already mill's"},
        {"[MTConnect]\nmill=7880,Mill,u1\nlathe=7880,Lathe\n", {}, {}, 0, file + ":5: MTConnect port 7880 is shared with lathe: a uuid is told only on a port of one controller"},
        {"[MTConnect]\nmill=7878,Lathe:1\n", {}, {}, 0, file + ":5: MTConnect device name \"Lathe:1\" may not hold spaces or any of |\",\\:"},
        {"[MTConnect]\nmill=7878,Big mill\n", {}, {}, 0, file + ":5: MTConnect device name \"Big mill\" may not hold spaces or any of |\",\\:"},
        {"[MTConnect]\nmill=7878,,u1\n", {}, {}, 0, file + ":5: an empty MTConnect device name"},
        {"[MTConnect]\nmill=7878,Mill,u1,x\n", {}, {}, 0, file + ":5: expected PORT[,DEVICE[,UUID]] for an MTConnect adapter"},
        {"[Service]\nMTConnectClients=0\n", {}, {}, 0, file + ":5: bad value '0' for MTConnectClients: expected a whole number from 1 to 64"},
        {"[Service]\nClients=3\n", {}, {}, 0, file + ":5: unknown setting Clients in [Service] (Profile, History, HomeAssistantPrefix, MTConnectBind, MTConnectClients, PublishInterval, AcceptCommands)"},
        {"", {"--mtconnect-clients", "65"}, {}, 0, "bad value '65' for option '--mtconnect-clients': expected a whole number from 1 to 64"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sections + testing::PrintToString(c.arguments));
        folder.writeFile("link.conf", controllers + c.sections);
        Arguments arguments{"--config", file};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        // Empty adapters mark a refused row, and its 0 clients are not compared. In the accepted
        // rows 4 is the default, 8 comes from [Service], and 2 from the option although the file
        // says 8.
        if (c.adapters.empty()) {
            EXPECT_EQ(MessageOf<EServiceConfig>([&] { ParseServiceCommand(arguments); }), c.message);
            continue;
        }
        const ServiceConfig config = ParseServiceCommand(arguments).Config;
        std::vector<std::string> adapters;
        // Port, device and uuid are joined into one text per controller, so that one comparison
        // covers all three and a failure shows them together.
        for (const ControllerSettings& controller : config.Controllers)
            adapters.push_back(std::to_string(controller.MTConnectPort) + " " + controller.MTConnectDevice + " " +
                               controller.MTConnectUuid);
        EXPECT_EQ(adapters, c.adapters);
        EXPECT_EQ(config.MTConnectClients, c.clients);
    }
}

// [Broker] as integrators write it, each setting overridden on the command line, and the
// password read from its file, never from an argument.
TEST(ServiceConfig, TheBrokerSectionAndItsOptionsTheCommandLineWinning)
{
    TempFolder folder;
    // The files have to exist because the parser refuses one it cannot read. Their content is no
    // certificate or key and is accepted all the same, so a broken one does not show up at this
    // stage.
    for (const char* file : {"ca.pem", "client.pem", "client.key"})
        folder.writeFile(file, "-----\n");
    // The password is the first line without its line end, be it \n or \r\n, while the blank
    // inside it belongs to it; the second line must be ignored. The mode 0600 set next is needed,
    // because a password file that group or others may read is refused.
    folder.writeFile("password", "s3cret line\r\nnot this\n");
    ::chmod(folder.file("password").c_str(), 0600);
    folder.writeFile("link.conf", "[Controllers]\na=/dev/ttyS0\n"
                                  "[Broker]\nAddress=mqtts://broker.shop\nCaFile=" + folder.file("ca.pem") +
                                      "\nCertFile=" + folder.file("client.pem") + "\nKeyFile=" + folder.file("client.key") +
                                      "\nuser=cnc\nPasswordFile=" + folder.file("password") +
                                      "\nClientId=line-7\nKeepalive=60\nTopicPrefix=plant/cnc\n");
    // Built up from the defaults and compared as a whole, so a setting of the file that landed in
    // the wrong field would be noticed. The address names no port, hence 8883 from the mqtts
    // scheme.
    BrokerSettings fromFile;
    fromFile.Host = "broker.shop";
    fromFile.Port = 8883;
    fromFile.Tls = true;
    fromFile.CaFile = folder.file("ca.pem");
    fromFile.CertFile = folder.file("client.pem");
    fromFile.KeyFile = folder.file("client.key");
    fromFile.User = "cnc";
    fromFile.Password = "s3cret line";
    fromFile.ClientId = "line-7";
    fromFile.Keepalive = std::chrono::seconds(60);
    const Arguments file{"--config", folder.file("link.conf")};
    const ServiceConfig read = ParseServiceCommand(file).Config;
    EXPECT_EQ(read.Broker, fromFile);
    EXPECT_EQ(read.TopicPrefix, "plant/cnc");

    // Only some of the settings are given again. The password and the certificate files are not,
    // and must survive from the file; the address stays mqtts, as the CaFile kept from the file
    // would otherwise be refused. A keepalive of 5 is the lowest allowed.
    Arguments overridden = file;
    overridden.insert(overridden.end(), {"--broker", "mqtts://10.0.0.9:9883", "--broker-user", "line",
                                         "--client-id", "\xe8\xbd\xa6\xe5\xba\x8a-1", "--keepalive", "5",
                                         "--topic-prefix", "shop"});
    // Starts as a copy of what the file gives, so the fields not changed below state that they are
    // kept.
    BrokerSettings fromCommandLine = fromFile;
    fromCommandLine.Host = "10.0.0.9";
    fromCommandLine.Port = 9883;
    fromCommandLine.User = "line";
    fromCommandLine.ClientId = "\xe8\xbd\xa6\xe5\xba\x8a-1";
    fromCommandLine.Keepalive = std::chrono::seconds(5);
    const ServiceConfig both = ParseServiceCommand(overridden).Config;
    EXPECT_EQ(both.Broker, fromCommandLine);
    EXPECT_EQ(both.TopicPrefix, "shop");
}

TEST(ServiceConfig, RefusesBadBrokerSettingsNamingWhereTheyWereGiven)
{
    TempFolder folder;
    const std::string file = folder.file("link.conf");
    folder.writeFile("ca.pem", "-----\n");
    // The first entry spells out std::tuple and thereby fixes the type of the list; the others are
    // plain braces converted to it. The modes are octal: 0644 lets others read, 0640 the group,
    // and both must be refused, while 0600 leaves the content as the only thing to judge.
    for (const auto& [name, content, mode] : {std::tuple{"open", "pw\n", 0644}, {"group", "pw\n", 0640},
                                              {"empty", "\n", 0600}, {"fine", "pw\n", 0600}}) {
        folder.writeFile(name, content);
        ::chmod(folder.file(name).c_str(), static_cast<mode_t>(mode));
    }
    // missing.pem is not written anywhere in this test, so it serves as the file that cannot be
    // read.
    const std::string ca = folder.file("ca.pem"), missing = folder.file("missing.pem");
    const struct {
        std::string section;  // [Broker] lines, after a controller
        Arguments arguments;  // after --config FILE
        std::string message;
    } cases[] = {
        {"Keepalive=4\n", {}, file + ":4: bad value '4' for Keepalive: expected a whole number of seconds from 5 to 65535"},
        {"", {"--keepalive", "65536"},
         "bad value '65536' for option '--keepalive': expected a whole number of seconds from 5 to 65535"},
        {"", {"--keepalive", "0"}, "bad value '0' for option '--keepalive': expected a whole number of seconds from 5 to 65535"},
        {"Address=ws://broker:80\n", {}, file + ":4: bad value 'ws://broker:80' for Address: scheme 'ws://' where the host goes"},
        {"TopicPrefix=$SYS\n", {},
         file + ":4: bad value '$SYS' for TopicPrefix: a prefix may not start with '$': such topics are the broker's own"},
        {"Colour=red\n", {}, file + ":4: unknown setting Colour in [Broker] (Address, TopicPrefix, CaFile, CertFile, "
                                     "KeyFile, User, PasswordFile, ClientId, Keepalive)"},
        {"User=a\nuser=b\n", {}, file + ":5: user is set twice in [Broker]"},
        {"", {"--broker-user", ""}, "bad value '' for option '--broker-user': the user name may not be empty"},
        {"User=m\xff\n", {}, file + ":4: bad value 'm\xff' for User: the user name is not UTF-8 (byte 2)"},
        {"", {"--client-id", "line\x01"}, "bad value 'line\x01' for option '--client-id': the client id holds a control character (byte 5)"},
        {"User=cnc\nPasswordFile=" + folder.file("open") + "\n", {},
         file + ":5: bad value '" + folder.file("open") + "' for PasswordFile: group or others may read it; make it the "
                                                           "service user's alone (chmod 600)"},
        {"", {"--broker-user", "cnc", "--broker-password-file", folder.file("group")},
         "bad value '" + folder.file("group") + "' for option '--broker-password-file': group or others may read it; "
                                                "make it the service user's alone (chmod 600)"},
        {"", {"--broker-password-file", folder.file("empty")},
         "bad value '" + folder.file("empty") + "' for option '--broker-password-file': its first line holds no password"},
        {"", {"--broker-password-file", missing},
         "bad value '" + missing + "' for option '--broker-password-file': cannot read it: No such file or directory"},
        {"PasswordFile=" + folder.file("fine") + "\n", {}, file + ":4: PasswordFile needs a user name (User) to go with it"},
        {"", {"--broker-password-file", folder.file("fine")},
         "command line: --broker-password-file needs a user name (User) to go with it"},
        {"", {"--broker", "mqtts://b", "--broker-ca", missing},
         "bad value '" + missing + "' for option '--broker-ca': cannot read it: No such file or directory"},
        {"CaFile=" + ca + "\n", {}, file + ":4: CaFile needs an mqtts:// broker address"},
        {"Address=mqtts://b\nCaFile=" + ca + "\n", {"--broker", "b:1883"}, file + ":5: CaFile needs an mqtts:// broker address"},
        {"Address=mqtts://b\n", {"--broker-cert", ca},
         "command line: --broker-cert needs the other of the certificate and its key (CertFile and KeyFile)"},
        {"Address=mqtts://b\nKeyFile=" + ca + "\n", {},
         file + ":5: KeyFile needs the other of the certificate and its key (CertFile and KeyFile)"},
    };
    for (const auto& c : cases) {
        folder.writeFile("link.conf", "[Controllers]\na=/dev/ttyS0\n[Broker]\n" + c.section);
        Arguments arguments{"--config", file};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        EXPECT_EQ(MessageOf<EServiceConfig>([&] { ParseServiceCommand(arguments); }), c.message)
            << c.section << testing::PrintToString(c.arguments);
    }
}

} // namespace

namespace {

// Covers the section, two options over it, and the separate action that adds a user, which needs
// the same section to find the users file.
TEST(ServiceConfig, TheBoardSectionItsOptionsAndTheUserToAdd)
{
    TempFolder folder;
    const std::string file = folder.file("link.conf");
    // board-users is relative and must come out in the configuration's folder, although the file
    // itself does not exist; reading the setting does not require it to.
    folder.writeFile("link.conf", "[Controllers]\na=/dev/ttyS0\n[Board]\nListen=0.0.0.0:8080\nUsers=board-users\n"
                                  "Public=true\nPlant=false\nFiles=/srv/board\n");
    const BoardSettings fromFile = ParseServiceCommand({"--config", file}).Config.Board;
    EXPECT_EQ(fromFile.Address, "0.0.0.0");
    EXPECT_EQ(fromFile.Port, 8080);
    EXPECT_EQ(fromFile.UsersFile, folder.file("board-users"));
    EXPECT_EQ(fromFile.Public, true);
    EXPECT_FALSE(fromFile.Plant);
    EXPECT_EQ(fromFile.Files, "/srv/board");
    // The section names no languages, so the defaults have to supply some.
    EXPECT_FALSE(fromFile.Languages.empty());

    // The brackets keep the colons of an IPv6 address apart from the one before the port:
    // [::1]:9090 gives ::1 and 9090. --board-plant turns on what the file has turned off.
    const BoardSettings overridden =
        ParseServiceCommand({"--config", file, "--board", "[::1]:9090", "--board-plant", "true"}).Config.Board;
    EXPECT_EQ(overridden.Address, "::1");
    EXPECT_EQ(overridden.Port, 9090);
    EXPECT_TRUE(overridden.Plant);
    // A configuration that says nothing about a board must leave it off, so that no port is opened
    // unasked.
    EXPECT_FALSE(ParseServiceCommand({"--controller", "a=/dev/ttyS0"}).Config.Board.Enabled());

    // The option takes two values, the name and the role, and the arguments after them are parsed
    // as usual. --config has to be read for this action too, since the users file is named there.
    const ServiceCommand adding = ParseServiceCommand({"--add-board-user", "ann", "operator", "--config", file});
    EXPECT_EQ(adding.Action, ServiceAction::AddBoardUser);
    EXPECT_EQ(adding.BoardUser, "ann");
    EXPECT_EQ(adding.BoardRole, "operator");
    EXPECT_EQ(adding.Config.Board.UsersFile, folder.file("board-users"));

    // Listen takes a numeric address and no host name. The unknown key shows the section's full
    // list of settings, which has to be extended here when one is added.
    const struct {
        std::string lines;
        std::string refusal;
    } cases[] = {
        {"Listen=plant-pc:8080\n", ":4: bad value 'plant-pc:8080' for Listen: expected a numeric IPv4 or IPv6 address"},
        {"Public=yes\n", ":4: bad value 'yes' for Public: expected true or false"},
        {"Colour=red\n", ":4: unknown setting Colour in [Board] (Listen, CertFile, KeyFile, Users, Public, Plant, Files, Languages)"},
    };
    for (const auto& c : cases) {
        folder.writeFile("link.conf", "[Controllers]\na=/dev/ttyS0\n[Board]\n" + c.lines);
        EXPECT_EQ(MessageOf<EServiceConfig>([&] { ParseServiceCommand({"--config", file}); }), file + c.refusal);
    }
    // An address for the board is given but no users file, so there is nowhere to add the user. No
    // controller is named either, yet the message is about the users file: this action does not
    // ask for controllers first.
    EXPECT_EQ(MessageOf<EServiceConfig>([&] { ParseServiceCommand({"--add-board-user", "ann", "viewer", "--board", "127.0.0.1:1"}); }),
              "--add-board-user: no users file: give [Board] Users in --config FILE or --board-users FILE");
}

} // namespace
