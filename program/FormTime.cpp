#include "FormTime.h"

#include "ui_FormTime.h"

#include "AccessKeys.h"
#include "AdviceTexts.h"
#include "DesktopNotifier.h"
#include "DynamicLibrary.h"
#include "EightBitText.h"
#include "EnvironmentFile.h"
#include "ErrorAdvice.h"
#include "ErrorDisplay.h"
#include "FileSystem.h"
#include "FirstFrame.h"
#include "LanguageFile.h"
#include "LanguageKeys.h"
#include "LinkMonitor.h"
#include "LinkTiming.h"
#include "MachineProfile.h"
#include "MachineStateTracker.h"
#include "ProfileChoice.h"
#include "MainThread.h"
#include "MonitorTexts.h"
#include "PortConfiguration.h"
#include "PortMap.h"
#include "PortMapWindow.h"
#include "ProfileEditor.h"
#include "ProfileEditorTexts.h"
#include "ProgramFrames.h"
#include "ReasonGiving.h"
#include "ReasonPrompt.h"
#include "RS232.h"
#include "SettingsLocation.h"
#include "StateHistory.h"
#include "StateWindow.h"
#include "StateWindowTexts.h"
#include "StatusPanels.h"
#include "WindowPlacement.h"
#include "WindowTitle.h"

#include <QCloseEvent>
#include <QShowEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QLoggingCategory>
#include <QLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>

#include <unistd.h>

#include <array>
#include <filesystem>
#include <iostream>
#include <optional>
#include <thread>
#include <utility>

namespace {

// The serial component's errors with the device's own words. Off unless a technician turns it on
// (QT_LOGGING_RULES="cnc.timer.link.warning=true"): the program itself keeps no log.
Q_LOGGING_CATEGORY(LinkLog, "cnc.timer.link", QtCriticalMsg)

void LogComponentError(const std::exception& error)
{
    if (const auto* component = dynamic_cast<const EComPort*>(&error))
        qCWarning(LinkLog).noquote() << component->what() << "-" << component->Detail().c_str();
}

constexpr int ClientWidth = 368;
constexpr int ClientHeight = 41;
constexpr int StatusBarHeight = 19;
constexpr int LinePanelWidth = 100;  // panels 0 and 1; panel 2 takes the rest

// Each menu item and the command it is bound to.
std::array<std::pair<QAction*, QAction*>, 5> MenuItemLinks(const Ui::FormTime& ui)
{
    return {{
        {ui.N16, ui.ActionLanguage},
        {ui.N5, ui.ActionExit},
        {ui.Comm1, ui.ActionSetup},
        {ui.N12, ui.ActionHelp},
        {ui.N13, ui.ActionAbout},
    }};
}

// Sets the texts of a group of sibling menu entries, each given an access key.
void SetWithAccessKeys(const std::vector<std::pair<std::function<void(const QString&)>, QString>>& entries)
{
    std::vector<std::string> captions;
    for (const auto& entry : entries)
        captions.push_back(entry.second.toStdString());
    const auto keyed = WithAccessKeys(captions);
    for (std::size_t i = 0; i < entries.size(); ++i)
        entries[i].first(EightBitText(keyed[i]));
}

// The name of a machine whose profile names none.
std::string ComputerName()
{
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) != 0)
        return "localhost";
    return host;
}

}  // namespace

