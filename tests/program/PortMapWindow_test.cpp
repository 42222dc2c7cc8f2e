// The port map window over a device tree of the test's own: what it lists, how it follows
// devices coming and going, what OK and Cancel leave in Config/Ports.ini, testing a mapping, the
// simulator, and a real pseudo-terminal mapped through it and linked at 8-N.

#include "PortMapWindow.h"
#include "QtApplicationTest.h"

#include "DialogDriver.h"
#include "FakeDeviceTree.h"
#include "FormTime.h"
#include "PortMap.h"
#include "ProgramFrames.h"
#include "PseudoTerminal.h"
#include "ScopedMessagePresenter.h"
#include "ShippedLanguages.h"
#include "TempFolder.h"
#include "WaitFor.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

namespace {

// Gives each test an empty program folder, a device tree of its own and a stand for the link's
// state, so that no port map or device of the machine is involved unless a test brings one.
// Windows built by Open keep lambdas that point into this fixture and must be gone before it is.
class PortMapWindowTest : public ::testing::Test {
protected:
    // Builds a window without showing it. The devices, the watch on their folder and the linked
    // device are handed over as functions, so a test can change the tree or the linked member
    // after opening and the window sees it. With no language file in the folder, language 1 shows
    // the built-in English texts.
    std::unique_ptr<PortMapWindow> Open(std::int32_t linkedPort = 1, LineSettings line = {}, QWidget* parent = nullptr,
                                        std::int32_t languageIndex = 1)
    {
        PortMapDeviceSources sources{[this] { return ListSerialDevices(fake.roots()); },
                                     [this] { return WatchDeviceFolder(fake.roots().dev); }, fake.roots()};
        auto window = std::make_unique<PortMapWindow>(folder.path(), languageIndex, line,
                                                      PortMapLink{linkedPort, [this] { return linked; }}, sources,
                                                      parent);
        window->SimulatorProgram = BUILT_PROGRAM_FOLDER "/cnc-sim";
        return window;
    }
    // Ports are counted from 1 and table rows from 0. Column 0 holds the port's name, 1 its device
    // and 2 its state.
    static QString Cell(const PortMapWindow& window, int number, int column)
    {
        return window.findChild<QTableWidget*>("PortTable")->item(number - 1, column)->text();
    }
    static QString State(const PortMapWindow& window, int number) { return Cell(window, number, 2); }
    // The port is selected first because the button maps whichever port is selected to the address
    // in the field. The change stays in the window until OK is clicked.
    static void Assign(PortMapWindow& window, int number, const std::string& address)
    {
        window.SelectPort(number);
        Control<QLineEdit>(window, "AddressEdit").setText(QString::fromStdString(address));
        Click(window, "AssignButton");
    }
    // Selects no port: the test button works on the address in the field alone and leaves the map
    // as it is.
    static void Test(PortMapWindow& window, const std::string& address)
    {
        Control<QLineEdit>(window, "AddressEdit").setText(QString::fromStdString(address));
        Click(window, "TestButton");
    }
    void WritePorts(const std::string& text) const { folder.writeFile("Config/Ports.ini", text); }

