#include "LinkMonitor.h"

#include "EnumTable.h"

#include "AccessKeys.h"
#include "EightBitText.h"
#include "ErrorDisplay.h"
#include "FileChoice.h"

#include <QCloseEvent>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <utility>

using namespace MonitorTexts;

namespace {

constexpr int BitCount = 32;
constexpr const char* MarkedBitStyle = "background-color: #ffd54f;";
// Room on a 1024x600 screen beside a title bar and a panel; the logs give way to the rest.
constexpr QSize OpeningSize{760, 500};

QString Count(std::uint64_t value)
{
    return QString::number(value);
}

QString HexWord(std::uint32_t word)
{
    return QString::fromStdString(StatusWordText(word));
}

QPlainTextEdit* ReadOnlyLog(const char* objectName, int lines)
{
    auto* log = new QPlainTextEdit;
    log->setObjectName(objectName);
    log->setReadOnly(true);
    log->setLineWrapMode(QPlainTextEdit::NoWrap);
    log->setMaximumBlockCount(lines);
    log->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    return log;
}

constexpr int HistoryColumnGap = 2;  // characters between the history's columns

// What the state line says while the machine has no link, by the link's condition.
struct ConditionCaption {
    LinkCondition Index;
    MonitorTexts::Caption Caption;
};
constexpr std::array<ConditionCaption, LinkConditionCount> ConditionCaptions{{
    {LinkCondition::PortClosed, MonitorTexts::PortClosed},
    {LinkCondition::Waiting, MonitorTexts::Waiting},
    {LinkCondition::Polling, MonitorTexts::Polling},
    {LinkCondition::Stale, MonitorTexts::NoReply},
    {LinkCondition::Lost, MonitorTexts::PortClosed},
    {LinkCondition::Refused, MonitorTexts::PortClosed},
    {LinkCondition::Closed, MonitorTexts::PortClosed},
}};
static_assert(InEnumOrder(ConditionCaptions));

MonitorTexts::Caption LinkCaption(LinkCondition condition)
{
    return RowOf(ConditionCaptions, condition).Caption;
}

void SetCaption(QWidget* widget, const QString& text)
{
    if (auto* label = qobject_cast<QLabel*>(widget))
        label->setText(text);
    else if (auto* group = qobject_cast<QGroupBox*>(widget))
        group->setTitle(text);
}

}  // namespace

// Keeps a log on its newest line unless the operator scrolled away from it. Only the operator's
// own scrolling decides, never where the view happens to stand when lines come: a line wider than
// the view brings the horizontal bar after its append and lifts the end out of sight, and a box
// that took the focus may have moved the view, neither by the operator's hand.
class LinkMonitor::LogFollower : public QObject {
public:
    explicit LogFollower(QPlainTextEdit& log) : QObject(&log), bar_(*log.verticalScrollBar())
    {
        connect(&bar_, &QAbstractSlider::actionTriggered, this,
                [this] { following_ = bar_.sliderPosition() == bar_.maximum(); });
        connect(&bar_, &QAbstractSlider::rangeChanged, this, [this] { KeepUp(); });
    }
    bool Following() const { return following_; }
    void Follow()
    {
        following_ = true;
        KeepUp();
    }
    // After lines were added: to the end when following.
    void KeepUp()
    {
        if (following_)
            bar_.setValue(bar_.maximum());
    }

private:
    QScrollBar& bar_;
    bool following_ = true;
};

// A button that writes a file: what the dialog suggests, and what runs once a file is chosen.
struct LinkMonitor::FileCommand {
    Caption caption;
    const char* stem;
    const char* extension;
    bool appends;  // an existing file is written on, not replaced: no question about replacing it
    void (LinkMonitor::*run)(const std::string& path);
};

LinkMonitor::LinkMonitor(LinkRecording& recording, QWidget* parent,
                         std::function<std::chrono::steady_clock::time_point()> steadyNow)
    : QWidget(parent, Qt::Window), recording_(recording), recorder_(recording.Traffic()), tracker_(recording.States()),
      steadyNow_(std::move(steadyNow)), refreshTimer_(new QTimer(this))
{
    setObjectName("LinkMonitor");
    for (const auto& caption : Captions)
        captions_.emplace_back(caption.english);
    Build();
    ShowCaptions();
    refreshTimer_->setObjectName("RefreshTimer");
    refreshTimer_->setInterval(RefreshIntervalMs);
    connect(refreshTimer_, &QTimer::timeout, this, [this] { RunGuarded([this] { Refresh(); }); });
    Refresh();
}

