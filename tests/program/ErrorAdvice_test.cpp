/*
 * Checks the text that explains a failed serial port. PortErrorDetails builds it line by line from
 * the error, the facts about the port and a set of advice words. GatherPortErrorFacts collects
 * those facts: it resolves the port name to a device and, when the device is busy, looks for the
 * processes holding it. ExceptionDetails goes straight from an exception to the text. The tests of
 * the wording hand in made-up facts, so their results do not depend on the devices of the machine.
 */
#include "ErrorAdvice.h"

#include "TempFolder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

namespace {

// Both lists are filled so that the tests can show them appearing only with the errors that call
// for them; error 13, for one, prints neither.
PortErrorFacts SomeFacts()
{
    return {"COM1", "/dev/ttyUSB0", "/opt/timer/Config/Ports.ini", {"/dev/ttyUSB1", "/dev/ttyACM0"}, {"4242 (minicom)"}};
}

TEST(PortErrorDetails, NamesTheDeviceTheSystemMessageTheDevicesWordsAndTheRemedy)
{
    const EComPort error("Unable to open com port", EACCES, "/dev/ttyUSB0: open: Permission denied");
    // Comparing the whole text fixes the order of the lines as well. The step "opening the port"
    // comes from the error's message and "Permission denied" from its number, while the device's
    // own message is added as given.
    EXPECT_EQ(PortErrorDetails(error, SomeFacts()),
              "Port: COM1 = /dev/ttyUSB0\n"
              "Port map: /opt/timer/Config/Ports.ini\n"
              "Failed while opening the port\n"
              "System: Permission denied (error 13)\n"
              "Device: /dev/ttyUSB0: open: Permission denied\n"
              "What to do: You may not use the device. Serial devices belong to the group dialout: add "
              "yourself to it, then log out and in again:\n"
              "    sudo usermod -aG dialout \"$USER\"\n");
}

TEST(PortErrorDetails, WordsMayPlaceTheirValuesInAnyOrderAndValuesStayAsTheyAre)
{
    AdviceWords words = EnglishAdviceWords();
    // This line has two values, so %1 and %2 are filled in wherever they stand, and %3, which has
    // none, stays as text.
    words[AdviceLinePort] = "%2 <- %1 (%3)";
    words[AdviceLineDevice] = "%1%";
    const EComPort error("Unable to open com port", EACCES, "odd %2 words");
    PortErrorFacts facts = SomeFacts();
    // A value that looks like a placeholder must not be filled in again. Replacing %2 first and
    // then %1 in the result would turn /dev/tty%1 into /dev/ttyCOM1.
    facts.address = "/dev/tty%1";
    const std::string details = PortErrorDetails(error, facts, words);
    EXPECT_EQ(details.rfind("/dev/tty%1 <- COM1 (%3)\n", 0), 0u) << details;
    EXPECT_THAT(details, HasSubstr("\nodd %2 words%\n"));
}

TEST(PortErrorDetails, EachCommonNumberGetsItsRemedyAndTheFactsItNeeds)
{
    struct Case {
        int code;
        const char* system;   // the system's own words
        const char* remedy;   // a piece of the remedy
        const char* facts;    // the facts line beneath it, or nullptr for none
    };
    const Case cases[] = {
        {EACCES, "Permission denied (error 13)", "sudo usermod -aG dialout \"$USER\"", nullptr},
        {ENOENT, "No such file or directory (error 2)", "no such device",
         "Serial devices present: /dev/ttyUSB1, /dev/ttyACM0\n"},
        {ENODEV, "No such device (error 19)", "no such device", "Serial devices present: /dev/ttyUSB1, /dev/ttyACM0\n"},
        {EBUSY, "Device or resource busy (error 16)", "Another program holds the device", "Held by: 4242 (minicom)\n"},
        {ECONNREFUSED, "Connection refused (error 111)", "refused the connection", nullptr},
        {ETIMEDOUT, "Connection timed out (error 110)", "did not answer in time", nullptr},
        {EHOSTUNREACH, "No route to host (error 113)", "cannot be reached", nullptr},
        {EINVAL, "Invalid argument (error 22)", "refuses a line setting", nullptr},
        {EIO, "Input/output error (error 5)", "does not answer", "Serial devices present:"},
        {EBADF, "Bad file descriptor (error 9)", "The port is not open", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        // The same message with every number shows that the step hangs on the message, and the
        // remedy and the facts line on the number.
        const std::string details = PortErrorDetails(EComPort("WriteFile function failed", c.code), SomeFacts());
        EXPECT_THAT(details, HasSubstr("Failed while sending to the controller\n"));
        EXPECT_THAT(details, HasSubstr("System: " + std::string(c.system) + "\n"));
        EXPECT_THAT(details, HasSubstr(c.remedy));
        EXPECT_THAT(details, Not(HasSubstr("Device: "))) << "no device message was given";
        if (c.facts)
            EXPECT_THAT(details, HasSubstr(c.facts));
        else
            EXPECT_THAT(details, Not(HasSubstr("present:"))) << details;
    }
}

TEST(PortErrorDetails, NoFactsFoundSaysSo)
{
    PortErrorFacts facts = SomeFacts();
    facts.presentDevices.clear();
    facts.holders.clear();
    EXPECT_THAT(PortErrorDetails(EComPort("Unable to open com port", ENOENT), facts),
                HasSubstr("Serial devices present: none found\n"));
    EXPECT_THAT(PortErrorDetails(EComPort("Unable to open com port", EBUSY), facts),
                HasSubstr("Held by: the system does not say which process\n"));
}

TEST(PortErrorDetails, AnUnlistedNumberStillGetsTheDeviceAndTheSystemsWords)
{
    // ENOMEM has no remedy of its own, so the "What to do" line is left out altogether instead of
    // being printed empty.
    const std::string details = PortErrorDetails(EComPort("PurgeComm function failed", ENOMEM), SomeFacts());
    EXPECT_THAT(details, HasSubstr("Port: COM1 = /dev/ttyUSB0\n"));
    EXPECT_THAT(details, HasSubstr("Failed while dropping received bytes\n"));
    EXPECT_THAT(details, HasSubstr("System: Cannot allocate memory (error 12)\n"));
    EXPECT_THAT(details, Not(HasSubstr("What to do")));
}

TEST(GatherPortErrorFacts, ResolvesThePortThroughThePortMapAndFindsWhoHoldsTheDevice)
{
    TempFolder folder;
    folder.writeFile("device", "");
    folder.writeFile("Config/Ports.ini", "[Ports]\nCOM3=" + folder.file("device") + "\n");
    // The test itself holds the file open, so its own process is the holder to be found. The
    // descriptor must stay open until the facts are gathered.
    const int held = ::open(folder.file("device").c_str(), O_RDONLY);
    ASSERT_GE(held, 0);

    const PortErrorFacts busy = GatherPortErrorFacts(folder.path(), "COM3", EBUSY);
    ::close(held);

    EXPECT_EQ(busy.address, folder.file("device"));
    EXPECT_EQ(busy.portMapFile, folder.file("Config/Ports.ini"));
    // A holder reads as process number and name, like "4242 (minicom)". Linux keeps at most 15
    // characters of a process name, so the expected name is cut to that length.
    EXPECT_THAT(busy.holders, testing::Contains(std::to_string(::getpid()) + " (" + std::string(program_invocation_short_name).substr(0, 15) + ")"));

    const PortErrorFacts denied = GatherPortErrorFacts(folder.path(), "COM3", EACCES);
    EXPECT_THAT(denied.holders, IsEmpty()) << "only a busy device is looked for";
    // COM2 is not in this port map and falls back to a built-in device: COM1 is /dev/ttyS0, COM2
    // is /dev/ttyS1.
    EXPECT_EQ(GatherPortErrorFacts(folder.path(), "COM2", ENOENT).address, "/dev/ttyS1");
}

TEST(ExceptionDetails, OnlyPortErrorsHaveDetails)
{
    TempFolder folder;
    EXPECT_THAT(ExceptionDetails(EComPort("Unable to open com port", ENOENT), folder.path(), "COM1"),
                HasSubstr("Port: COM1 = /dev/ttyS0\n"));
    EXPECT_EQ(ExceptionDetails(std::runtime_error("Unable to write to x"), folder.path(), "COM1"), "");
}

}  // namespace