    TempFolder folder;
    FakeDeviceTree fake;
    // Empty means that the link has no device open, and the port then reads "in use" where it
    // would otherwise read "linked".
    std::optional<std::string> linked;  // the device the link has open
    std::vector<std::string> boxes;
    // Declared after the list it fills, so the list exists first and is destroyed last. Message
    // boxes arrive there as text, and a test can check that none came up.
    ScopedMessagePresenter presenter{boxes};
};

TEST_F(PortMapWindowTest, ListsEveryPortWithItsDeviceAndWhetherItIsThere)
{
    fake.addOnBoard("ttyS0", 4);
    fake.addOnBoard("ttyS1", 0);
    fake.addUsb("ttyUSB0", "FTDI", "FT232R USB UART", "A50285BI");
    fake.addByIdLink("usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0", "ttyUSB0");
    // This link points to a node that is not in the tree, so the port mapped to it has to read as
    // missing although the link itself exists.
    fake.addByIdLink("usb-gone-if00", "ttyUSB4");
    fake.tree.writeFile("dev/odd name (2)", "");
    const std::string byId = fake.dev("serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
    // The keys ignore case and the first of two lines for a port wins, so com2 does not replace
    // COM2. COM99 is beyond the 16 rows, and the line without an equals sign is passed over. The
    // odd file name shows that spaces and brackets belong to the value.
    WritePorts("[Ports]\nCOM1=" + fake.dev("ttyS0") + "\nCOM2=" + byId + "\ncom2=/dev/other\nCOM3=rfc2217://cnc:4001\n"
               "COM4=" + fake.dev("serial/by-id/usb-gone-if00") + "\nCOM5=" + fake.dev("odd name (2)") +
               "\nCOM6=" + fake.dev("ttyS1") + "\nCOM99=/dev/null\njunk\n");
    linked = byId;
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
    // The two entries are ttyS0 and ttyUSB0. The odd file in the device folder can be mapped by
    // its path but is not offered as a serial device.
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
    // The link may hold a device whose node has gone, so being linked and being missing are shown
    // together instead of one hiding the other.
    linked = byId;
    const auto window = Open(1);
    const auto& list = Control<QListWidget>(*window, "DeviceList");
    EXPECT_EQ(State(*window, 1), "missing, linked");
    EXPECT_EQ(list.count(), 0);

    fake.addUsb("ttyUSB0", "", "Adapter", "");
    // The port is mapped to the by-id path, so it becomes present with this link and not with the
    // node added before it.
    fake.addByIdLink("usb-Adapter-if00", "ttyUSB0");
    EXPECT_TRUE(WaitFor([&] { return State(*window, 1) == "present, linked" && list.count() == 1; }));
    // Node and link arrive as separate changes, and the device may be listed before its link is
    // known. The size is tested first, so the element is read only when there is one.
    EXPECT_TRUE(WaitFor([&] { return window->Devices().size() == 1 && window->Devices()[0].byIdPath == byId; }));

    // Pulled while linked: the node and its by-id link go.
    fake.remove("ttyUSB0");
    std::filesystem::remove(byId);
    EXPECT_TRUE(WaitFor([&] { return State(*window, 1) == "missing, linked" && list.count() == 0; }));
}

TEST_F(PortMapWindowTest, OkWritesTheChosenDeviceKeepingOtherLinesAndCancelWritesNothing)
{
    // The comment, the port beyond the table and the line that is no setting are there to be kept:
    // saving edits the lines of the ports and leaves the others as they were.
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
    // Assigning alone has already changed the table, so an unchanged file shows that the map is
    // written on OK and not before.
    EXPECT_EQ(folder.readFile("Config/Ports.ini"), original);

    window = Open();
    Assign(*window, 3, byId);
    Assign(*window, 1, "rfc2217://127.0.0.1:4001");
    Click(*window, "ButtonOK");
    EXPECT_EQ(window->result(), QDialog::Accepted);
    // COM1 is replaced on its own line, while COM3, which had none, is added at the end.
    EXPECT_EQ(folder.readFile("Config/Ports.ini"),
              "; shop floor\n[Ports]\nCOM1=rfc2217://127.0.0.1:4001\nCOM40=/dev/ttyUSB40\nnot a line\nCOM3=" + byId + "\n");
    // Resolving goes through the saved file, so this checks that what the window writes is what
    // opening a port reads.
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
        // Index 1 is COM2, which still has its default: a refused address leaves the earlier one
        // in place.
        EXPECT_EQ(window->Addresses()[1], "/dev/ttyS1");
    }
}

TEST_F(PortMapWindowTest, TheReasonComesInTheChosenLanguage)
{
    // The file holds a single key, and %1 in its text is filled with the refused address. COM3 is
    // refused because a port name is neither a device path nor a network address.
    folder.writeFile("Language/English.Ini", "[PortMap]\nNotDevicePath=Not a path: %1\n");
    const auto window = Open();
    Assign(*window, 2, "COM3");
    EXPECT_EQ(window->Message(), "Not a path: COM3");
}

TEST_F(PortMapWindowTest, AMapThatCannotBeSavedSaysSoAndTheWindowStays)
{
    WritePorts("[Ports]\nCOM1=/dev/ttyUSB0\n");
    // The permissions are taken away after the file was written. The folder stays writable, so the
    // save has to respect the read-only file and not put a new one in its place.
    std::filesystem::permissions(folder.file("Config/Ports.ini"), std::filesystem::perms::owner_read);
    const auto window = Open();
    window->show();
    Assign(*window, 1, "/dev/ttyUSB1");
    Click(*window, "ButtonOK");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "The port map could not be saved: Unable to write to " + folder.file("Config/Ports.ini") + ".");
    // A failed save must not close the window, or the changes made in it would be lost with it.
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(folder.readFile("Config/Ports.ini"), "[Ports]\nCOM1=/dev/ttyUSB0\n");
}