LinkMonitor::~LinkMonitor() = default;

void LinkMonitor::Build()
{
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(BuildStatusWord());
    layout->addWidget(BuildCounters());
    layout->addWidget(BuildTraffic(), 3);
    layout->addWidget(BuildHistory(), 2);
    // Escape closes, as in a dialog. Tab goes down the window in the order the controls were made:
    // each log, then its buttons.
    connect(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated, this, &QWidget::close);
    resize(OpeningSize);
}

QLabel* LinkMonitor::CaptionLabel(Caption caption)
{
    auto* label = new QLabel;
    captioned_.emplace_back(label, caption);
    return label;
}

QLabel* LinkMonitor::ValueLabel(const char* objectName)
{
    auto* label = new QLabel;
    label->setObjectName(objectName);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

QPushButton* LinkMonitor::Button(Caption caption, const char* objectName, bool checkable)
{
    auto* button = new QPushButton;
    button->setObjectName(objectName);
    button->setCheckable(checkable);
    buttons_.emplace_back(button, caption);
    return button;
}

QWidget* LinkMonitor::BuildStatusWord()
{
    auto* box = new QWidget;
    auto* grid = new QGridLayout(box);
    grid->setContentsMargins(0, 0, 0, 0);  // the window's margins are enough; height is scarce
    grid->setHorizontalSpacing(2);
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);

    statusWord_ = ValueLabel("StatusWordValue");
    QFont large = fixed;
    large.setPointSizeF(fixed.pointSizeF() * 1.5);
    large.setBold(true);
    statusWord_->setFont(large);
    grid->addWidget(CaptionLabel(StatusWord), 0, 0);
    grid->addWidget(statusWord_, 0, 1, 1, 10);
    grid->addWidget(CaptionLabel(State), 0, 12, 1, 6, Qt::AlignRight);
    state_ = ValueLabel("StateValue");
    grid->addWidget(state_, 0, 18, 1, 15);

    grid->addWidget(CaptionLabel(SinceReply), 1, 12, 1, 6, Qt::AlignRight);
    sinceReply_ = ValueLabel("SinceReplyValue");
    grid->addWidget(sinceReply_, 1, 18, 1, 15);

    // Bit numbers over the bits, most significant first.
    grid->addWidget(CaptionLabel(Bits), 3, 0);
    for (int column = 0; column < BitCount; ++column) {
        const int bit = BitCount - 1 - column;
        auto* number = new QLabel(QString::number(bit));
        number->setAlignment(Qt::AlignCenter);
        number->setFont(fixed);
        grid->addWidget(number, 2, column + 1);
        bits_[bit] = ValueLabel(QString("Bit%1").arg(bit).toLatin1().constData());
        bits_[bit]->setAlignment(Qt::AlignCenter);
        bits_[bit]->setFont(fixed);
        bits_[bit]->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        grid->addWidget(bits_[bit], 3, column + 1);
    }
    return box;
}

QWidget* LinkMonitor::BuildCounters()
{
    auto* group = new QGroupBox;
    captioned_.emplace_back(group, Counters);
    auto* grid = new QGridLayout(group);
    const struct {
        Caption caption;
        QLabel** value;
        const char* objectName;
    } counters[] = {
        {FramesOut, &framesOut_, "FramesOutValue"},
        {Replies, &replies_, "RepliesValue"},
        {BytesIn, &bytesIn_, "BytesInValue"},
        {BytesOut, &bytesOut_, "BytesOutValue"},
    };
    // Each counter is a caption and its value, side by side in the first row.
    int column = 0;
    for (const auto& counter : counters) {
        *counter.value = ValueLabel(counter.objectName);
        grid->addWidget(CaptionLabel(counter.caption), 0, column++);
        grid->addWidget(*counter.value, 0, column++);
    }
    lastError_ = ValueLabel("LastErrorValue");
    lastError_->setWordWrap(true);
    grid->addWidget(CaptionLabel(LastError), 1, 0);
    grid->addWidget(lastError_, 1, 1, 1, 7);
    return group;
}

// A captioned group: a log over a row of controls.
QWidget* LinkMonitor::LogGroup(Caption caption, QPlainTextEdit* log, std::initializer_list<QWidget*> controls)
{
    auto* group = new QGroupBox;
    captioned_.emplace_back(group, caption);
    auto* layout = new QVBoxLayout(group);
    layout->addWidget(log);
    auto* row = new QHBoxLayout;
    for (auto* control : controls)
        row->addWidget(control);
    row->addStretch();
    layout->addLayout(row);
    return group;
}

