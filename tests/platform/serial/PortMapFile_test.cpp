/*
 * Checks how the Config/Ports.ini of a folder becomes an array of port addresses and goes back
 * again, and which addresses are accepted at all. The fixture tests work in a temporary folder:
 * they put an ini file there where one is needed, read the map, change entries, write the map back
 * and compare both the map and the raw text of the file. Expected maps start from the defaults, so
 * a test spells out just the entries that differ.
 */
#include "IniFile.h"
#include "PortMapFile.h"
#include "ScopedEnvironmentVariable.h"
#include "SettingsLocation.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

PortAddresses Defaults()
{
    PortAddresses addresses;
    // Port numbers count from one and the array from zero, so COM1 is entry 0 and COM2 is entry 1.
    for (int number = FirstMappedPort; number <= LastMappedPort; ++number)
        addresses[number - 1] = DefaultPortAddress(number);
    return addresses;
}

class PortMapFileTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture object for each test, so no Ports.ini carries over from one
    // test to the next.
    TempFolder folder;
};

TEST_F(PortMapFileTest, WithoutAFileEveryPortHasItsDefaultAndNothingIsWrittenUnchanged)
{
    EXPECT_EQ(ReadPortMap(folder.path()), Defaults());
    EXPECT_EQ(ReadPortMap(folder.path())[15], "/dev/ttyS15");
    // Writing back the map that reading gives without a file must create nothing, not even the
    // Config folder.
    WritePortMap(folder.path(), Defaults());
    EXPECT_FALSE(folder.exists("Config"));
}

TEST_F(PortMapFileTest, JunkDuplicatesAndForeignKeysAreReadByTheIniRulesAndKeptOnWrite)
{
    // COM2 stands here twice in different case, COM0 and COM17 lie outside the mapped numbers, and
    // COM3 appears only in a section that is not ours. The blank after \xff also ends the hex
    // escape, which would otherwise swallow the b of "binary".
    const std::string original =
        "; ports of the shop floor\n"
        "garbage line without equals\n"
        "[Ports]\n"
        "com2 = /dev/serial/by-id/usb-FTDI A\n"
        "COM2=/dev/ttyUSB9\n"
        "COM0=/dev/zero\n"
        "COM17=/dev/ttyUSB17\n"
        "COMX=nonsense\n"
        "\x01\xff binary junk\n"
        "[Other]\n"
        "COM3=/dev/not-ours\n";
    folder.writeFile("Config/Ports.ini", original);

    PortAddresses expected = Defaults();
    // The first of the two COM2 lines wins whatever its case; blanks around the equals sign go,
    // the one inside the value stays.
    expected[1] = "/dev/serial/by-id/usb-FTDI A";
    EXPECT_EQ(ReadPortMap(folder.path()), expected);

    PortAddresses changed = expected;
    changed[1] = "/dev/ttyACM0";
    // COM3 has no line under [Ports] yet, so this entry needs a new one, while the COM3 under
    // [Other] must stay untouched.
    changed[2] = "rfc2217://127.0.0.1:4001";
    WritePortMap(folder.path(), changed);
    EXPECT_EQ(ReadPortMap(folder.path()), changed);

    std::string written = folder.readFile("Config/Ports.ini");
    // The changed line keeps the key as the file spelled it, but loses the blanks around the
    // equals sign.
    EXPECT_NE(written.find("com2=/dev/ttyACM0\n"), std::string::npos) << written;
    EXPECT_NE(written.find("COM2=/dev/ttyUSB9\n"), std::string::npos) << "the duplicate stays";
    for (const char* kept : {"; ports of the shop floor\n", "garbage line without equals\n", "COM0=/dev/zero\n",
                             "COM17=/dev/ttyUSB17\n", "COMX=nonsense\n", "\x01\xff binary junk\n",
                             "[Other]\nCOM3=/dev/not-ours\n"})
        EXPECT_NE(written.find(kept), std::string::npos) << kept;
    // Finding the text alone would not tell the section; reading by section proves that the new
    // line went under [Ports] and not to the end of the file.
    EXPECT_EQ(TIniFile(folder.file("Config/Ports.ini")).ReadString("Ports", "COM3", ""), "rfc2217://127.0.0.1:4001");
}

