#include "StateWindow.h"

#include "AccessKeys.h"
#include "EightBitText.h"
#include "ErrorDisplay.h"
#include "FileChoice.h"
#include "LinkRecorder.h"
#include "StateExport.h"

#include <QDateTime>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPdfWriter>
#include <QPushButton>
#include <QShortcut>
#include <QTableWidget>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>
#include <initializer_list>
#include <stdexcept>
#include <sys/stat.h>

using namespace StateWindowTexts;

namespace {

// Room on a 1024x600 screen beside a title bar and a panel.
constexpr QSize OpeningSize{960, 510};
constexpr int StripHeight = 44;
constexpr int ChartHeight = 150;
constexpr std::int64_t HourMs = 3600000;
constexpr std::uint32_t DefaultRunningColour = 0x388E3C;

// Size and modification time of each file (-1 for one that is missing): what a write changes.
std::vector<std::int64_t> FileStamps(std::initializer_list<std::string> paths)
{
    std::vector<std::int64_t> stamps;
    for (const auto& path : paths) {
        struct stat facts {};
        const bool found = ::stat(path.c_str(), &facts) == 0;
        stamps.push_back(found ? static_cast<std::int64_t>(facts.st_size) : -1);
        stamps.push_back(found ? static_cast<std::int64_t>(facts.st_mtim.tv_sec) * 1'000'000'000 + facts.st_mtim.tv_nsec : -1);
    }
    return stamps;
}

QColor ColourOf(std::uint32_t rgb)
{
    return QColor(static_cast<QRgb>(rgb));
}

// Black or white, whichever reads on the colour.
QColor TextColourOn(const QColor& background)
{
    return 0.299 * background.red() + 0.587 * background.green() + 0.114 * background.blue() > 150 ? Qt::black : Qt::white;
}

QString LocalTime(std::int64_t utcMs, const char* format)
{
    return QDateTime::fromMSecsSinceEpoch(utcMs).toString(format);
}

QString Duration(std::int64_t milliseconds)
{
    return QString::fromStdString(DurationText(milliseconds));
}

QString Percent(double percent)
{
    return QString("%1 %").arg(percent, 0, 'f', 1);
}

// The colour the chart's bars take: the profile's first running state's.
QColor RunningColour(const MachineProfile& profile)
{
    for (const auto& state : profile.States)
        if (state.Category == StateCategory::Running)
            return ColourOf(state.Colour);
    return ColourOf(DefaultRunningColour);
}

double XOf(const QRectF& area, std::int64_t startMs, std::int64_t endMs, std::int64_t timeMs)
{
    return area.left() + area.width() * static_cast<double>(timeMs - startMs) / static_cast<double>(std::max<std::int64_t>(endMs - startMs, 1));
}

// The period's states side by side over the period's width, framed.
void PaintTimeline(QPainter& painter, const QRectF& area, const PeriodTimeline& timeline, const MachineProfile& profile)
{
    painter.fillRect(area, ColourOf(NoRecordColour));
    for (const auto& segment : timeline.Segments) {
        const double left = XOf(area, timeline.StartMs, timeline.EndMs, segment.StartMs);
        const double right = XOf(area, timeline.StartMs, timeline.EndMs, segment.EndMs);
        painter.fillRect(QRectF(left, area.top(), right - left, area.height()), ColourOf(StateColour(profile, segment.State)));
    }
    painter.setPen(Qt::darkGray);
    painter.drawRect(area);
}

// Local full hours under the strip, as many as fit without touching.
void PaintHourTicks(QPainter& painter, const QRectF& area, std::int64_t startMs, std::int64_t endMs)
{
    const double labelWidth = painter.fontMetrics().horizontalAdvance("00:00") * 1.6;
    const double hourWidth = area.width() * HourMs / static_cast<double>(std::max<std::int64_t>(endMs - startMs, 1));
    int step = 1;
    for (const int candidate : {1, 2, 3, 4, 6, 12}) {
        step = candidate;
        if (hourWidth * candidate >= labelWidth)
            break;
    }
    QDateTime tick = QDateTime::fromMSecsSinceEpoch(startMs);
    tick.setTime(QTime(tick.time().hour(), 0));
    if (tick.toMSecsSinceEpoch() < startMs)
        tick = tick.addSecs(3600);
    painter.setPen(Qt::black);
    for (; tick.toMSecsSinceEpoch() <= endMs; tick = tick.addSecs(3600)) {
        if (tick.time().hour() % step != 0)
            continue;
        const double x = XOf(area, startMs, endMs, tick.toMSecsSinceEpoch());
        painter.drawLine(QPointF(x, area.top()), QPointF(x, area.top() + area.height() * 0.25));
        // A label at either end stays inside the strip's width.
        const double left = std::clamp(x - labelWidth / 2, area.left(), area.right() - labelWidth);
        const QRectF label(left, area.top(), labelWidth, area.height());
        painter.drawText(label, Qt::AlignHCenter | Qt::AlignBottom, tick.toString("HH:mm"));
    }
}

// Bars of utilisation, one per shift, days apart, over a 0-100 % scale.
void PaintUtilisationBars(QPainter& painter, const QRectF& area, const std::vector<ShiftUtilisation>& shifts, const QColor& colour)
{
    const auto metrics = painter.fontMetrics();
    const double scaleWidth = metrics.horizontalAdvance("100 %") + 6;
    const double labelHeight = metrics.height() + 2;
    const QRectF plot(area.left() + scaleWidth, area.top() + metrics.height() / 2.0, area.width() - scaleWidth,
                      area.height() - labelHeight - metrics.height() / 2.0);
    painter.setPen(Qt::lightGray);
    for (const int percent : {0, 50, 100}) {
        const double y = plot.bottom() - plot.height() * percent / 100.0;
        painter.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
        painter.setPen(Qt::black);
        painter.drawText(QRectF(area.left(), y - metrics.height() / 2.0, scaleWidth - 4, metrics.height()),
                         Qt::AlignRight | Qt::AlignVCenter, QString("%1 %").arg(percent));
        painter.setPen(Qt::lightGray);
    }
    if (shifts.empty())
        return;
    // A day's bars stand together; a gap of half a bar parts the days.
    std::size_t days = 1;
    for (std::size_t i = 1; i < shifts.size(); ++i)
        days += shifts[i].Period.Day != shifts[i - 1].Period.Day;
    const double bar = plot.width() / (static_cast<double>(shifts.size()) + 0.5 * static_cast<double>(days));
    double x = plot.left() + bar * 0.25;
    double dayStart = x;
    for (std::size_t i = 0; i < shifts.size(); ++i) {
        const double height = plot.height() * std::clamp(shifts[i].Percent, 0.0, 100.0) / 100.0;
        painter.fillRect(QRectF(x + 1, plot.bottom() - height, bar - 2, height), colour);
        x += bar;
        const bool lastOfDay = i + 1 == shifts.size() || shifts[i + 1].Period.Day != shifts[i].Period.Day;
        if (!lastOfDay)
            continue;
        const auto& day = shifts[i].Period.Day;
        painter.setPen(Qt::black);
        painter.drawText(QRectF(dayStart - bar, plot.bottom() + 2, x - dayStart + 2 * bar, labelHeight), Qt::AlignHCenter | Qt::AlignTop,
                         QString("%1-%2").arg(static_cast<unsigned>(day.month()), 2, 10, QChar('0')).arg(static_cast<unsigned>(day.day()), 2, 10, QChar('0')));
        x += bar * 0.5;
        dayStart = x;
    }
}

}  // namespace

// The shown period's strip: hovering over a segment tells its state, start and length, and a
// click keeps that below the strip.
class StateWindow::TimelineStrip : public QWidget {
public:
    explicit TimelineStrip(StateWindow& window) : window_(window)
    {
        setObjectName("TimelineStrip");
        setMouseTracking(true);
        // Tab reaches the strip; there ← and → pick a segment instead of stepping the shift.
        setFocusPolicy(Qt::StrongFocus);
        setMinimumHeight(StripHeight + fontMetrics().height() + 4);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        PaintTimeline(painter, Strip(), window_.timeline_, window_.tracker_.Profile());
        PaintHourTicks(painter, QRectF(Strip().left(), StripHeight, Strip().width(), height() - StripHeight), window_.timeline_.StartMs,
                       window_.timeline_.EndMs);
        if (const auto* segment = Picked(); segment && hasFocus()) {
            painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
            painter.drawRect(QRectF(XOf(segment->StartMs), Strip().top() + 1, XOf(segment->EndMs) - XOf(segment->StartMs), Strip().height() - 2));
        }
    }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        QToolTip::showText(event->globalPosition().toPoint(), Describe(SegmentAt(event->position().x())), this);
    }
    void mousePressEvent(QMouseEvent* event) override
    {
        picked_ = SegmentAt(event->position().x());
        ShowPicked();
    }
    bool event(QEvent* event) override
    {
        if (event->type() == QEvent::ShortcutOverride && StepOf(*static_cast<QKeyEvent*>(event)) != 0) {
            event->accept();
            return true;
        }
        return QWidget::event(event);
    }
    void keyPressEvent(QKeyEvent* event) override
    {
        const int step = StepOf(*event);
        const auto count = static_cast<int>(window_.timeline_.Segments.size());
        if (step == 0 || count == 0)
            return QWidget::keyPressEvent(event);
        picked_ = std::clamp(picked_ < 0 ? count : picked_ + step, 0, count - 1);
        ShowPicked();
    }
    void focusInEvent(QFocusEvent* event) override
    {
        // The newest segment first: what the machine is doing now, or did last.
        if (!Picked())
            picked_ = static_cast<int>(window_.timeline_.Segments.size()) - 1;
        ShowPicked();
        QWidget::focusInEvent(event);
    }
    void focusOutEvent(QFocusEvent* event) override
    {
        update();
        QWidget::focusOutEvent(event);
    }

private:
    static int StepOf(const QKeyEvent& key)
    {
        return key.key() == Qt::Key_Left ? -1 : key.key() == Qt::Key_Right ? 1 : 0;
    }
    QRectF Strip() const { return QRectF(0.5, 0.5, width() - 1.0, StripHeight); }
    double XOf(std::int64_t time) const
    {
        const auto& timeline = window_.timeline_;
        return Strip().left() + Strip().width() * static_cast<double>(time - timeline.StartMs) / static_cast<double>(std::max<std::int64_t>(1, timeline.EndMs - timeline.StartMs));
    }
    int SegmentAt(double x) const
    {
        const auto& timeline = window_.timeline_;
        const auto time = timeline.StartMs + static_cast<std::int64_t>((x - Strip().left()) / Strip().width() * static_cast<double>(timeline.EndMs - timeline.StartMs));
        for (std::size_t i = 0; i < timeline.Segments.size(); ++i)
            if (time >= timeline.Segments[i].StartMs && time < timeline.Segments[i].EndMs)
                return static_cast<int>(i);
        return -1;
    }
    // The picked segment, if the timeline (read again every second) still has it.
    const StateSegment* Picked() const
    {
        const auto& segments = window_.timeline_.Segments;
        return picked_ >= 0 && picked_ < static_cast<int>(segments.size()) ? &segments[static_cast<std::size_t>(picked_)] : nullptr;
    }
    QString Describe(int index) const
    {
        const auto& segments = window_.timeline_.Segments;
        if (index < 0 || index >= static_cast<int>(segments.size()))
            return {};
        const StateSegment& segment = segments[static_cast<std::size_t>(index)];
        return EightBitText(segment.State) + "   " + LocalTime(segment.StartMs, "HH:mm:ss") + "   " + Duration(segment.Milliseconds());
    }
    void ShowPicked()
    {
        window_.segment_->setText(Describe(picked_));
        update();
    }

