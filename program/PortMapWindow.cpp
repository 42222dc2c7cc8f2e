/*
 * Shows the mapped ports with their devices and states, and lets the operator give a port another
 * device, test an address or start a simulator. Edits go to Map, a copy read at construction;
 * accept() writes it back. Found holds the latest device list, renewed on change events or,
 * failing those, by a timer, and the rows are drawn from Map, Found and the link's state. The
 * address field ties the controls together: selecting a port or a device fills it, assigning and
 * testing read it. Closing goes through done(), which stops simulators whose mapping was not kept.
 */
#include "PortMapWindow.h"

#include "AccessKeyCaptions.h"
#include "EightBitText.h"
#include "ErrorDisplay.h"
#include "IniFile.h"
#include "LanguageFile.h"
#include "LocalSimulator.h"
#include "MappingTest.h"
#include "PortMap.h"
#include "Transport.h"
#include "WindowPlacement.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>
#include <utility>

namespace {

using namespace LanguageKeys;

// The order is shared by the table's columns, the header labels and the texts in ShowPort();
// ColumnCount has to stay last.
enum Column { PortColumn, DeviceColumn, StateColumn, ColumnCount };
constexpr int PollIntervalMs = 500;  // only where no change events can be had
constexpr int MinimumWidth = 640;
// The table shows this many ports without scrolling, so that the window fits a 600-pixel screen.
constexpr int VisiblePortRows = 8;

// Two addresses name the same device: the same node through any links, or the same text.
bool SameDevice(const std::string& a, const std::string& b)
{
    // The error_code overloads keep canonical() from throwing on a path that does not exist. Both
    // paths must resolve for the nodes to count: a link to /dev/ttyUSB0 equals /dev/ttyUSB0 while
    // the device is there, but once it is unplugged, and for network addresses, the plain text
    // decides.
    std::error_code error, otherError;
    const auto nodeA = std::filesystem::canonical(a, error);
    const auto nodeB = std::filesystem::canonical(b, otherError);
    return (!error && !otherError) ? nodeA == nodeB : a == b;
}

// The words for each reason an address cannot work; %1, where there is one, is the address.
constexpr std::pair<AddressFault, PortMapText> AddressFaultTexts[] = {
    {AddressFault::NoDevice, PortMapNoDevice},
    {AddressFault::NotNetworkAddress, PortMapNotNetworkAddress},
    {AddressFault::NotDevicePath, PortMapNotDevicePath},
    {AddressFault::EndsWithBlank, PortMapEndsWithBlank},
    {AddressFault::TooLong, PortMapTooLong},
};

QString DeviceLine(const SerialDeviceInfo& device)
{
    // Gives for example "ttyUSB0 — USB Serial:  /dev/ttyUSB0"; without a description the dash goes
    // too.
    QString line = EightBitText(device.name);
    if (!device.description.empty())
        line += " — " + EightBitText(device.description);
    return line + ":  " + EightBitText(device.PreferredAddress());
}

}  // namespace

PortMapWindow::PortMapWindow(std::string programFolder, std::int32_t languageIndex, LineSettings line,
                             PortMapLink link, PortMapDeviceSources devices, QWidget* parent)
    : QDialog(parent),
      OpenDevice([](const std::string& address) { return DeviceForAddress(address); }),
      SimulatorProgram(programFolder + "/cnc-sim"),
      ProgramFolder(std::move(programFolder)),
      Line(line),
      Link(std::move(link)),
      Sources(std::move(devices)),
      Texts(ReadLanguageTextsOrEnglish(ProgramFolder + "/", languageIndex, PortMapSection, PortMap)),
      Map(ReadPortMap(ProgramFolder))
{
    setObjectName("PortMapWindow");
    setWindowTitle(Text(PortMapCaption));
    BuildControls();
    Refresh();
    // Needs the controls built, as the selection handler fills the address field from Map. A link
    // port outside the mapped range selects the first port instead.
    SelectPort(Link.port >= FirstMappedPort && Link.port <= LastMappedPort ? Link.port : FirstMappedPort);
    WatchDevices();
    if (parent)
        PlaceBesideWindow(*this, *parent);
}

PortMapWindow::~PortMapWindow()
{
    // As a child of the window the notifier would otherwise be deleted by the QObject base, after
    // the members and so after Events, whose descriptor it watches.
    delete EventsNotifier;
}

QString PortMapWindow::Text(PortMapText which) const
{
    return EightBitText(Texts.at(which));
}