TEST_F(PortMapWindowTest, TestingAMappingOpensItReportsTheLinesAndClosesItButNeverTheLinkedPort)
{
    PseudoTerminal terminal;
    const auto window = Open(1, LineSettings{1, 4, 0, 1, 1, 3000});
    // A pseudo-terminal has no modem lines, so both signals read as off and the opening still
    // counts as a success.
    Test(*window, terminal.terminal());
    EXPECT_EQ(window->Message().toStdString(), "Opened " + terminal.terminal() + ": DSR off, CTS off. Closed again.");
    Test(*window, terminal.terminal());
    EXPECT_TRUE(window->Message().startsWith("Opened")) << "closed again, so it opens again";

    // No node of this name was added to the tree, so the opening fails with 2, the code for a file
    // that is not found.
    Test(*window, fake.dev("ttyUSB9"));
    EXPECT_TRUE(window->Message().startsWith(QString::fromStdString("Could not open " + fake.dev("ttyUSB9") +
                                                                    ": Unable to open com port (win error code: 2)")))
        << window->Message().toStdString();

    // Set while the window is already open: it asks for the linked device at the time of the test,
    // so a link made in the meantime is respected too.
    linked = terminal.terminal();
    Test(*window, terminal.terminal());
    EXPECT_EQ(window->Message().toStdString(), terminal.terminal() + " is linked now; it is not opened for a test.");
}

TEST_F(PortMapWindowTest, TheSimulatorChoiceStartsOneAndMapsThePortToIt)
{
    const auto window = Open();
    window->SelectPort(4);
    Click(*window, "SimulatorButton");
    // The simulator's network port is not known beforehand, so the address is read back from the
    // map (index 3 is COM4) and only its beginning is compared.
    const std::string address = window->Addresses()[3];
    EXPECT_TRUE(address.starts_with("rfc2217://127.0.0.1:")) << address << " " << window->Message().toStdString();
    EXPECT_EQ(State(*window, 4), "network");
    Test(*window, address);
    // The simulator answers with both signals on, which tells this result apart from the one a
    // bare pseudo-terminal gives.
    EXPECT_EQ(window->Message().toStdString(), "Opened " + address + ": DSR on, CTS on. Closed again.");

    window->SimulatorProgram = folder.file("no-such-sim");
    Click(*window, "SimulatorButton");
    EXPECT_TRUE(window->Message().startsWith("The simulator could not be started: ")) << window->Message().toStdString();
    // The failed start leaves the port mapped to the simulator that is already running.
    EXPECT_EQ(window->Addresses()[3], address);
}

TEST_F(PortMapWindowTest, TheOperateMenuOpensTheWindow)
{
    // The opener returns no device, which is enough here because the test never links.
    TFormTime main(folder.path(), [](const std::string&) { return nullptr; });
    auto* action = main.findChild<QAction*>("ActionPortMap");
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->text(), "Port map");
    EXPECT_TRUE(main.findChild<QMenu*>("NOperate")->actions().contains(action));
    QString title;
    WhileDialogShows([&](QDialog& dialog) { title = dialog.windowTitle(); }, [&] { action->trigger(); });
    EXPECT_EQ(title, "Port map");
    // Opening the window and leaving it without OK must not create a map file.
    EXPECT_FALSE(folder.exists("Config/Ports.ini"));
}

// A real pseudo-terminal mapped to COM3 through the window, then the Link command over it at 8-N.
TEST_F(PortMapWindowTest, APseudoTerminalMappedThroughTheWindowCarriesTheLink)
{
    PseudoTerminal terminal;
    folder.writeFile("Config/Environment.ini", "[Main]\nPort=3\nBaud=4\nParity=0\nDataBits=1\nStopBits=0\n");
    auto window = Open(3);
    Assign(*window, 3, terminal.terminal());
    // Nothing is linked yet, so the configured port reads "in use".
    EXPECT_EQ(State(*window, 3), "present, in use");
    Click(*window, "ButtonOK");
    ASSERT_EQ(window->result(), QDialog::Accepted);

    // The main window is built after OK has saved the map, and its opener looks up COM3 in the
    // same folder. That is how the choice made in one window reaches the other.
    TFormTime main(folder.path(), SystemDeviceOpener(folder.path()));
    QTest::mouseClick(main.findChild<QPushButton*>("ButtonLink"), Qt::LeftButton);
    // The message is evaluated only when the check fails, and then the list has a first element to
    // show.
    EXPECT_TRUE(boxes.empty()) << boxes.front();
    EXPECT_TRUE(main.Link().Port().Connected());
    EXPECT_EQ(terminal.receiveThrough(RequestProgram(LinkRequestText())), RequestProgram(LinkRequestText()))
        << "without CTS and DSR only the request program goes out";
}