QWidget* LinkMonitor::BuildTraffic()
{
    traffic_ = ReadOnlyLog("TrafficLog", static_cast<int>(LinkRecorder::LogCapacity));
    trafficFollower_ = new LogFollower(*traffic_);
    pause_ = Button(Pause, "PauseButton", true);
    auto* clear = Button(Clear, "ClearButton", false);
    auto* save = Button(Save, "SaveButton", false);
    hex_ = Button(Hex, "HexButton", true);

    static constexpr FileCommand saveLog{Save, "traffic", "txt", false, &LinkMonitor::SaveLog};
    connect(pause_, &QPushButton::toggled, this, [this](bool paused) {
        if (!paused)
            AppendLogLinesUpTo(recorder_.LogEnd());
    });
    connect(clear, &QPushButton::clicked, this, [this] {
        recorder_.ClearLog();
        trafficFollower_->Follow();
        RedrawLog(recorder_.LogEnd());
    });
    connect(save, &QPushButton::clicked, this, [this] { ChooseFileFor(saveLog); });
    // Paused, the view keeps its lines: only they are shown again in the other form.
    connect(hex_, &QPushButton::toggled, this,
            [this] { RedrawLog(pause_->isChecked() ? shownLogEnd_ : recorder_.LogEnd()); });
    return LogGroup(Traffic, traffic_, {pause_, clear, save, hex_});
}

QWidget* LinkMonitor::BuildHistory()
{
    history_ = ReadOnlyLog("HistoryLog", static_cast<int>(LinkRecorder::HistoryCapacity));
    historyFollower_ = new LogFollower(*history_);
    auto* exportCsv = Button(Export, "ExportButton", false);
    append_ = Button(Append, "AppendButton", true);
    historyFileMessage_ = ValueLabel("HistoryFileMessage");
    historyFileMessage_->setWordWrap(true);
    historyFileMessage_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);

    static constexpr FileCommand exportHistory{Export, "status-history", "csv", false, &LinkMonitor::ExportHistory};
    connect(exportCsv, &QPushButton::clicked, this, [this] { ChooseFileFor(exportHistory); });
    // The window's Close ends the bottom row, where a dialog has it.
    auto* close = Button(Close, "CloseButton", false);

    connect(append_, &QPushButton::clicked, this, [this](bool on) { AppendButtonToggled(on); });
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    QWidget* group = LogGroup(History, history_, {exportCsv, append_, historyFileMessage_, close});
    static_cast<QVBoxLayout*>(group->layout())->insertWidget(0, BuildHistoryTitles());
    return group;
}

// The titles over the log's columns, each as wide as its column, after the view's own margin.
QWidget* LinkMonitor::BuildHistoryTitles()
{
    auto* row = new QWidget;
    row->setObjectName("HistoryTitles");
    auto* layout = new QHBoxLayout(row);
    layout->setSpacing(0);
    layout->setContentsMargins(history_->frameWidth() + static_cast<int>(history_->document()->documentMargin()), 0, 0, 0);
    for (std::size_t i = 0; i < historyTitles_.size(); ++i) {
        historyTitles_[i] = new QLabel;
        historyTitles_[i]->setObjectName(QString("HistoryTitle%1").arg(i));
        historyTitles_[i]->setFont(history_->font());
        layout->addWidget(historyTitles_[i], i + 1 == historyTitles_.size() ? 1 : 0);
    }
    return row;
}

void LinkMonitor::ApplyLanguage(const std::string& programFolder, std::int32_t languageIndex)
{
    captions_ = MonitorCaptions(programFolder, languageIndex);
    ShowCaptions();
    Refresh();
}

// The buttons are one group of access keys: no two share a letter.
void LinkMonitor::ShowCaptions()
{
    setWindowTitle(Text(FormCaption));
    for (const auto& [widget, caption] : captioned_)
        SetCaption(widget, Text(caption));
    std::vector<std::string> buttonCaptions;
    for (const auto& entry : buttons_)
        buttonCaptions.push_back(captions_.at(entry.second));
    const auto keyed = WithAccessKeys(buttonCaptions);
    for (std::size_t i = 0; i < buttons_.size(); ++i)
        buttons_[i].first->setText(EightBitText(keyed[i]));

    // A column is as wide as its values or its title, whichever is wider; a title in a script
    // the fixed font lacks is measured as drawn.
    const std::array<std::pair<Caption, int>, 3> columns = {{
        {Time, static_cast<int>(LocalTime({}).size())}, {StatusWord, 8}, {ChangedBits, 8}}};
    // A character's advance may be fractional: each title ends where its column's characters do.
    const QFontMetricsF metrics(history_->font());
    const qreal cell = metrics.horizontalAdvance(' ');
    int start = 0;  // characters before the column
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const QString title = Text(columns[i].first);
        historyColumns_[i] = std::max(columns[i].second, static_cast<int>(std::ceil(metrics.horizontalAdvance(title) / cell)));
        const int end = start + historyColumns_[i] + HistoryColumnGap;
        historyTitles_[i]->setText(title);
        historyTitles_[i]->setFixedWidth(qRound(end * cell) - qRound(start * cell));
        start = end;
    }
    historyTitles_.back()->setText(Text(State));
    RedrawHistory();
}