TFormTime::TFormTime(std::string programFolder, TComPort::DeviceOpener openDevice, QWidget* parent)
    : QMainWindow(parent),
      MdiWait([](std::chrono::milliseconds interval) { std::this_thread::sleep_for(interval); }),
      Session(std::move(openDevice), QtMainThreadPost()),
      Timer1(new QTimer(this)),
      ui(std::make_unique<Ui::FormTime>()),
      ProgramFolder(std::move(programFolder))
{
    // The pictures live in a static library, whose resources the linker would otherwise drop.
    Q_INIT_RESOURCE(Timer);
    ui->setupUi(this);
    AfterFirstFrame(*this, [this] { ShowPictures(); });
    KeepEmptyTitleBlank(*this);
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    centralWidget()->setFixedSize(ClientWidth, ClientHeight);
    statusBar()->setFixedHeight(StatusBarHeight);
    layout()->setSizeConstraint(QLayout::SetFixedSize);

    Timer1->setObjectName("Timer1");
    Timer1->setInterval(PollInterval);
    BuildStatusPanels();
    BindCommands();
    ActionPortMap = AddOperateCommand("ActionPortMap", &TFormTime::ActionPortMapExecute);
    ActionMonitor = AddOperateCommand("ActionMonitor", &TFormTime::ActionMonitorExecute);
    ActionState = AddOperateCommand("ActionState", &TFormTime::ActionStateExecute);
    ActionProfileEditor = AddOperateCommand("ActionProfileEditor", &TFormTime::ActionProfileEditorExecute);
    // Errors shown from here on carry the details of the port they concern.
    SetErrorDetailer([this](const std::exception& error) {
        LogComponentError(error);
        return ExceptionDetails(error, ProgramFolder, Session.Port().Port,
                                ReadAdviceWords(ProgramFolderWithSeparator(), LanguageIndex));
    });

    // The recording runs from here to the window's end, whatever windows are open.
    ProfileInForce chosen = ReadProfileShowingProblems();
    Recorded = std::make_unique<LinkRecording>(chosen.Machine, std::move(chosen.Profile), QtMainThreadPost());
    Recorded->Traffic().OnHistoryFileProblem = [this](const std::string& text) { ShowRecordingProblem(text); };
    Recorded->AddSink(HistoryWriter);
    WatchForOperator();
    Session.AddObserver(*Recorded);

    FormCreate();
    adjustSize();
    if (const QScreen* display = screen())
        move(display->availableGeometry().center() - rect().center());
}

TFormTime::~TFormTime()
{
    SetErrorDetailer(nullptr);
    // The window is going: the port's last off reports have nowhere to go.
    Session.OnCTSChange = nullptr;
    Session.OnDSRChange = nullptr;
    // Closing is recorded too: the machine is not linked from here on.
    Session.Close();
    Session.RemoveObserver(*Recorded);
}

bool TFormTime::Polling() const
{
    return Timer1->isActive();
}

void TFormTime::RunCommand(void (TFormTime::*command)())
{
    Requests.RunCommand([this, command] { (this->*command)(); });
}

void TFormTime::BuildStatusPanels()
{
    Panels = ::BuildStatusPanels(*statusBar(), {LinePanelWidth, LinePanelWidth}, "StatusPanel");
}

void TFormTime::BindCommands()
{
    // A command without an operation is switched off, so Help and About show greyed.
    const std::array<std::pair<QAction*, void (TFormTime::*)()>, 5> commands = {{
        {ui->ActionLanguage, &TFormTime::ActionLanguageExecute},
        {ui->ActionExit, &TFormTime::ActionExitExecute},
        {ui->ActionSetup, &TFormTime::ActionSetupExecute},
        {ui->ActionHelp, nullptr},
        {ui->ActionAbout, nullptr},
    }};
    for (const auto& [action, handler] : commands) {
        action->setEnabled(handler != nullptr);
        if (handler)
            connect(action, &QAction::triggered, this, [this, handler = handler] { RunCommand(handler); });
        connect(action, &QAction::changed, this, &TFormTime::RefreshMenuItems);
    }

    // Each menu item follows its command: caption, picture, enabled state; choosing it runs it.
    for (const auto& [item, action] : MenuItemLinks(*ui))
        connect(item, &QAction::triggered, action, &QAction::trigger);
    RefreshMenuItems();

    connect(ui->ButtonLink, &QPushButton::clicked, this, [this] { RunCommand(&TFormTime::ButtonLinkClick); });
    connect(Timer1, &QTimer::timeout, this, [this] { RunCommand(&TFormTime::Timer1Timer); });
    Session.OnCTSChange = [this](bool on) { Requests.RunCommand([&] { ComPortCTSChange(on); }); };
    Session.OnDSRChange = [this](bool on) { Requests.RunCommand([&] { ComPortDSRChange(on); }); };
}