    StateWindow& window_;
    int picked_ = -1;
};

// The last days' utilisation per shift.
class StateWindow::UtilisationChart : public QWidget {
public:
    explicit UtilisationChart(StateWindow& window) : window_(window)
    {
        setObjectName("UtilisationChart");
        setMinimumHeight(ChartHeight);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        PaintUtilisationBars(painter, rect(), window_.recent_, RunningColour(window_.tracker_.Profile()));
    }

private:
    StateWindow& window_;
};

// A button that writes a file: what the dialog suggests, and what runs once a file is chosen.
struct StateWindow::FileCommand {
    Caption caption;
    const char* stem;
    const char* extension;
    void (StateWindow::*run)(const std::string& path) const;
};

StateWindow::StateWindow(const MachineStateTracker& tracker, std::string historyPath, QWidget* parent)
    : QWidget(parent, Qt::Window), tracker_(tracker), historyPath_(std::move(historyPath)), refreshTimer_(new QTimer(this))
{
    setObjectName("StateWindow");
    for (const auto& caption : Captions)
        captions_.emplace_back(caption.english);
    shown_ = PeriodAt(tracker_.Profile().Shifts, std::chrono::system_clock::now());
    Build();
    ShowCaptions();
    refreshTimer_->setInterval(RefreshIntervalMs);
    connect(refreshTimer_, &QTimer::timeout, this, [this] { RunGuarded([this] { Refresh(); }); });
    Refresh();
}