TEST_F(PortMapFileTest, AReadOnlyFileIsRefusedAndLeftAsItWas)
{
    folder.writeFile("Config/Ports.ini", "[Ports]\nCOM1=/dev/ttyUSB0\n");
    std::filesystem::permissions(folder.file("Config/Ports.ini"), std::filesystem::perms::owner_read |
                                                                      std::filesystem::perms::group_read);
    PortAddresses changed = ReadPortMap(folder.path());
    changed[0] = "/dev/ttyUSB1";
    // The changed entry makes a write necessary, and the refusal has to reach the caller as an
    // exception.
    EXPECT_THROW(WritePortMap(folder.path(), changed), EIniFileError);
    EXPECT_EQ(folder.readFile("Config/Ports.ini"), "[Ports]\nCOM1=/dev/ttyUSB0\n");
}

TEST_F(PortMapFileTest, AnInstalledCopyWritesToThePerUserStoreKeepingTheShippedLines)
{
    TempFolder home;
    // Points the per-user settings at a second temporary folder, which keeps the test out of the
    // real ones.
    const ScopedEnvironmentVariable configHome("XDG_CONFIG_HOME", home.path());
    folder.writeFile(InstalledCopyMark, "");
    folder.writeFile("Config/Ports.ini", "; shipped\n[Ports]\nCOM4=/dev/ttyAMA0\n");
    // Config can be read and entered, but nothing can be created in it.
    std::filesystem::permissions(folder.file("Config"), std::filesystem::perms::owner_read |
                                                            std::filesystem::perms::owner_exec);

    PortAddresses changed = ReadPortMap(folder.path());
    changed[0] = "/dev/ttyUSB0";
    WritePortMap(folder.path(), changed);

    // The user's file starts from the shipped lines; COM1 had none, so it follows COM4 at the end
    // of the section.
    EXPECT_EQ(home.readFile("cnc-timer/Config/Ports.ini"), "; shipped\n[Ports]\nCOM4=/dev/ttyAMA0\nCOM1=/dev/ttyUSB0\n");
    EXPECT_EQ(folder.readFile("Config/Ports.ini"), "; shipped\n[Ports]\nCOM4=/dev/ttyAMA0\n");
    // The same program folder now yields the user's values, so the per-user file is read in place
    // of the shipped one.
    EXPECT_EQ(ReadPortMap(folder.path()), changed);
}

TEST(PortAddressCheck, PathsAndNetworkAddressesThatCanWork)
{
    for (const char* good : {"/dev/ttyUSB0", "/dev/serial/by-id/usb-FTDI FT232R-if00 (2)", "/dev/pts/3",
                             "rfc2217://127.0.0.1:4001", "rfc2217://[::1]:65535", "rfc2217://cnc-room:1"})
        EXPECT_EQ(AddressProblem(good), std::nullopt) << good;

    // Network ports run from 1 to 65535, so 0 and 65536 both fail, as does an address without host
    // or port. A line break inside a path gives the same fault as a path that is too long.
    const struct {
        std::string address;
        AddressFault fault;
    } bad[] = {
        {"", AddressFault::NoDevice},
        {"rfc2217://127.0.0.1", AddressFault::NotNetworkAddress},
        {"rfc2217://127.0.0.1:", AddressFault::NotNetworkAddress},
        {"rfc2217://127.0.0.1:0", AddressFault::NotNetworkAddress},
        {"rfc2217://127.0.0.1:65536", AddressFault::NotNetworkAddress},
        {"rfc2217://:4001", AddressFault::NotNetworkAddress},
        {"ttyUSB0", AddressFault::NotDevicePath},
        {"COM3", AddressFault::NotDevicePath},
        {"/dev/ttyUSB0 ", AddressFault::EndsWithBlank},
        {"/dev/tty\nUSB0", AddressFault::TooLong},
        {"/dev/" + std::string(2048, 'x'), AddressFault::TooLong},
    };
    // Only the first 40 characters are printed, so the address of over 2000 characters does not
    // flood the output.
    for (const auto& c : bad)
        EXPECT_EQ(AddressProblem(c.address), c.fault) << c.address.substr(0, 40);
}

}  // namespace