QAction* TFormTime::AddOperateCommand(const char* objectName, void (TFormTime::*handler)())
{
    auto* action = new QAction(this);
    action->setObjectName(objectName);
    ui->NOperate->addAction(action);
    connect(action, &QAction::triggered, this, [this, handler] { RunCommand(handler); });
    return action;
}

void TFormTime::ActionStateExecute()
{
    if (!States) {
        const LinkRecording& recording = *Recorded;
        StateWindowFacts facts;
        facts.Line = [&recording] {
            const LinkFacts& link = recording.Facts();
            return std::optional(LinkLineFacts{link.PortOpen, link.Lines.DSR});
        };
        facts.History = [this]() -> StateHistory& { return HistoryForWriting(); };
        facts.StopOptionsChanged = [this](const StopListOptions& options) { StopOptions = options; };
        States = std::make_unique<StateWindow>(recording.States(), HistoryPath(), this, std::move(facts));
        States->SetStopOptions(StopOptions);
        States->ApplyLanguage(ProgramFolderWithSeparator(), LanguageIndex);
        PlaceBesideWindow(*States, *this);
    }
    States->show();
    States->raise();
    States->activateWindow();
}

std::string TFormTime::MachineProfileFileToRead() const
{
    return ConfigFileToRead(ProgramFolder, std::string(MachineProfileFileName));
}

std::string TFormTime::MachineProfileFileToWrite() const
{
    return ConfigFileToWrite(ProgramFolder, std::string(MachineProfileFileName));
}

std::string TFormTime::HistoryPath() const
{
    return ConfigFileToWrite(ProgramFolder, StateHistoryFileName);
}

ProfileInForce TFormTime::ReadProfileShowingProblems()
{
    const std::string path = MachineProfileFileToRead();
    MachineProfileReading reading = ReadMachineProfile(path);
    for (const std::string& problem : reading.Problems)
        ShowRecordingProblem(problem);
    ProfileInForce chosen = ChooseProfile(reading, path, HistoryPath(), ComputerName());
    if (!chosen.Notice.empty())
        ShowRecordingProblem(chosen.Notice);
    if (reading.Loaded)
        HistoryWriter.ProfileLoaded(reading.Text, UtcMs(std::chrono::system_clock::now()));
    return chosen;
}

void TFormTime::ReloadMachineProfile()
{
    Recorded->SetProfile(ReadProfileShowingProblems().Profile);
}

// Made at the first thing to record, so that a program never linked leaves no file.
StateHistory& TFormTime::OpenHistory()
{
    // A folder that cannot be made shows as a history that cannot be opened.
    CreateFolders(ConfigFolderToWrite(ProgramFolder));
    StateHistoryOptions options;
    options.KeepDays = Recorded->Profile().KeepDays;
    // Told on the history's own thread: standard error at once, the notice on this one.
    options.OnProblem = [this](const StateHistoryProblem& problem) {
        std::cerr << "Timer: " << problem.Message << std::endl;
        QMetaObject::invokeMethod(
            this,
            [this, text = problem.Message, corrupt = problem.Kind == StateHistoryProblemKind::Corrupt] {
                ShowNotice(text);
                if (corrupt)
                    OfferNewHistory();
            },
            Qt::QueuedConnection);
    };
    History = std::make_unique<StateHistory>(HistoryPath(), std::move(options));
    return *History;
}

StateHistory& TFormTime::HistoryForWriting()
{
    return History ? *History : OpenHistory();
}

void TFormTime::WatchForOperator()
{
    Prompt = new ReasonPrompt(*this, [this](std::int64_t stopStartMs, const StopReason& reason) {
        RunGuarded([&] { HistoryForWriting().GiveReason(ReasonGiven(Recorded->Machine(), stopStartMs, reason, UtcMs(std::chrono::system_clock::now()))); });
    });
    Notifier = new DesktopNotifier(QDBusConnection::sessionBus(), this);
    OperatorEvents.OnReasonWanted = [this](std::int64_t stopStartMs, const std::string&) {
        Prompt->Ask(Recorded->Machine(), stopStartMs, Recorded->Profile().Reasons);
    };
    OperatorEvents.OnAlertChanged = [this](const AlertEvent& event) { Notifier->Tell(Recorded->Machine(), event); };
    Recorded->AddSink(OperatorEvents);
}