void StateWindow::Build()
{
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(BuildCurrentState());
    layout->addWidget(BuildPeriod());
    auto* lower = new QHBoxLayout;
    lower->addWidget(BuildTotals(), 1);
    lower->addWidget(BuildWeek(), 1);
    layout->addLayout(lower, 1);
    layout->addWidget(BuildButtons());

    // Arrows step a shift, Page Up and Page Down a day, Home comes back to now; Escape closes.
    const std::pair<QKeySequence, std::function<void()>> keys[] = {
        {QKeySequence(Qt::Key_Left), [this] { StepShift(-1); }},
        {QKeySequence(Qt::Key_Right), [this] { StepShift(1); }},
        {QKeySequence(Qt::Key_PageUp), [this] { StepDay(-1); }},
        {QKeySequence(Qt::Key_PageDown), [this] { StepDay(1); }},
        {QKeySequence(Qt::Key_Home), [this] { ShowNow(); }},
        {QKeySequence(Qt::Key_Escape), [this] { close(); }},
    };
    for (const auto& [key, run] : keys)
        connect(new QShortcut(key, this), &QShortcut::activated, this, [run = run] { RunGuarded(run); });
    resize(OpeningSize);
}

QWidget* StateWindow::BuildCurrentState()
{
    auto* box = new QWidget;
    auto* grid = new QGridLayout(box);
    grid->setContentsMargins(0, 0, 0, 0);
    stateName_ = new QLabel;
    stateName_->setObjectName("StateName");
    QFont large = stateName_->font();
    large.setPointSizeF(large.pointSizeF() * 2.2);
    large.setBold(true);
    stateName_->setFont(large);
    stateName_->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    since_ = new QLabel;
    since_->setObjectName("StateSince");
    QFont bigger = since_->font();
    bigger.setPointSizeF(bigger.pointSizeF() * 1.3);
    since_->setFont(bigger);
    health_ = new QLabel;
    health_->setObjectName("LinkHealth");
    health_->setWordWrap(true);
    health_->setFont(bigger);
    health_->setStyleSheet("color: #C62828; font-weight: bold;");
    grid->addWidget(stateName_, 0, 0, 2, 1);
    grid->addWidget(since_, 0, 1);
    grid->addWidget(health_, 1, 1);
    grid->setColumnStretch(1, 1);
    return box;
}