// The link keeps the device it opened until the port is opened again; the row says so.
TEST_F(PortMapWindowTest, ALinkedPortRemappedKeepsShowingTheLinkedDeviceUntilTheNextOpen)
{
    fake.addUsb("ttyUSB0", "", "Adapter", "0");
    fake.addUsb("ttyUSB1", "", "Adapter", "1");
    const std::string old = fake.dev("ttyUSB0"), next = fake.dev("ttyUSB1");
    const QString pending = QString::fromStdString(next + " takes effect at the next open");
    WritePorts("[Ports]\nCOM1=" + old + "\n");
    linked = old;

    auto window = Open(1);
    Assign(*window, 1, next);
    // The map and the row differ on purpose: Addresses gives what OK will save, while the table's
    // device column gives what the link has open.
    EXPECT_EQ(window->Addresses()[0], next);
    EXPECT_EQ(Cell(*window, 1, 1).toStdString(), old) << "the device the link has open";
    EXPECT_EQ(State(*window, 1), "present, linked, " + pending);
    EXPECT_EQ(window->Message(), pending);
    Click(*window, "ButtonOK");

    // A new window knows the change only from the saved file, and the link still reports the old
    // device, so the same pending text has to come out of these two facts alone.
    window = Open(1);
    EXPECT_EQ(Cell(*window, 1, 1).toStdString(), old) << "still linked on it after the map was saved";
    EXPECT_EQ(State(*window, 1), "present, linked, " + pending);
    // This is never confirmed with OK, so the file goes on mapping COM1 to the second device. The
    // last part of the test depends on that.
    Assign(*window, 1, old);
    EXPECT_EQ(State(*window, 1), "present, linked") << "mapped back: nothing waits";
    EXPECT_EQ(window->Message(), "");

    linked.reset();  // the port was closed
    window = Open(1);
    EXPECT_EQ(Cell(*window, 1, 1).toStdString(), next);
    EXPECT_EQ(State(*window, 1), "present, in use");
}

// The same through the main window: the link opened on one terminal stays there when the map
// moves its port to another.
TEST_F(PortMapWindowTest, TheMainWindowTellsTheDeviceItLinkedNotTheOneMappedSince)
{
    PseudoTerminal first, second;
    folder.writeFile("Config/Environment.ini", "[Main]\nPort=3\nBaud=4\nParity=0\nDataBits=1\nStopBits=0\n");
    WritePorts("[Ports]\nCOM3=" + first.terminal() + "\n");
    TFormTime main(folder.path(), SystemDeviceOpener(folder.path()));
    QTest::mouseClick(main.findChild<QPushButton*>("ButtonLink"), Qt::LeftButton);
    // A link can fail without any message box, so the list is checked before its first element is
    // taken.
    ASSERT_TRUE(main.Link().Port().Connected()) << (boxes.empty() ? "" : boxes.front());
    auto* action = main.findChild<QAction*>("ActionPortMap");
    // The cast is to a reference, so a different dialog coming up throws at once instead of giving
    // a null pointer.
    const auto portMap = [](QDialog& dialog) -> PortMapWindow& { return dynamic_cast<PortMapWindow&>(dialog); };

    WhileDialogShows(
        [&](QDialog& dialog) {
            Assign(portMap(dialog), 3, second.terminal());
            Click(dialog, "ButtonOK");
        },
        [&] { action->trigger(); });
    QString device, state;
    // The window is opened a second time so that its row is built from the saved map and the main
    // window's own account of what it linked.
    WhileDialogShows(
        [&](QDialog& dialog) {
            device = Cell(portMap(dialog), 3, 1);
            state = State(portMap(dialog), 3);
        },
        [&] { action->trigger(); });
    EXPECT_EQ(device.toStdString(), first.terminal());
    const std::string pending = ", linked, " + second.terminal() + " takes effect at the next open";
    // Only the end of the state is compared; whether the terminal is listed as present is left
    // open.
    EXPECT_TRUE(state.endsWith(QString::fromStdString(pending))) << state.toStdString();
}

