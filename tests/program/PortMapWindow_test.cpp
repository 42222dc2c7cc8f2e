// The port map window over a device tree of the test's own: what it lists, how it follows
// devices coming and going, what OK and Cancel leave in Config/Ports.ini, testing a mapping, the
// simulator, and a real pseudo-terminal mapped through it and linked at 8-N.

#include "PortMapWindow.h"
#include "QtApplicationTest.h"

#include "DialogDriver.h"
#include "FakeDeviceTree.h"
#include "FormTime.h"
#include "LocalSimulator.h"
#include "PortMap.h"
#include "ProgramFrames.h"
#include "PseudoTerminal.h"
#include "ScopedMessagePresenter.h"
#include "TempFolder.h"
#include "WaitFor.h"

#include <QAction>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>

namespace {

class PortMapWindowTest : public ::testing::Test {
protected:
    void TearDown() override { StopLocalSimulators(); }

    std::unique_ptr<PortMapWindow> Open(std::int32_t linkedPort = 1, LineSettings line = {})
    {
        PortMapDeviceSources sources{[this] { return ListSerialDevices(fake.roots()); },
                                     [this] { return WatchDeviceFolder(fake.roots().dev); }, fake.roots()};
        auto window = std::make_unique<PortMapWindow>(folder.path(), 1, line,
                                                      PortMapLink{linkedPort, [this] { return linkOpen; }}, sources);
        window->SimulatorProgram = BUILT_PROGRAM_FOLDER "/cnc-sim";
        return window;
    }
    static QString Cell(const PortMapWindow& window, int number, int column)
    {
        return window.findChild<QTableWidget*>("PortTable")->item(number - 1, column)->text();
    }
    static QString State(const PortMapWindow& window, int number) { return Cell(window, number, 2); }
    static void Assign(PortMapWindow& window, int number, const std::string& address)
    {
        window.SelectPort(number);
        Control<QLineEdit>(window, "AddressEdit").setText(QString::fromStdString(address));
        Click(window, "AssignButton");
    }
    static void Test(PortMapWindow& window, const std::string& address)
    {
        Control<QLineEdit>(window, "AddressEdit").setText(QString::fromStdString(address));
        Click(window, "TestButton");
    }
    void WritePorts(const std::string& text) const { folder.writeFile("Config/Ports.ini", text); }