QPushButton* StateWindow::Button(Caption caption, const char* objectName)
{
    auto* button = new QPushButton;
    button->setObjectName(objectName);
    buttons_.emplace_back(button, caption);
    return button;
}

QWidget* StateWindow::BuildPeriod()
{
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* row = new QHBoxLayout;
    const struct {
        Caption caption;
        const char* objectName;
        std::function<void()> run;
    } steps[] = {
        {PreviousDay, "PreviousDayButton", [this] { StepDay(-1); }},
        {PreviousShift, "PreviousShiftButton", [this] { StepShift(-1); }},
        {NextShift, "NextShiftButton", [this] { StepShift(1); }},
        {NextDay, "NextDayButton", [this] { StepDay(1); }},
        {Now, "NowButton", [this] { ShowNow(); }},
    };
    period_ = new QLabel;
    period_->setObjectName("PeriodLabel");
    period_->setAlignment(Qt::AlignCenter);
    QFont bold = period_->font();
    bold.setBold(true);
    period_->setFont(bold);
    for (const auto& step : steps) {
        auto* button = Button(step.caption, step.objectName);
        connect(button, &QPushButton::clicked, this, [run = step.run] { RunGuarded(run); });
        row->addWidget(button);
        if (step.caption == PreviousShift)
            row->addWidget(period_, 1);
    }
    layout->addLayout(row);
    strip_ = new TimelineStrip(*this);
    layout->addWidget(strip_);
    segment_ = new QLabel;
    segment_->setObjectName("SegmentLabel");
    layout->addWidget(segment_);
    return box;
}

