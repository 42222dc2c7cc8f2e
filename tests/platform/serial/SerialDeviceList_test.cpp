/*
 * Lists serial devices from a made-up pair of folders, one for the system's tty class and one for
 * the device nodes, and checks their descriptions, whether a given address is present, and the
 * events that tell of changes. Tests add or remove entries in the fake tree and then list again,
 * since the fixture reads the tree anew at each call. A presence check takes such a list together
 * with the folders, because some nodes exist without being listed. The event test has to drain the
 * watcher after each change before it makes the next.
 */
#include "DeviceEvents.h"
#include "FakeDeviceTree.h"
#include "SerialDeviceList.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <poll.h>

namespace {

class DeviceList : public ::testing::Test {
protected:
    std::vector<SerialDeviceInfo> List() const { return ListSerialDevices(fake.roots()); }
    FakeDeviceTree fake;
};

TEST_F(DeviceList, ListsAdaptersModemsAndRealOnBoardPortsButNoPhantomsOrConsoles)
{
    fake.addVirtual("tty0");
    fake.addVirtual("ptmx");
    fake.addOnBoard("ttyS0", 4);   // a 16550A answers
    fake.addOnBoard("ttyS1", 0);   // phantom slot
    fake.addOnBoard("ttyS2", 0);
    fake.addUsb("ttyUSB0", "FTDI", "FT232R USB UART", "A50285BI");
    fake.addUsb("ttyACM0", "", "Arduino Uno", "");
    fake.addByIdLink("usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0", "ttyUSB0");

    // Sorted by name, not by the order of adding: ttyACM0 was added after ttyUSB0 but comes first.
    // The two phantom slots and the virtual terminals are gone.
    const std::vector<SerialDeviceInfo> expected = {
        {"ttyACM0", fake.dev("ttyACM0"), "", "Arduino Uno"},
        {"ttyS0", fake.dev("ttyS0"), "", ""},
        {"ttyUSB0", fake.dev("ttyUSB0"), fake.dev("serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"),
         "FT232R USB UART — A50285BI (FTDI)"},
    };
    EXPECT_EQ(List(), expected);
    EXPECT_EQ(List()[2].PreferredAddress(), expected[2].byIdPath) << "the by-id name is preferred";
    EXPECT_EQ(List()[0].PreferredAddress(), fake.dev("ttyACM0")) << "the node where there is no by-id name";
}

TEST_F(DeviceList, OddNamesStaleLinksAndMissingNodes)
{
    // Quotes, blanks and the ampersand must come out exactly as they went in.
    fake.addUsb("ttyUSB0", "Maker & Co", "Cable \"Pro\" 2", "S N 1");
    fake.addByIdLink("usb-Maker_&_Co Cable Pro 2-if00", "ttyUSB0");
    fake.addByIdLink("usb-gone-if00", "ttyUSB7");  // its device was pulled long ago
    fake.addUsb("ttyUSB1", "", "", "");
    // The class entry stays while its node goes; without a node there is nothing to open, so the
    // device must not be listed.
    std::filesystem::remove(fake.dev("ttyUSB1"));  // known to the system, but no node here

    const auto devices = List();
    // Stops the test on any other count, as the lines below index the first entry.
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].byIdPath, fake.dev("serial/by-id/usb-Maker_&_Co Cable Pro 2-if00"));
    EXPECT_EQ(devices[0].description, "Cable \"Pro\" 2 — S N 1 (Maker & Co)");
}

TEST_F(DeviceList, NoFoldersGiveAnEmptyList)
{
    // Folders that do not exist count as having no devices; no error is raised.
    EXPECT_TRUE(ListSerialDevices({fake.tree.file("nowhere/tty"), fake.tree.file("nowhere/dev")}).empty());
}

TEST(DeviceDescription, LeavesOutWhatIsEmpty)
{
    // The full form is product, serial number, then maker in brackets. A missing part takes its
    // dash or brackets along, so a maker alone is plain "Prolific" and not "(Prolific)".
    const struct {
        const char *maker, *product, *serial, *text;
    } cases[] = {
        {"FTDI", "FT232R USB UART", "A50285BI", "FT232R USB UART — A50285BI (FTDI)"},
        {"", "FT232R USB UART", "A50285BI", "FT232R USB UART — A50285BI"},
        {"Prolific", "", "", "Prolific"},
        {"", "", "123", "123"},
        {"", "", "", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DescribeDevice(c.maker, c.product, c.serial), c.text) << c.maker << "|" << c.product << "|" << c.serial;
}

TEST_F(DeviceList, PresenceFollowsTheListPhantomsAndLinks)
{
    fake.addOnBoard("ttyS0", 4);
    fake.addOnBoard("ttyS1", 0);
    fake.addUsb("ttyUSB0", "", "", "");
    fake.addByIdLink("usb-adapter", "ttyUSB0");
    fake.addByIdLink("usb-gone", "ttyUSB5");
    fake.tree.writeFile("dev/pts/3", "");  // a pseudo-terminal: not in the tty class
    const auto devices = List();

    // Being listed and being present differ: the phantom ttyS1 does not count as present, while
    // pts/3 does, although the list lacks it. A by-id link counts only while its device is there,
    // and an address that is no device path is never present here.
    const struct {
        std::string address;
        bool present;
    } cases[] = {
        {fake.dev("ttyS0"), true},
        {fake.dev("ttyS1"), false},
        {fake.dev("ttyUSB0"), true},
        {fake.dev("serial/by-id/usb-adapter"), true},
        {fake.dev("serial/by-id/usb-gone"), false},
        {fake.dev("ttyUSB9"), false},
        {fake.dev("pts/3"), true},
        {"rfc2217://127.0.0.1:4001", false},
        {"COM1", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DevicePresent(c.address, devices, fake.roots()), c.present) << c.address;
}

bool Readable(const DeviceEvents& events)
{
    // Waits up to five seconds. The poll gives 1 when the descriptor is readable, 0 on timeout and
    // -1 on error, so both failures come back as false.
    pollfd watch{events.Descriptor(), POLLIN, 0};
    return ::poll(&watch, 1, 5000) == 1;
}

TEST_F(DeviceList, FolderEventsTellOfDevicesComingAndGoingAndOfNewByIdLinks)
{
    // The watch has to stand before the first change, or that change would go unseen.
    const auto events = WatchDeviceFolder(fake.roots().dev);
    fake.addUsb("ttyUSB0", "", "Adapter", "");
    ASSERT_TRUE(Readable(*events));
    // Empties what has been reported so far; otherwise the next wait would return at once on the
    // old event and prove nothing.
    events->Drain();
    EXPECT_EQ(List().size(), 1u);

    fake.addByIdLink("usb-Adapter-if00", "ttyUSB0");  // serial/ and by-id/ are new folders
    ASSERT_TRUE(Readable(*events));
    events->Drain();
    // This link appears two levels below the folder first given to the watcher, so it is reported
    // only if the watch has spread to the new folders.
    fake.addByIdLink("usb-Adapter-if01", "ttyUSB0");  // inside the by-id folder, now watched
    ASSERT_TRUE(Readable(*events));
    events->Drain();

    fake.remove("ttyUSB0");
    ASSERT_TRUE(Readable(*events));
    events->Drain();
    EXPECT_TRUE(List().empty());
}

}  // namespace