    TempFolder folder;
    FakeDeviceTree fake;
    bool linkOpen = false;
    std::vector<std::string> boxes;
    ScopedMessagePresenter presenter{boxes};
};

TEST_F(PortMapWindowTest, ListsEveryPortWithItsDeviceAndWhetherItIsThere)
{
    fake.addOnBoard("ttyS0", 4);
    fake.addOnBoard("ttyS1", 0);
    fake.addUsb("ttyUSB0", "FTDI", "FT232R USB UART", "A50285BI");
    fake.addByIdLink("usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0", "ttyUSB0");
    fake.addByIdLink("usb-gone-if00", "ttyUSB4");
    fake.tree.writeFile("dev/odd name (2)", "");
    const std::string byId = fake.dev("serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
    WritePorts("[Ports]\nCOM1=" + fake.dev("ttyS0") + "\nCOM2=" + byId + "\ncom2=/dev/other\nCOM3=rfc2217://cnc:4001\n"
               "COM4=" + fake.dev("serial/by-id/usb-gone-if00") + "\nCOM5=" + fake.dev("odd name (2)") +
               "\nCOM6=" + fake.dev("ttyS1") + "\nCOM99=/dev/null\njunk\n");
    linkOpen = true;
    const auto window = Open(2);

    EXPECT_EQ(window->windowTitle(), "Port map") << "English where the language file has no text";
    const struct {
        int number;
        QString device, state;
    } rows[] = {
        {1, QString::fromStdString(fake.dev("ttyS0")), "present"},
        {2, QString::fromStdString(byId), "present, linked"},
        {3, "rfc2217://cnc:4001", "network"},
        {4, QString::fromStdString(fake.dev("serial/by-id/usb-gone-if00")), "missing"},
        {5, QString::fromStdString(fake.dev("odd name (2)")), "present"},
        {6, QString::fromStdString(fake.dev("ttyS1")), "missing"},
        {7, "/dev/ttyS6", "missing"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(Cell(*window, row.number, 0), QString("COM%1").arg(row.number));
        EXPECT_EQ(Cell(*window, row.number, 1), row.device) << row.number;
        EXPECT_EQ(State(*window, row.number), row.state) << row.number;
    }
    EXPECT_EQ(window->findChild<QTableWidget*>("PortTable")->rowCount(), 16);
    EXPECT_TRUE(window->findChild<QTableWidget*>("PortTable")->item(1, 0)->font().bold()) << "the port in use";

    const auto& list = Control<QListWidget>(*window, "DeviceList");
    ASSERT_EQ(list.count(), 2) << "the phantom ttyS1 is left out";
    EXPECT_EQ(list.item(1)->text(),
              QString::fromStdString("ttyUSB0 — FT232R USB UART — A50285BI (FTDI):  " + byId));
    EXPECT_EQ(Control<QLineEdit>(*window, "AddressEdit").text(), QString::fromStdString(byId))
        << "the port in use is selected";
}

TEST_F(PortMapWindowTest, DevicesAppearAndDisappearWhileTheWindowShows)
{
    const std::string byId = fake.dev("serial/by-id/usb-Adapter-if00");
    WritePorts("[Ports]\nCOM1=" + byId + "\n");
    linkOpen = true;
    const auto window = Open(1);
    const auto& list = Control<QListWidget>(*window, "DeviceList");
    EXPECT_EQ(State(*window, 1), "missing, linked");
    EXPECT_EQ(list.count(), 0);

    fake.addUsb("ttyUSB0", "", "Adapter", "");
    fake.addByIdLink("usb-Adapter-if00", "ttyUSB0");
    EXPECT_TRUE(WaitFor([&] { return State(*window, 1) == "present, linked" && list.count() == 1; }));
    EXPECT_TRUE(WaitFor([&] { return window->Devices().size() == 1 && window->Devices()[0].byIdPath == byId; }));

    // Pulled while linked: the node and its by-id link go.
    fake.remove("ttyUSB0");
    std::filesystem::remove(byId);
    EXPECT_TRUE(WaitFor([&] { return State(*window, 1) == "missing, linked" && list.count() == 0; }));
}

TEST_F(PortMapWindowTest, OkWritesTheChosenDeviceKeepingOtherLinesAndCancelWritesNothing)
{
    const std::string original = "; shop floor\n[Ports]\nCOM1=/dev/ttyACM3\nCOM40=/dev/ttyUSB40\nnot a line\n";
    WritePorts(original);
    fake.addUsb("ttyUSB0", "", "Adapter", "77");
    fake.addByIdLink("usb-Adapter_77-if00", "ttyUSB0");
    const std::string byId = fake.dev("serial/by-id/usb-Adapter_77-if00");

    auto window = Open();
    window->SelectPort(3);
    Control<QListWidget>(*window, "DeviceList").setCurrentRow(0);
    EXPECT_EQ(Control<QLineEdit>(*window, "AddressEdit").text(), QString::fromStdString(byId)) << "by-id preferred";
    Click(*window, "AssignButton");
    EXPECT_EQ(Cell(*window, 3, 1), QString::fromStdString(byId));
    EXPECT_EQ(State(*window, 3), "present");
    Click(*window, "ButtonCancel");
    EXPECT_EQ(window->result(), QDialog::Rejected);
    EXPECT_EQ(folder.readFile("Config/Ports.ini"), original);

    window = Open();
    Assign(*window, 3, byId);
    Assign(*window, 1, "rfc2217://127.0.0.1:4001");
    Click(*window, "ButtonOK");
    EXPECT_EQ(window->result(), QDialog::Accepted);
    EXPECT_EQ(folder.readFile("Config/Ports.ini"),
              "; shop floor\n[Ports]\nCOM1=rfc2217://127.0.0.1:4001\nCOM40=/dev/ttyUSB40\nnot a line\nCOM3=" + byId + "\n");
    EXPECT_EQ(ResolvePortAddress(folder.path(), "COM3"), byId) << "used at the next open";
    EXPECT_TRUE(boxes.empty());
}

TEST_F(PortMapWindowTest, AddressesThatCannotWorkAreRefusedWithTheReason)
{
    const auto window = Open();
    const struct {
        std::string address;
        const char* reason;
    } cases[] = {
        {"rfc2217://127.0.0.1", "\"rfc2217://127.0.0.1\" is no network address of the form rfc2217://host:port (port 1 to 65535)"},
        {"ttyUSB0", "\"ttyUSB0\" is neither a device path"},
        {"", "No device given"},
        {std::string(2100, '/'), "longer than one line"},
    };
    for (const auto& c : cases) {
        Assign(*window, 2, c.address);
        EXPECT_TRUE(window->Message().contains(c.reason)) << window->Message().toStdString();
        EXPECT_EQ(window->Addresses()[1], "/dev/ttyS1");
    }
}

TEST_F(PortMapWindowTest, TheReasonComesInTheChosenLanguage)
{
    folder.writeFile("Language/English.Ini", "[PortMap]\nNotDevicePath=Not a path: %1\n");
    const auto window = Open();
    Assign(*window, 2, "COM3");
    EXPECT_EQ(window->Message(), "Not a path: COM3");
}

TEST_F(PortMapWindowTest, AMapThatCannotBeSavedSaysSoAndTheWindowStays)
{
    WritePorts("[Ports]\nCOM1=/dev/ttyUSB0\n");
    std::filesystem::permissions(folder.file("Config/Ports.ini"), std::filesystem::perms::owner_read);
    const auto window = Open();
    window->show();
    Assign(*window, 1, "/dev/ttyUSB1");
    Click(*window, "ButtonOK");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "The port map could not be saved: Unable to write to " + folder.file("Config/Ports.ini") + ".");
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(folder.readFile("Config/Ports.ini"), "[Ports]\nCOM1=/dev/ttyUSB0\n");
}

TEST_F(PortMapWindowTest, TestingAMappingOpensItReportsTheLinesAndClosesItButNeverTheLinkedPort)
{
    PseudoTerminal terminal;
    const auto window = Open(1, LineSettings{1, 4, 0, 1, 1, 3000});
    Test(*window, terminal.terminal());
    EXPECT_EQ(window->Message().toStdString(), "Opened " + terminal.terminal() + ": DSR off, CTS off. Closed again.");
    Test(*window, terminal.terminal());
    EXPECT_TRUE(window->Message().startsWith("Opened")) << "closed again, so it opens again";

    Test(*window, fake.dev("ttyUSB9"));
    EXPECT_TRUE(window->Message().startsWith(QString::fromStdString("Could not open " + fake.dev("ttyUSB9") +
                                                                    ": Unable to open com port (win error code: 2)")))
        << window->Message().toStdString();

    WritePorts("[Ports]\nCOM1=" + terminal.terminal() + "\n");
    linkOpen = true;
    Test(*window, terminal.terminal());
    EXPECT_EQ(window->Message().toStdString(), terminal.terminal() + " is linked now; it is not opened for a test.");
}

TEST_F(PortMapWindowTest, TheSimulatorChoiceStartsOneAndMapsThePortToIt)
{
    const auto window = Open();
    window->SelectPort(4);
    Click(*window, "SimulatorButton");
    const std::string address = window->Addresses()[3];
    EXPECT_TRUE(address.starts_with("rfc2217://127.0.0.1:")) << address << " " << window->Message().toStdString();
    EXPECT_EQ(State(*window, 4), "network");
    Test(*window, address);
    EXPECT_EQ(window->Message().toStdString(), "Opened " + address + ": DSR on, CTS on. Closed again.");

    window->SimulatorProgram = folder.file("no-such-sim");
    Click(*window, "SimulatorButton");
    EXPECT_TRUE(window->Message().startsWith("The simulator could not be started: ")) << window->Message().toStdString();
    EXPECT_EQ(window->Addresses()[3], address);
}

TEST_F(PortMapWindowTest, TheOperateMenuOpensTheWindow)
{
    TFormTime main(folder.path(), [](const std::string&) { return nullptr; });
    auto* action = main.findChild<QAction*>("ActionPortMap");
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->text(), "Port map");
    EXPECT_TRUE(main.findChild<QMenu*>("NOperate")->actions().contains(action));
    QString title;
    WhileDialogShows([&](QDialog& dialog) { title = dialog.windowTitle(); }, [&] { action->trigger(); });
    EXPECT_EQ(title, "Port map");
    EXPECT_FALSE(folder.exists("Config/Ports.ini"));
}

// A real pseudo-terminal mapped to COM3 through the window, then the Link command over it at 8-N.
TEST_F(PortMapWindowTest, APseudoTerminalMappedThroughTheWindowCarriesTheLink)
{
    PseudoTerminal terminal;
    folder.writeFile("Config/Environment.ini", "[Main]\nPort=3\nBaud=4\nParity=0\nDataBits=1\nStopBits=0\n");
    auto window = Open(3);
    Assign(*window, 3, terminal.terminal());
    EXPECT_EQ(State(*window, 3), "present, in use");
    Click(*window, "ButtonOK");
    ASSERT_EQ(window->result(), QDialog::Accepted);

    TFormTime main(folder.path(), SystemDeviceOpener(folder.path()));
    QTest::mouseClick(main.findChild<QPushButton*>("ButtonLink"), Qt::LeftButton);
    EXPECT_TRUE(boxes.empty()) << boxes.front();
    EXPECT_TRUE(main.Link().Port().Connected());
    EXPECT_EQ(terminal.receiveThrough(RequestProgram(LinkRequestText())), RequestProgram(LinkRequestText()))
        << "without CTS and DSR only the request program goes out";
}

}  // namespace