QWidget* StateWindow::BuildTotals()
{
    auto* group = new QGroupBox;
    captioned_.emplace_back(group, Totals);
    auto* layout = new QVBoxLayout(group);
    totals_ = new QTableWidget(0, 4);
    totals_->setObjectName("TotalsTable");
    totals_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    totals_->setSelectionMode(QAbstractItemView::NoSelection);
    totals_->verticalHeader()->hide();
    // Rows as high as their text, so a shift's usual states show without scrolling.
    totals_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    totals_->verticalHeader()->setDefaultSectionSize(totals_->fontMetrics().height() + 6);
    totals_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    totals_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    layout->addWidget(totals_);
    utilisation_ = new QLabel;
    utilisation_->setObjectName("UtilisationValue");
    QFont large = utilisation_->font();
    large.setPointSizeF(large.pointSizeF() * 1.4);
    large.setBold(true);
    utilisation_->setFont(large);
    layout->addWidget(utilisation_);
    return group;
}

QWidget* StateWindow::BuildWeek()
{
    auto* group = new QGroupBox;
    captioned_.emplace_back(group, Week);
    auto* layout = new QVBoxLayout(group);
    chart_ = new UtilisationChart(*this);
    layout->addWidget(chart_);
    return group;
}

QWidget* StateWindow::BuildButtons()
{
    auto* box = new QWidget;
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    static constexpr FileCommand exportCsv{Export, "machine-state", "csv", &StateWindow::ExportCsv};
    static constexpr FileCommand exportPdf{Report, "machine-state-report", "pdf", &StateWindow::ExportPdf};
    for (const auto* command : {&exportCsv, &exportPdf}) {
        auto* button = Button(command->caption, command == &exportCsv ? "ExportButton" : "ReportButton");
        connect(button, &QPushButton::clicked, this, [this, command] { ChooseFileFor(*command); });
        row->addWidget(button);
    }
    row->addStretch();
    auto* close = Button(Close, "CloseButton");
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    row->addWidget(close);
    return box;
}

void StateWindow::ApplyLanguage(const std::string& programFolder, std::int32_t languageIndex)
{
    captions_ = StateWindowCaptions(programFolder, languageIndex);
    ShowCaptions();
    Refresh();
}