void TFormTime::ShowRecordingProblem(const std::string& text)
{
    std::cerr << "Timer: " << text << std::endl;
    ShowNotice(text);
}

// Problems found before the window is up (a bad profile at start) wait for it, so that the
// notice stands beside the window it belongs to instead of alone in a corner.
void TFormTime::ShowNotice(const std::string& text)
{
    if (!Notice) {
        Notice = new QMessageBox(QMessageBox::Warning, windowTitle(), {}, QMessageBox::Close, this);
        Notice->setObjectName("RecordingNotice");
        Notice->setWindowModality(Qt::NonModal);
    }
    const QString line = QString::fromStdString(text);
    const bool gathering = Notice->isVisible() || NoticePending;
    Notice->setText(gathering ? Notice->text() + '\n' + line : line);
    NoticePending = !isVisible();
    if (!NoticePending)
        PresentNotice();
}

// A damaged history is kept whole, moved aside under a dated name, and a new one begun: only on
// the operator's word, as the old one may still be worth a look.
void TFormTime::OfferNewHistory()
{
    if (Notice->findChild<QPushButton*>("NewHistoryButton"))
        return;
    const std::string caption = ReadLanguageTextsOrEnglish(ProgramFolderWithSeparator(), LanguageIndex,
                                                           LanguageKeys::TimeSection,
                                                           std::array{StateWindowTexts::NewHistory})
                                    .front();
    QPushButton* button = Notice->addButton(EightBitText(caption), QMessageBox::AcceptRole);
    button->setObjectName("NewHistoryButton");
    connect(button, &QPushButton::clicked, this, [this, button] {
        Notice->removeButton(button);
        button->deleteLater();
        if (History)
            History->MoveAsideAndStartAnew();
    });
}

void TFormTime::PresentNotice()
{
    NoticePending = false;
    Notice->setWindowTitle(windowTitle());
    const bool placed = Notice->isVisible();
    // A box centres itself over its window as it shows: it is placed once it has.
    Notice->show();
    if (!placed)
        PlaceBesideWindow(*Notice, *this);
}

void TFormTime::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (NoticePending)
        PresentNotice();
}

void TFormTime::ActionMonitorExecute()
{
    if (!Monitor) {
        Monitor = std::make_unique<LinkMonitor>(*Recorded, this);
        Monitor->ApplyLanguage(ProgramFolderWithSeparator(), LanguageIndex);
        PlaceBesideWindow(*Monitor, *this);
    }
    Monitor->show();
    Monitor->raise();
    Monitor->activateWindow();
}

// Decoding the pictures (the first images the program reads) is work the first frame can do
// without; the window's icon and the commands' pictures come just after it.
void TFormTime::ShowPictures()
{
    setWindowIcon(QIcon(":/icons/timer.png"));
    const std::array<std::pair<QAction*, const char*>, 2> pictures = {{
        {ui->ActionExit, ":/icons/exit.png"},
        {ui->ActionSetup, ":/icons/commsetup.png"},
    }};
    for (const auto& [action, file] : pictures)
        action->setIcon(QIcon(file));
}

void TFormTime::RefreshMenuItems()
{
    for (const auto& [item, action] : MenuItemLinks(*ui)) {
        item->setText(action->text());
        item->setIcon(action->icon());
        item->setEnabled(action->isEnabled());
    }
    // The File and Operate items show their captions as they are; the Help items get access keys.
    SetWithAccessKeys({
        {[this](const QString& text) { ui->N12->setText(text); }, ui->ActionHelp->text()},
        {[this](const QString& text) { ui->N13->setText(text); }, ui->ActionAbout->text()},
    });
}

std::string TFormTime::ProgramFolderWithSeparator() const
{
    return ProgramFolder + "/";
}

// The library is bound at each use and freed once the call has returned; a missing library or
// export is no error: the command's later steps run all the same.
template <class Function, class... Arguments>
void TFormTime::CallLibraryExport(const char* exportName, Arguments... arguments)
{
    const auto library = DynamicLibrary::Load("RS232.dll", ProgramFolder);
    if (!library)
        return;
    if (const auto function = reinterpret_cast<Function>(library->Symbol(exportName)))
        function(arguments...);
}