void PortMapWindow::BuildControls()
{
    auto* layout = new QVBoxLayout(this);

    PortTable = new QTableWidget(static_cast<int>(MappedPortCount), ColumnCount, this);
    PortTable->setObjectName("PortTable");
    PortTable->setHorizontalHeaderLabels({Text(PortMapPort), Text(PortMapDevice), Text(PortMapState)});
    PortTable->verticalHeader()->hide();
    PortTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    PortTable->setSelectionMode(QAbstractItemView::SingleSelection);
    PortTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Arrows move between the ports; Tab goes on to the next control.
    PortTable->setTabKeyNavigation(false);
    PortTable->horizontalHeader()->setSectionResizeMode(PortColumn, QHeaderView::ResizeToContents);
    PortTable->horizontalHeader()->setSectionResizeMode(DeviceColumn, QHeaderView::Stretch);
    PortTable->horizontalHeader()->setSectionResizeMode(StateColumn, QHeaderView::ResizeToContents);
    PortTable->verticalHeader()->setDefaultSectionSize(PortTable->fontMetrics().height() + 6);
    // One row more than the visible ports leaves room for the header, and 4 pixels for the frame.
    // With a font height of 16 a row is 22 pixels, so the minimum is 22 * 9 + 4 = 202.
    PortTable->setMinimumHeight(PortTable->verticalHeader()->defaultSectionSize() * (VisiblePortRows + 1) + 4);
    layout->addWidget(PortTable);
    connect(PortTable, &QTableWidget::itemSelectionChanged, this, [this] {
        // An emptied selection gives 0, and the address field then keeps its text.
        if (const int number = SelectedPort())
            AddressEdit->setText(EightBitText(Map[number - FirstMappedPort]));
    });

    auto* devicesLabel = new QLabel(this);
    devicesLabel->setObjectName("DevicesLabel");
    layout->addWidget(devicesLabel);
    DeviceList = new QListWidget(this);
    DeviceList->setObjectName("DeviceList");
    DeviceList->setMaximumHeight(DeviceList->fontMetrics().height() * 6);
    layout->addWidget(DeviceList);
    connect(DeviceList, &QListWidget::currentRowChanged, this, [this](int row) {
        // The row is -1 when the list has no current item.
        if (row >= 0 && row < static_cast<int>(Found.size()))
            AddressEdit->setText(EightBitText(Found[row].PreferredAddress()));
    });

    auto* addressLabel = new QLabel(this);
    addressLabel->setObjectName("AddressLabel");
    layout->addWidget(addressLabel);
    auto* addressRow = new QHBoxLayout;
    AddressEdit = new QLineEdit(this);
    AddressEdit->setObjectName("AddressEdit");
    addressRow->addWidget(AddressEdit, 1);
    // Captions are not set here but in SetCaptionsWithAccessKeys(), which finds its controls by
    // these object names.
    const std::pair<const char*, std::pair<PortMapText, void (PortMapWindow::*)()>> buttons[] = {
        {"AssignButton", {PortMapAssign, &PortMapWindow::AssignAddress}},
        {"TestButton", {PortMapTest, &PortMapWindow::TestMapping}},
        {"SimulatorButton", {PortMapSimulator, &PortMapWindow::StartSimulator}},
    };
    for (const auto& [name, textAndHandler] : buttons) {
        auto* button = new QPushButton(this);
        button->setObjectName(name);
        // Push buttons in a QDialog are auto-default unless told otherwise, so Enter in the
        // address field could press one of these.
        button->setAutoDefault(false);
        addressRow->addWidget(button);
        // The handler is captured by value because the buttons array is gone by the time of a
        // click.
        connect(button, &QPushButton::clicked, this, [this, handler = textAndHandler.second] { RunGuarded([&] { (this->*handler)(); }); });
    }
    layout->addLayout(addressRow);

    MessageLine = new QLabel(this);
    MessageLine->setObjectName("MessageLine");
    MessageLine->setWordWrap(true);
    MessageLine->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(MessageLine);

    auto* box = new QDialogButtonBox(this);
    auto* ok = box->addButton(QString(), QDialogButtonBox::AcceptRole);
    ok->setObjectName("ButtonOK");
    auto* cancel = box->addButton(QString(), QDialogButtonBox::RejectRole);
    cancel->setObjectName("ButtonCancel");
    connect(box, &QDialogButtonBox::accepted, this, &PortMapWindow::accept);
    connect(box, &QDialogButtonBox::rejected, this, &PortMapWindow::reject);
    layout->addWidget(box);
    setMinimumWidth(MinimumWidth);

    // A label's access key moves the focus to its buddy, which is how Alt reaches the list and the
    // address field.
    devicesLabel->setBuddy(DeviceList);
    addressLabel->setBuddy(AddressEdit);
    // Comes last, since the controls it names must exist by then.
    SetCaptionsWithAccessKeys();
}