QString LinkMonitor::Text(Caption caption) const
{
    return EightBitText(captions_.at(caption));
}

void LinkMonitor::showEvent(QShowEvent* event)
{
    KeepRefreshing(true);
    QWidget::showEvent(event);
}

void LinkMonitor::closeEvent(QCloseEvent* event)
{
    KeepRefreshing(false);
    QWidget::closeEvent(event);
}

// The recording goes on without the window; only the redrawing stops.
void LinkMonitor::KeepRefreshing(bool on)
{
    if (!on)
        return refreshTimer_->stop();
    Refresh();
    refreshTimer_->start();
}

void LinkMonitor::Refresh()
{
    RefreshStatusWord();
    RefreshLinkState();
    const auto& count = recorder_.Count();
    framesOut_->setText(Count(count.framesOut));
    replies_->setText(Count(count.repliesDecoded));
    bytesIn_->setText(Count(count.bytesIn));
    bytesOut_->setText(Count(count.bytesOut));
    lastError_->setText(QString::fromStdString(count.lastError));
    if (!pause_->isChecked())
        AppendLogLinesUpTo(recorder_.LogEnd());
    AppendNewHistoryRows();
    historyFileMessage_->setText(QString::fromStdString(recorder_.HistoryFileMessage()));
    append_->setChecked(recorder_.AppendingHistory());
}

void LinkMonitor::RefreshStatusWord()
{
    const auto word = recording_.Facts().StatusWord;
    statusWord_->setText(word ? HexWord(*word) : QString("--------"));
    // Bold only while replies come: a word the controller no longer confirms is shown greyed.
    const bool current = tracker_.Current() >= 0;
    if (statusWord_->font().bold() != current) {
        QFont font = statusWord_->font();
        font.setBold(current);
        statusWord_->setFont(font);
        statusWord_->setEnabled(current);
    }
    const std::uint32_t value = word.value_or(0);
    const auto now = std::chrono::steady_clock::now();
    for (int bit = 0; bit < BitCount; ++bit) {
        const std::uint32_t mask = 1u << bit;
        if ((value ^ shownWord_) & mask)
            bitChanged_[bit] = now;
        const bool marked = bitChanged_[bit] != std::chrono::steady_clock::time_point{} &&
                            now - bitChanged_[bit] < BitMarkTime;
        bits_[bit]->setText(value & mask ? "1" : "0");
        // A style sheet set again costs a restyle; only a change of the mark sets it.
        if (bits_[bit]->property("marked").toBool() != marked) {
            bits_[bit]->setProperty("marked", marked);
            bits_[bit]->setStyleSheet(marked ? MarkedBitStyle : "");
        }
    }
    shownWord_ = value;
    RefreshBitNames();
}

// Each bit's box tells its name from the profile ("Bit N" when it has none).
void LinkMonitor::RefreshBitNames()
{
    for (int bit = 0; bit < BitCount; ++bit) {
        std::string name = tracker_.Profile().BitName(bit);
        if (name == shownBitNames_[bit])
            continue;
        bits_[bit]->setToolTip(QString::fromStdString(name));
        bits_[bit]->setAccessibleName(QString::fromStdString(name));
        shownBitNames_[bit] = std::move(name);
    }
}

// The machine's state as the tracker has it: the profile's name, "No reply" when the controller
// went quiet, and without a link what stands in the way of one.
void LinkMonitor::RefreshLinkState()
{
    const MachineStateId state = tracker_.Current();
    if (state == NoLinkState)
        state_->setText(Text(LinkCaption(recording_.Facts().Condition)));
    else if (state == NoReplyState)
        state_->setText(Text(NoReply));
    else
        state_->setText(StateText(tracker_.CurrentDefinition().Name));
    ShowStateColour(tracker_.CurrentDefinition().Colour);
    const auto newest = recording_.Facts().DecodedAt;
    if (!newest) {
        sinceReply_->setText(Text(NoReplyYet));
        return;
    }
    const auto age = std::chrono::duration<double>(steadyNow_() - *newest).count();
    sinceReply_->setText(QString("%1 s").arg(std::max(age, 0.0), 0, 'f', 1));
}