// Without a mouse: Tab leaves the table and goes round every control; each button and field
// label has an access key, and Alt with it works.
TEST_F(PortMapWindowTest, EveryControlCanBeReachedFromTheKeyboard)
{
    const auto window = Open();
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    Control(*window, "PortTable").setFocus(Qt::TabFocusReason);
    QStringList visited;
    // Seven controls follow the table, so the eighth press must land on the table again.
    for (int i = 0; i < 8; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited << QApplication::focusWidget()->objectName();
    }
    EXPECT_EQ(visited.join(' '),
              "DeviceList AddressEdit AssignButton TestButton SimulatorButton ButtonOK ButtonCancel PortTable");

    const std::pair<const char*, const char*> captions[] = {
        {"AssignButton", "&Assign"}, {"TestButton", "&Test a mapping"}, {"SimulatorButton", "&Simulator"},
        {"ButtonOK", "&OK"},         {"ButtonCancel", "&Cancel"},        {"DevicesLabel", "&Devices found:"},
        {"AddressLabel", "D&evice or address:"},
    };
    for (const auto& [name, caption] : captions)
        EXPECT_EQ(Control(*window, name).property("text").toString(), caption) << name;

    window->SelectPort(5);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_E, Qt::AltModifier);
    EXPECT_EQ(QApplication::focusWidget()->objectName(), "AddressEdit");
    // The field already holds the address of COM5, and selecting it all makes the typed path
    // replace it instead of being added to it.
    QTest::keySequence(QApplication::focusWidget(), QKeySequence::SelectAll);
    QTest::keyClicks(QApplication::focusWidget(), "/dev/ttyACM5");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::AltModifier);
    // An access key presses its button the way a click shows, a moment later.
    EXPECT_TRUE(WaitFor([&] { return window->Addresses()[4] == "/dev/ttyACM5"; }));
}

TEST_F(PortMapWindowTest, CaptionsWithoutALetterForAKeyGetNone)
{
    CopyShippedLanguageFiles(folder);
    // Language 0 is read from the shipped files copied into the folder. Without the copy the
    // window would fall back on English, whose captions do have keys.
    const auto window = Open(1, {}, nullptr, 0);
    for (const char* name : {"AssignButton", "TestButton", "SimulatorButton", "ButtonOK", "ButtonCancel"}) {
        const QString caption = Control(*window, name).property("text").toString();
        EXPECT_FALSE(caption.isEmpty()) << name;
        EXPECT_FALSE(caption.contains('&')) << caption.toStdString();
    }
}

// Cancel leaves no simulator behind it; OK keeps the one mapped for the rest of the session.
TEST_F(PortMapWindowTest, CancelStopsTheSimulatorsItStartedAndOkKeepsThem)
{
    // The window is destroyed when this returns, so what is still running afterwards does not
    // depend on the window that started it.
    const auto startOne = [this](const char* closeWith) {
        auto window = Open();
        window->SelectPort(4);
        Click(*window, "SimulatorButton");
        const std::string address = window->Addresses()[3];
        Click(*window, closeWith);
        return address;
    };
    // Asks by connecting: a fresh window tests the address, which opens only if the simulator
    // still listens there. It changes no mapping and writes nothing.
    const auto runs = [this](const std::string& address) {
        const auto probe = Open();
        Test(*probe, address);
        return probe->Message().startsWith("Opened");
    };

    const std::string cancelled = startOne("ButtonCancel");
    ASSERT_TRUE(cancelled.starts_with("rfc2217://127.0.0.1:")) << cancelled;
    EXPECT_FALSE(runs(cancelled));
    EXPECT_FALSE(folder.exists("Config/Ports.ini"));

    const std::string kept = startOne("ButtonOK");
    EXPECT_TRUE(runs(kept));
    // The saved map leads to the simulator kept alive, so a link opened later in the session finds
    // it.
    EXPECT_EQ(ResolvePortAddress(folder.path(), "COM4"), kept);
}

// On a small screen the whole window shows, and it opens beside the main window, not over it.
TEST_F(PortMapWindowTest, FitsASmallScreenAndOpensBesideTheMainWindow)
{
    QWidget main;
    main.resize(150, 100);
    const QRect screen = main.screen()->availableGeometry();
    // QRect's right edge is left + width - 1, so a window 150 wide that touches it starts at right
    // - 149. On a screen 1024 wide that is 1023 - 149 = 874.
    const QRect left(screen.left(), screen.top(), 150, 100), right(screen.right() - 149, screen.top(), 150, 100);
    // Trying both edges makes the window find its place once to the right of the main window and
    // once to the left.
    for (const QRect& place : {left, right}) {
        main.setGeometry(place);
        main.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
        const auto window = Open(1, {}, &main);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        // The frame's size is known only once the window system has shown the window, hence the
        // wait before it.
        const QRect frame = window->frameGeometry();
        // 1024x600 less a panel and a title bar: the window shrinks that far when it must.
        EXPECT_LE(window->minimumSizeHint().height(), 540);
        EXPECT_LE(window->minimumSizeHint().width(), 1024);
        EXPECT_TRUE(screen.contains(frame)) << frame.x() << "," << frame.y() << " " << frame.width() << "x"
                                            << frame.height();
        EXPECT_FALSE(frame.intersects(main.frameGeometry())) << frame.x() << "," << frame.y();
    }
}

}  // namespace