// Every button, and the labels of the list and the address field, can be reached with Alt and a
// letter of its caption; the buttons have the first pick.
void PortMapWindow::SetCaptionsWithAccessKeys()
{
    const std::pair<const char*, PortMapText> captions[] = {
        {"AssignButton", PortMapAssign}, {"TestButton", PortMapTest}, {"SimulatorButton", PortMapSimulator},
        {"ButtonOK", PortMapOK},         {"ButtonCancel", PortMapCancel}, {"DevicesLabel", PortMapDevices},
        {"AddressLabel", PortMapAddress},
    };
    ::SetCaptionsWithAccessKeys(*this, std::span<const std::pair<const char*, PortMapText>>(captions), Texts);
}

void PortMapWindow::WatchDevices()
{
    try {
        Events = Sources.watch();
        EventsNotifier = new QSocketNotifier(Events->Descriptor(), QSocketNotifier::Read, this);
        connect(EventsNotifier, &QSocketNotifier::activated, this, [this] {
            // Drained before the refresh: unread events would keep the notifier firing, and a
            // change that arrives during the refresh still raises a new one.
            Events->Drain();
            Refresh();
        });
    } catch (const std::exception&) {
        // No word of changes to be had: look again twice a second, which is cheap.
        auto* poll = new QTimer(this);
        connect(poll, &QTimer::timeout, this, &PortMapWindow::Refresh);
        poll->start(PollIntervalMs);
    }
}

void PortMapWindow::Refresh()
{
    std::vector<SerialDeviceInfo> devices = Sources.list();
    // Refilled only on a change, so that the poll timer does not throw away the current row and
    // the scroll position twice a second.
    if (devices != Found || DeviceList->count() != static_cast<int>(devices.size())) {
        Found = std::move(devices);
        // Keeps the refill from reaching the row handler, which could put a device's address over
        // what the operator is typing.
        const QSignalBlocker quiet(DeviceList);
        DeviceList->clear();
        for (const SerialDeviceInfo& device : Found)
            DeviceList->addItem(DeviceLine(device));
    }
    // Redrawn even when the devices are unchanged, because the link's state may have changed. It
    // follows the update of Found, which StateText() reads.
    for (int number = FirstMappedPort; number <= LastMappedPort; ++number)
        ShowPort(number);
}

void PortMapWindow::ShowPort(int number)
{
    const int row = number - FirstMappedPort;
    // While the port is linked this shows the device actually open, which may differ from the one
    // just assigned in Map.
    const QString texts[ColumnCount] = {EightBitText(PortName(number)),
                                        EightBitText(LinkedDevice(number).value_or(Map[row])), StateText(number)};
    for (int column = 0; column < ColumnCount; ++column) {
        // Cells are created on the first pass and reused on later ones.
        QTableWidgetItem* item = PortTable->item(row, column);
        if (!item) {
            item = new QTableWidgetItem;
            PortTable->setItem(row, column, item);
        }
        item->setText(texts[column]);
        QFont font = item->font();
        font.setBold(number == Link.port);
        item->setFont(font);
    }
}

// The state of the device the port stands for now: the one linked, while the port is linked.
QString PortMapWindow::StateText(int number) const
{
    const std::optional<std::string> linked = LinkedDevice(number);
    const std::string& address = linked ? *linked : Map[number - FirstMappedPort];
    // Network addresses are not looked up among the local devices, so they are never shown as
    // present or missing.
    QString state = TransportOf(address) != Transport::Local        ? Text(PortMapNetwork)
                    : DevicePresent(address, Found, Sources.roots) ? Text(PortMapPresent)
                                                                   : Text(PortMapMissing);
    // The link's port without a linked address reads as in use. A full example: port linked to
    // /dev/ttyUSB0, then assigned /dev/ttyUSB1, shows present, linked and the notice that
    // /dev/ttyUSB1 comes with the next open.
    if (number == Link.port)
        state += ", " + Text(linked ? PortMapLinked : PortMapInUse);
    if (WaitsForNextOpen(number))
        state += ", " + Text(PortMapNextOpen).arg(EightBitText(Map[number - FirstMappedPort]));
    return state;
}

std::optional<std::string> PortMapWindow::LinkedDevice(int number) const
{
    // Empty for every port but the link's, and for that one too when the link reports no address.
    // Asked afresh on each call, so the answer follows the link.
    return number == Link.port ? Link.linkedAddress() : std::nullopt;
}

bool PortMapWindow::WaitsForNextOpen(int number) const
{
    // Compares devices, not texts: assigning another path to the node already open leaves nothing
    // to wait for.
    const std::optional<std::string> linked = LinkedDevice(number);
    return linked && !SameDevice(*linked, Map[number - FirstMappedPort]);
}