// The buttons are one group of access keys: no two share a letter.
void StateWindow::ShowCaptions()
{
    setWindowTitle(tracker_.Machine().empty() ? Text(FormCaption) : Text(FormCaption) + " - " + EightBitText(tracker_.Machine()));
    for (const auto& [widget, caption] : captioned_)
        static_cast<QGroupBox*>(widget)->setTitle(Text(caption));
    totals_->setHorizontalHeaderLabels({Text(StateColumn), Text(CategoryColumn), Text(TimeColumn), Text(ShareColumn)});
    std::vector<std::string> buttonCaptions;
    for (const auto& entry : buttons_)
        buttonCaptions.push_back(captions_.at(entry.second));
    const auto keyed = WithAccessKeys(buttonCaptions);
    for (std::size_t i = 0; i < buttons_.size(); ++i)
        buttons_[i].first->setText(EightBitText(keyed[i]));
}

QString StateWindow::Text(Caption caption) const
{
    return EightBitText(captions_.at(caption));
}

void StateWindow::showEvent(QShowEvent* event)
{
    Refresh();
    refreshTimer_->start();
    QWidget::showEvent(event);
}

void StateWindow::hideEvent(QHideEvent* event)
{
    refreshTimer_->stop();
    QWidget::hideEvent(event);
}

void StateWindow::StepShift(int steps)
{
    Show(ShiftStep(tracker_.Profile().Shifts, shown_, steps));
}

void StateWindow::StepDay(int days)
{
    Show(DayStep(tracker_.Profile().Shifts, shown_, days));
}

// A period still to begin has nothing to show: the step is not taken.
void StateWindow::Show(const ShiftPeriod& period)
{
    if (period.Start > std::chrono::system_clock::now())
        return;
    shown_ = period;
    followingNow_ = false;
    Refresh();
}

void StateWindow::ShowNow()
{
    followingNow_ = true;
    Refresh();
}

// Read again only when it can differ: another span, or the database or its write-ahead log
// written since. Days of history read every second would keep the window's thread in the database.
const std::vector<RecordedState>& StateWindow::RecordedChanges(std::int64_t fromMs, std::int64_t toMs)
{
    auto stamps = FileStamps({historyPath_, historyPath_ + "-wal"});
    if (!lastRead_ || lastRead_->FromMs != fromMs || lastRead_->ToMs != toMs || lastRead_->FileStamps != stamps)
        lastRead_ = HistoryRead{fromMs, toMs, std::move(stamps), ReadChanges(fromMs, toMs)};
    return lastRead_->Changes;
}

std::vector<RecordedState> StateWindow::ReadChanges(std::int64_t fromMs, std::int64_t toMs)
{
    historyProblem_.clear();
    if (!std::filesystem::exists(historyPath_))
        return {};
    try {
        return StateChangesAround(historyPath_, tracker_.Machine(), fromMs, toMs);
    } catch (const std::runtime_error& error) {
        historyProblem_ = error.what();
        return {};
    }
}

void StateWindow::Refresh()
{
    const auto& shifts = tracker_.Profile().Shifts;
    const auto now = std::chrono::system_clock::now();
    const auto current = PeriodAt(shifts, now);
    // A profile read again may have other shifts: a period no longer among them gives way to now.
    const auto shownDay = ShiftPeriodsCovering(shifts, shown_.Day, shown_.Day);
    if (followingNow_ || std::find(shownDay.begin(), shownDay.end(), shown_) == shownDay.end())
        shown_ = current;
    followingNow_ = shown_ == current;
    const auto [recentFrom, recentTo] = RecentSpan(shifts, now, RecentDays);
    auto changes = RecordedChanges(std::min(recentFrom, UtcMs(shown_.Start)), std::max(recentTo, UtcMs(shown_.End)));
    if (tracker_.Recording()) {
        const auto& definition = tracker_.CurrentDefinition();
        changes = WithCurrentState(std::move(changes), {UtcMs(tracker_.Since()), definition.Name, definition.Category});
    }
    timeline_ = TimelineOf(changes, UtcMs(shown_.Start), UtcMs(shown_.End), UtcMs(now));
    recent_ = RecentUtilisation(shifts, changes, now, RecentDays);

    RefreshCurrentState();
    period_->setText(PeriodText());
    findChild<QPushButton*>("NextShiftButton")->setEnabled(!followingNow_);
    findChild<QPushButton*>("NextDayButton")->setEnabled(DayStep(shifts, shown_, 1).Start <= now);
    RefreshTotals();
    strip_->update();
    chart_->update();
}