void TFormTime::FormCreate()
{
    Timer1->stop();
    Panels[0]->setText("DSR OFF");
    Panels[1]->setText("CTS OFF");
    ReadEnvironment();
    ApplyLanguage(LanguageIndex);
    ApplyLineSettings();
}

void TFormTime::FormClose()
{
    CloseComPort();
    WriteEnvironment();
}

void TFormTime::closeEvent(QCloseEvent* event)
{
    // A close asked for while a command runs waits until the command has ended.
    if (Requests.KeepWhileCommandRuns()) {
        event->ignore();
        return;
    }
    // A settings file that cannot be written keeps the window open, port already closed; when
    // the session is ending nobody can retry, so the program ends with a failure status.
    event->ignore();
    Requests.RunCommand([&] {
        FormClose();
        event->accept();
    });
    if (!event->isAccepted() && SessionEnding())
        QCoreApplication::exit(1);
}

void TFormTime::ActionExitExecute()
{
    close();
}

void TFormTime::ActionSetupExecute()
{
    const std::string folder = ProgramFolderWithSeparator();
    CallLibraryExport<Show_Form_Function>("Show_Form", &Line.Port, &Line.Baud, &Line.Parity, &Line.DataBits,
                                          &Line.StopBits, &Line.SleepTime, folder.c_str(), LanguageIndex);
    ApplyLineSettings();
    WriteEnvironment();
}

void TFormTime::ActionLanguageExecute()
{
    const std::string folder = ProgramFolderWithSeparator();
    CallLibraryExport<Show_Language_Form_Function>("Show_Language_Form", folder.c_str(), &LanguageIndex);
    ApplyLanguage(LanguageIndex);
}

// The port map is used at the next open of the port; a linked port stays as it is.
void TFormTime::ActionPortMapExecute()
{
    const auto linkedAddress = [this]() -> std::optional<std::string> {
        return Session.Port().Connected() ? std::optional(OpenedAddress) : std::nullopt;
    };
    PortMapWindow window(ProgramFolder, LanguageIndex, Line, {Line.Port, linkedAddress}, {}, this);
    window.exec();
}

void TFormTime::ActionProfileEditorExecute()
{
    ProfileEditorLink link;
    link.ProfilePath = MachineProfileFileToWrite();
    if (const std::string inUse = MachineProfileFileToRead(); inUse != link.ProfilePath && std::filesystem::exists(inUse))
        link.ProfileInUse = inUse;
    link.LiveWord = [this] { return Recorded->Facts().StatusWord; };
    link.ProfileWritten = [this](const MachineProfile&) { ReloadMachineProfile(); };
    ProfileEditor editor(ProgramFolder, LanguageIndex, std::move(link), this);
    editor.exec();
}

void TFormTime::ReadEnvironment()
{
    const Environment environment = ReadEnvironmentFile(ProgramFolder);
    Line = environment.Line;
    LanguageIndex = environment.LanguageIndex;
    StopOptions = ReadStopListSettings(ProgramFolder);
}

void TFormTime::WriteEnvironment()
{
    WriteEnvironmentFile(ProgramFolder, Environment{Line, LanguageIndex});
    WriteStopListSettings(ProgramFolder, StopOptions);
}