void LinkMonitor::ShowStateColour(std::uint32_t colour)
{
    if (shownColour_ == colour)
        return;
    shownColour_ = colour;
    // A bar in the state's colour before its name (Qt draws the long form of a one-sided border).
    state_->setStyleSheet(QString("border-style: solid; border-width: 0 0 0 12px; border-color: #%1; padding-left: 4px;")
                              .arg(colour, 6, 16, QChar('0')));
}

// The kept lines from the newest shown up to end, in one append: a flood costs one redraw per
// refresh, and the view keeps no more lines than the recorder.
void LinkMonitor::AppendLogLinesUpTo(std::uint64_t end)
{
    const std::uint64_t from = std::max(shownLogEnd_, recorder_.LogBegin());
    if (from >= end)
        return;
    QStringList lines;
    for (std::uint64_t number = from; number < end; ++number)
        lines.append(QString::fromStdString(recorder_.LogText(number, hex_->isChecked(), TimeShown::Local)));
    traffic_->appendPlainText(lines.join('\n'));
    shownLogEnd_ = end;
    trafficFollower_->KeepUp();
}

// The kept lines up to end drawn again; a view the operator scrolled stays where it was.
void LinkMonitor::RedrawLog(std::uint64_t end)
{
    const int position = traffic_->verticalScrollBar()->value();
    traffic_->clear();
    shownLogEnd_ = recorder_.LogBegin();
    AppendLogLinesUpTo(end);
    if (!trafficFollower_->Following())
        traffic_->verticalScrollBar()->setValue(position);
}

void LinkMonitor::AppendNewHistoryRows()
{
    const auto& rows = recorder_.History();
    const std::uint64_t first = recorder_.HistoryEnd() - rows.size();
    const std::uint64_t from = std::max(shownHistoryEnd_, first);
    if (from == recorder_.HistoryEnd())
        return;
    QStringList lines;
    for (std::uint64_t number = from; number < recorder_.HistoryEnd(); ++number)
        lines.append(HistoryRowText(rows[number - first]));
    history_->appendPlainText(lines.join('\n'));
    shownHistoryEnd_ = recorder_.HistoryEnd();
    historyFollower_->KeepUp();
}

// A profile's state as the profile names it; the generic profile's state is the program's own,
// in the window's language.
QString LinkMonitor::StateText(const std::string& name) const
{
    static const MachineProfile Generic = GenericMachineProfile();
    if (tracker_.Profile().States == Generic.States && name == Generic.States.front().Name)
        return Text(Polling);
    return QString::fromStdString(name);
}

QString LinkMonitor::HistoryRowText(const LinkRecorder::HistoryRow& row) const
{
    const QString values[] = {QString::fromStdString(LocalTime(row.time)), HexWord(row.word), HexWord(row.changedBits)};
    QString text;
    for (std::size_t i = 0; i < historyColumns_.size(); ++i)
        text += values[i].leftJustified(historyColumns_[i] + HistoryColumnGap);
    return text + StateText(row.state);
}

// Every kept row again, as the columns now stand.
void LinkMonitor::RedrawHistory()
{
    history_->clear();
    shownHistoryEnd_ = 0;
    AppendNewHistoryRows();
}

void LinkMonitor::SaveLog(const std::string& path)
{
    SaveTextFile(path, recorder_.LogFileText(hex_->isChecked()));
}

void LinkMonitor::ExportHistory(const std::string& path)
{
    SaveTextFile(path, recorder_.HistoryCsv());
}

void LinkMonitor::AppendHistory(const std::string& path)
{
    recorder_.AppendHistoryTo(path);
    Refresh();
}

void LinkMonitor::AppendButtonToggled(bool on)
{
    static constexpr FileCommand appendHistory{Append, "status-history", "csv", true, &LinkMonitor::AppendHistory};
    if (on)
        ChooseFileFor(appendHistory);
    else
        recorder_.StopAppendingHistory();
    append_->setChecked(recorder_.AppendingHistory());
}

void LinkMonitor::ChooseFileFor(const FileCommand& command)
{
    if (const auto path = ChooseFileToWrite(*this, Text(command.caption), command.stem, command.extension, command.appends))
        RunGuarded([&] { (this->*command.run)(*path); });
}