void StateWindow::RefreshCurrentState()
{
    const auto& definition = tracker_.CurrentDefinition();
    const QColor colour = ColourOf(definition.Colour);
    stateName_->setText(EightBitText(definition.Name));
    stateName_->setStyleSheet(QString("background-color: %1; color: %2; padding: 6px 16px; border-radius: 6px;")
                                  .arg(colour.name(), TextColourOn(colour).name()));
    QStringList health;
    if (!tracker_.Recording()) {
        since_->clear();
        health.append(Text(NotLinked));
    } else {
        const auto sinceMs = UtcMs(tracker_.Since());
        const bool today = LocalDay(tracker_.Since()) == LocalDay(std::chrono::system_clock::now());
        const auto heldMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - tracker_.SinceSteady()).count();
        since_->setText(Text(Since) + " " + LocalTime(sinceMs, today ? "HH:mm:ss" : "yyyy-MM-dd HH:mm:ss") + "    " + Text(HeldFor) + " " + Duration(heldMs));
    }
    if (tracker_.Recording() && tracker_.Current() == NoReplyState) {
        const auto quietSince = tracker_.NewestReply().value_or(tracker_.SinceSteady());
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - quietSince).count();
        health.append(Text(NoReplyFor).arg(seconds));
    }
    if (tracker_.Recording() && tracker_.Current() == NoLinkState)
        health.append(tracker_.LastError().empty() ? Text(NoLink) : Text(NoLink) + ": " + EightBitText(tracker_.LastError()));
    if (!historyProblem_.empty())
        health.append(EightBitText(historyProblem_));
    health_->setText(health.join('\n'));
}

void StateWindow::RefreshTotals()
{
    const auto& totals = timeline_.Totals;
    totals_->setRowCount(static_cast<int>(totals.size()));
    const double length = static_cast<double>(std::max<std::int64_t>(timeline_.EndMs - timeline_.StartMs, 1));
    for (int row = 0; row < static_cast<int>(totals.size()); ++row) {
        const auto& total = totals[static_cast<std::size_t>(row)];
        QPixmap swatch(12, 12);
        swatch.fill(ColourOf(StateColour(tracker_.Profile(), total.State)));
        const QString cells[] = {EightBitText(total.State), EightBitText(std::string(StateCategoryName(total.Category))), Duration(total.Milliseconds),
                                 Percent(100.0 * static_cast<double>(total.Milliseconds) / length)};
        for (int column = 0; column < 4; ++column) {
            auto* item = totals_->item(row, column);
            if (!item) {
                item = new QTableWidgetItem;
                totals_->setItem(row, column, item);
            }
            item->setText(cells[column]);
            if (column >= 2)
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        }
        totals_->item(row, 0)->setIcon(QIcon(swatch));
    }
    utilisation_->setText(Text(Utilisation) + ": " + Percent(timeline_.UtilisationPercent));
}

QString StateWindow::PeriodText() const
{
    const auto startMs = UtcMs(shown_.Start);
    const auto endMs = UtcMs(shown_.End);
    const QString which = shown_.Shift == 0 ? Text(WholeDay) : Text(Shift).arg(shown_.Shift);
    return LocalTime(startMs, "yyyy-MM-dd") + "   " + which + "   " + LocalTime(startMs, "HH:mm") + " - " + LocalTime(endMs, "HH:mm") + "  (" +
           Text(LocalTimes) + ")";
}

void StateWindow::ChooseFileFor(const FileCommand& command)
{
    if (const auto path = ChooseFileToWrite(*this, Text(command.caption), command.stem, command.extension, false))
        RunGuarded([&] { (this->*command.run)(*path); });
}