void TFormTime::ApplyLanguage(std::int32_t languageIndex)
{
    namespace Key = LanguageKeys::Key;
    using Window = TFormTime;
    using Text = const std::string&;
    // A command's caption is also its menu item's.
    static constexpr std::array<CaptionEntry<Window>, LanguageKeys::Time.size()> Captions{{
        {Key::FormCaption, [](Window& window, Text text) { window.setWindowTitle(EightBitText(text)); }},
        {Key::File, [](Window& window, Text text) { window.ui->NFile->setTitle(EightBitText(text)); }},
        {Key::Exit, [](Window& window, Text text) { window.ui->ActionExit->setText(EightBitText(text)); }},
        {Key::Language, [](Window& window, Text text) { window.ui->ActionLanguage->setText(EightBitText(text)); }},
        {Key::Operate, [](Window& window, Text text) { window.ui->NOperate->setTitle(EightBitText(text)); }},
        {Key::Setup, [](Window& window, Text text) { window.ui->ActionSetup->setText(EightBitText(text)); }},
        {Key::Help, [](Window& window, Text text) { window.ui->NHelp->setTitle(EightBitText(text)); }},
        {Key::Help, [](Window& window, Text text) { window.ui->ActionHelp->setText(EightBitText(text)); }},
        {Key::About, [](Window& window, Text text) { window.ui->ActionAbout->setText(EightBitText(text)); }},
        {Key::Link, [](Window& window, Text text) { window.ui->ButtonLink->setText(EightBitText(text)); }},
    }};
    static_assert(ReadsKeysInOrder(Captions, LanguageKeys::Time));
    QtTexts.Use(QtTextsLocale(languageIndex));
    // The items added to the Operate menu came after the first language files: a file without
    // their keys shows the English text.
    const auto addedItems = ApplyCaptions(*this, Captions, ProgramFolderWithSeparator(), languageIndex,
                                          LanguageKeys::TimeSection,
                                          std::array{LanguageKeys::PortMapCommand, MonitorTexts::Menu,
                                                     StateWindowTexts::Menu, ProfileEditorTexts::Menu});
    ActionPortMap->setText(EightBitText(addedItems[0]));
    ActionMonitor->setText(EightBitText(addedItems[1]));
    ActionState->setText(EightBitText(addedItems[2]));
    ActionProfileEditor->setText(EightBitText(addedItems[3]));

    SetWithAccessKeys({
        {[this](const QString& text) { ui->NFile->setTitle(text); }, ui->NFile->title()},
        {[this](const QString& text) { ui->NOperate->setTitle(text); }, ui->NOperate->title()},
        {[this](const QString& text) { ui->NHelp->setTitle(text); }, ui->NHelp->title()},
    });
    if (Monitor)
        Monitor->ApplyLanguage(ProgramFolderWithSeparator(), languageIndex);
    if (States)
        States->ApplyLanguage(ProgramFolderWithSeparator(), languageIndex);
    const auto stateCaptions = StateWindowCaptions(ProgramFolderWithSeparator(), languageIndex);
    Prompt->SetCaptions(stateCaptions);
    Notifier->SetCaptions(stateCaptions);
}

void TFormTime::ApplyLineSettings()
{
    Session.Close();
    Panels[2]->setText(EightBitText(ConfigurePort(Session.Port(), Line)));
}

void TFormTime::OpenComPort()
{
    const bool wasOpen = Session.Port().Connected();
    try {
        Session.Open();
    } catch (const std::exception& error) {
        ShowMessage(std::string("Comm: ") + error.what(), ErrorDetails(error));
    }
    // The port map may change while the port is open; the device it opened stays until it closes.
    if (!wasOpen && Session.Port().Connected())
        OpenedAddress = ResolvePortAddress(ProgramFolder, Session.Port().Port);
}

void TFormTime::CloseComPort()
{
    Session.Close();
}

// The session has set its flag before it calls these.
void TFormTime::ComPortCTSChange(bool OnOff)
{
    Panels[1]->setText(OnOff ? "CTS ON" : "CTS OFF");
}

void TFormTime::ComPortDSRChange(bool OnOff)
{
    Panels[0]->setText(OnOff ? "DSR ON" : "DSR OFF");
}

void TFormTime::SendClearProgram()
{
    Session.SendClearProgram();
}

void TFormTime::SendRequestProgram(std::string request)
{
    Session.SendRequestProgram(request);
}

void TFormTime::SendMdiBlock(std::string block)
{
    Session.SendMdiBlock(block);
}

void TFormTime::SendMdiBlocks(const std::vector<std::string>& blocks)
{
    Session.SendMdiBlocks(blocks, Line.SleepTime, MdiWait);
}

void TFormTime::ButtonLinkClick()
{
    Session.BeginLink();
    OpenComPort();
    SendRequestProgram(LinkRequestText());
    if (!Timer1->isActive())
        Timer1->start();
}

void TFormTime::Timer1Timer()
{
    Session.Tick();
}