void PortMapWindow::SelectPort(int number)
{
    // A changed selection also runs the handler that loads the port's mapped address into the
    // address field.
    PortTable->selectRow(number - FirstMappedPort);
}

int PortMapWindow::SelectedPort() const
{
    const auto rows = PortTable->selectionModel()->selectedRows();
    // 0 means no port is selected; callers must check it before indexing Map.
    return rows.isEmpty() ? 0 : rows.front().row() + FirstMappedPort;
}

QString PortMapWindow::Message() const
{
    return MessageLine->text();
}

void PortMapWindow::Say(const QString& message)
{
    MessageLine->setText(message);
}

void PortMapWindow::AssignAddress()
{
    const int number = SelectedPort();
    const std::string address = AddressEdit->text().toLocal8Bit().toStdString();
    // The reason is already on the message line, and Map stays as it was.
    if (RefusedAddress(address))
        return;
    if (number == 0)
        return;
    // Changes only the window's copy; the file follows in accept(), so Cancel drops it.
    Map[number - FirstMappedPort] = address;
    // The link keeps the device it has open; the operator learns when the new one comes in.
    Say(WaitsForNextOpen(number) ? Text(PortMapNextOpen).arg(EightBitText(address)) : QString());
    ShowPort(number);
}

void PortMapWindow::StartSimulator()
{
    try {
        // Returns once the simulator listens, so the address can be tested at once. The window is
        // blocked meanwhile, for some seconds at worst.
        const std::string address = StartLocalSimulator(SimulatorProgram);
        // Recorded before the assignment, so that done() can stop the simulator even if no port
        // was selected and nothing was assigned.
        StartedSimulators.push_back(address);
        AddressEdit->setText(EightBitText(address));
    } catch (const std::exception& error) {
        Say(Text(PortMapSimulatorFailed).arg(EightBitText(error.what())));
        return;
    }
    // Takes the address from the field just filled, so a simulator passes the same checks as a
    // typed address.
    AssignAddress();
}

bool PortMapWindow::RefusedAddress(const std::string& address)
{
    const auto problem = AddressProblem(address);
    if (!problem)
        return false;
    // The entry is used without a check for the end, so a new AddressFault needs its row in
    // AddressFaultTexts.
    const auto* entry = std::ranges::find(AddressFaultTexts, *problem, &std::pair<AddressFault, PortMapText>::first);
    // Not arg(): some of these words have no place for the address.
    Say(Text(entry->second).replace("%1", EightBitText(address)));
    return true;
}

bool PortMapWindow::LinkedAddress(const std::string& address) const
{
    // Asking for the link's own port gives the linked address whatever row is selected.
    const std::optional<std::string> linked = LinkedDevice(Link.port);
    return linked && SameDevice(address, *linked);
}

void PortMapWindow::TestMapping()
{
    const std::string address = AddressEdit->text().toLocal8Bit().toStdString();
    if (RefusedAddress(address))
        return;
    const QString shown = EightBitText(address);
    // The device the link holds is reported as linked and not opened a second time.
    if (LinkedAddress(address)) {
        Say(Text(PortMapTestLinked).arg(shown));
        return;
    }
    const MappingTestResult result = TestMappedAddress(OpenDevice, Line, address);
    if (!result.opened) {
        const std::string detail = result.detail.empty() ? "" : "\n" + result.detail;
        // Both values go into one arg() call, so a %2 inside the address is not taken for a place
        // to fill.
        Say(Text(PortMapTestFailed).arg(shown, EightBitText(result.message + detail)));
        return;
    }
    const auto onOff = [this](bool on) { return Text(on ? PortMapOn : PortMapOff); };
    Say(Text(PortMapTestOpened).arg(shown, onOff(result.dsr), onOff(result.cts)));
}

void PortMapWindow::accept()
{
    try {
        // When the write fails the window stays open with its edits and its simulators, so the
        // operator can try again or cancel.
        WritePortMap(ProgramFolder, Map);
    } catch (const std::exception& error) {
        const QString message = Text(PortMapSaveFailed).arg(EightBitText(error.what()));
        Say(message);
        ShowErrorMessage(message.toLocal8Bit().toStdString());
        return;
    }
    QDialog::accept();
}

void PortMapWindow::done(int result)
{
    // A simulator started for a mapping that was not kept would run unused until the program ends.
    if (result != QDialog::Accepted)
        for (const std::string& address : StartedSimulators)
            StopLocalSimulator(address);
    // After OK the simulators run on, owned by the application; forgetting them here keeps a later
    // Cancel of this window from stopping them.
    StartedSimulators.clear();
    QDialog::done(result);
}