void StateWindow::ExportCsv(const std::string& path) const
{
    SaveTextFile(path, SegmentsCsv(timeline_.Segments));
}

void StateWindow::ExportPdf(const std::string& path) const
{
    QPdfWriter writer(QString::fromStdString(path));
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageOrientation(QPageLayout::Landscape);
    writer.setResolution(150);
    writer.setTitle(windowTitle());
    writer.setCreator("Timer");
    QPainter painter;
    if (!painter.begin(&writer))
        throw std::runtime_error("Cannot write the report " + path);
    PaintReport(painter, QRectF(0, 0, writer.width(), writer.height()));
    if (!painter.end())
        throw std::runtime_error("Cannot write the report " + path);
}

void StateWindow::PaintReport(QPainter& painter, const QRectF& page) const
{
    const auto& profile = tracker_.Profile();
    QFont font = painter.font();
    font.setPointSize(10);
    QFont title = font;
    title.setPointSize(18);
    title.setBold(true);
    const double line = QFontMetricsF(font, painter.device()).height() * 1.4;

    double y = page.top();
    painter.setFont(title);
    painter.drawText(QRectF(page.left(), y, page.width(), line * 1.6), Qt::AlignLeft | Qt::AlignVCenter, windowTitle());
    y += line * 2;
    painter.setFont(font);
    const std::pair<QString, QString> facts[] = {
        {Text(Machine), EightBitText(tracker_.Machine())},
        {Text(Period), PeriodText()},
        {Text(Utilisation), Percent(timeline_.UtilisationPercent)},
    };
    for (const auto& [caption, value] : facts) {
        painter.drawText(QRectF(page.left(), y, page.width(), line), Qt::AlignLeft | Qt::AlignVCenter, caption + ": " + value);
        y += line;
    }
    y += line / 2;
    const double stripHeight = line * 2.5;
    PaintTimeline(painter, QRectF(page.left(), y, page.width(), stripHeight), timeline_, profile);
    PaintHourTicks(painter, QRectF(page.left(), y + stripHeight, page.width(), line * 1.2), timeline_.StartMs, timeline_.EndMs);
    y += stripHeight + line * 2;

    // Swatch, state, category, time, share: each column's left edge, as a share of the page.
    const double columns[] = {0, 0.02, 0.2, 0.3, 0.38, 0.45};
    const double tableWidth = page.width() * columns[5];
    const double length = static_cast<double>(std::max<std::int64_t>(timeline_.EndMs - timeline_.StartMs, 1));
    const auto cell = [&](int column, double top, const QString& text) {
        const QRectF area(page.left() + page.width() * columns[column], top, page.width() * (columns[column + 1] - columns[column]), line);
        painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter, text);
    };
    const double tableTop = y;
    const QString headings[] = {Text(StateColumn), Text(CategoryColumn), Text(TimeColumn), Text(ShareColumn)};
    for (int column = 1; column <= 4; ++column)
        cell(column, y, headings[column - 1]);
    y += line;
    for (const auto& total : timeline_.Totals) {
        painter.fillRect(QRectF(page.left(), y + line * 0.2, line * 0.6, line * 0.6), ColourOf(StateColour(profile, total.State)));
        cell(1, y, EightBitText(total.State));
        cell(2, y, EightBitText(std::string(StateCategoryName(total.Category))));
        cell(3, y, Duration(total.Milliseconds));
        cell(4, y, Percent(100.0 * static_cast<double>(total.Milliseconds) / length));
        y += line;
    }
    const QRectF chart(page.left() + tableWidth + page.width() * 0.05, tableTop, page.width() - tableWidth - page.width() * 0.05,
                       std::min(page.bottom() - tableTop, line * 12));
    painter.drawText(QRectF(chart.left(), chart.top(), chart.width(), line), Qt::AlignLeft | Qt::AlignVCenter, Text(Week));
    PaintUtilisationBars(painter, chart.adjusted(0, line * 1.2, 0, 0), recent_, RunningColour(profile));
}
