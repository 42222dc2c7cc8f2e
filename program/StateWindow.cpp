/*
 * Shows a machine's recorded states, stops and OEE for one shift or day at a time, and writes them
 * as CSV or PDF. Refresh, run by a timer while the window is visible and after each step to
 * another period, brings view_ up to date first; the labels, tables, strip and chart then take
 * their content from view_, stops_ and oee_. The paint functions work on whatever QPainter they
 * are given, so the widgets and the PDF share them. Reasons and scrap counts go out through
 * facts_.History and come back by reading the history file. The exports write what the last
 * refresh left.
 */
#include "StateWindow.h"

#include "AccessKeys.h"
#include "EightBitText.h"
#include "ErrorDisplay.h"
#include "FileChoice.h"
#include "HistoryStamp.h"
#include "LinkRecorder.h"
#include "ReasonGiving.h"
#include "StateExport.h"

#include <QDateTime>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPdfWriter>
#include <QPushButton>
#include <QShortcut>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <filesystem>
#include <span>
#include <tuple>
#include <stdexcept>

using namespace StateWindowTexts;

namespace {

// Room on a 1024x600 screen beside a title bar and a panel.
constexpr QSize OpeningSize{960, 510};
constexpr int StripHeight = 44;
constexpr int ChartHeight = 150;
constexpr std::int64_t HourMs = 3600000;
// Used for the chart's bars when the profile has no state of the running category.
constexpr std::uint32_t DefaultRunningColour = 0x388E3C;
// The totals show this many rows, then scroll: a profile's usual states and the built-in ones.
constexpr int TotalsRowsShown = 9;
// Rows and boxes a finger can hit on a 10-inch screen.
constexpr int TouchRowPadding = 16;
constexpr int TouchHeight = 36;
constexpr int LongestStopSetting = 24 * 3600;  // seconds
// The values are tab indexes: Build must add the tabs, and PageCaptions list their captions, in
// this same order. PickReason and the tab change handler find the stops by StopsPage.
enum Page { OverviewPage, StopsPage, OeePage };
constexpr std::array PageCaptions{StateWindowTexts::OverviewTab, StateWindowTexts::StopsTab, StateWindowTexts::OeeTab};
// StopColumns comes last so that it equals the number of columns. The header texts in ShowCaptions
// and the cells in RefreshStops are plain lists in this order, so a new column has to be put at
// the same place in all three.
enum StopColumn { StopStart, StopEnd, StopLength, StopState, StopReasonColumn, StopColumns };
// A menu entry can be picked with a single digit from 1 to 9; reasons after the ninth get no key
// and are picked by pointer or arrows.
constexpr std::size_t KeyedReasons = 9;

// Takes 0xRRGGBB. This QColor constructor ignores the top byte and makes the colour opaque, so the
// missing alpha does not turn it transparent.
QColor ColourOf(std::uint32_t rgb)
{
    return QColor(static_cast<QRgb>(rgb));
}

// Black or white, whichever reads on the colour.
QColor TextColourOn(const QColor& background)
{
    // The weights follow how bright the eye finds red, green and blue. The default running green
    // 0x388E3C is (56, 142, 60) and gives about 107, which is not above 150, so its text is white.
    return 0.299 * background.red() + 0.587 * background.green() + 0.114 * background.blue() > 150 ? Qt::black : Qt::white;
}

// The history counts in UTC milliseconds. Without a zone given, Qt converts to the computer's
// local time, so times on screen and in the PDF are local while those in the CSV are UTC.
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

// Stands for a figure that cannot be given, so that a missing value is not read as zero.
const QString Undefined = QString::fromUtf8("\u2014");

// Takes a share, not a percentage: 0.873 becomes "87.3 %". Percent itself expects a value already
// multiplied by 100.
QString Ratio(const std::optional<double>& ratio)
{
    return ratio ? Percent(*ratio * 100) : Undefined;
}

QString CycleTime(const std::optional<std::int64_t>& milliseconds)
{
    return milliseconds ? Duration(*milliseconds) : Undefined;
}

// The OEE figures the window and the report show, in their order.
struct OeeLine {
    StateWindowTexts::Caption caption;
    const char* objectName;
    QString (*value)(const OeeFigures& figures);
};
// BuildOee makes one value label per entry, and RefreshOee fills the labels by the same index, so
// the order here sets the order on the tab and in the report. The first entry gets the largest
// font. The lambdas capture nothing and so convert to plain function pointers, which lets the
// table be constexpr.
constexpr OeeLine OeeLinesShown[] = {
    {StateWindowTexts::Oee, "OeeValue", [](const OeeFigures& figures) { return Ratio(figures.Oee); }},
    {StateWindowTexts::Availability, "AvailabilityValue", [](const OeeFigures& figures) { return Ratio(figures.Availability); }},
    {StateWindowTexts::Performance, "PerformanceValue", [](const OeeFigures& figures) { return Ratio(figures.Performance); }},
    {StateWindowTexts::Quality, "QualityValue", [](const OeeFigures& figures) { return Ratio(figures.Quality); }},
    {StateWindowTexts::Utilisation, "OeeUtilisationValue", [](const OeeFigures& figures) { return Ratio(figures.Utilisation); }},
    {StateWindowTexts::Parts, "PartsValue", [](const OeeFigures& figures) { return QString::number(figures.Inputs.Parts); }},
    {StateWindowTexts::ScrapCount, "ScrapValue", [](const OeeFigures& figures) { return QString::number(figures.Inputs.Scrap); }},
    {StateWindowTexts::PlannedTime, "PlannedTimeValue", [](const OeeFigures& figures) { return Duration(figures.Inputs.PlannedMs); }},
    {StateWindowTexts::RunningTime, "RunningTimeValue", [](const OeeFigures& figures) { return Duration(figures.RunningMs()); }},
    {StateWindowTexts::LastCycle, "LastCycleValue", [](const OeeFigures& figures) { return CycleTime(figures.Inputs.LastCycleMs); }},
    {StateWindowTexts::AverageCycle, "AverageCycleValue", [](const OeeFigures& figures) { return CycleTime(figures.Inputs.AverageCycleMs); }},
};
// With eleven figures, the first six stand in the left column and the other five in the right one.
constexpr int OeeRowsPerColumn = 6;

// What a history read gives; a history not yet made holds nothing, and one that cannot be read
// tells why in problem.
template <class Read>
auto ReadHistory(const std::string& path, std::string& problem, Read read) -> decltype(read())
{
    // A missing file returns before read is called and leaves problem as it was. The result type
    // must be default constructible, since an empty one stands for "nothing read".
    if (!std::filesystem::exists(path))
        return {};
    try {
        return read();
    } catch (const std::runtime_error& error) {
        // Only std::runtime_error and what derives from it becomes a message; other exceptions go
        // on to the caller. The text is set here but not cleared after a good read: ReadChanges
        // does the clearing.
        problem = error.what();
        return {};
    }
}

// A report's cell: a long name ends in "..." before the next column, as in the window.
void PaintCell(QPainter& painter, const QRectF& area, const QString& text)
{
    // Measured on the painter's own device, since a PDF at 150 dots per inch needs other widths
    // than the screen. Half a line's height is kept free at the right, so that neighbouring
    // columns do not run together.
    const QString shown = QFontMetricsF(painter.font(), painter.device()).elidedText(text, Qt::ElideRight, area.width() - area.height() / 2);
    painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter, shown);
}

// Rows of cells from top, each column's left edge a share of area's width (the last the
// table's right edge), as many as fit above area's bottom; gives where the rows ended.
double PaintTable(QPainter& painter, const QRectF& area, double top, double line, std::span<const double> columns,
                  const std::vector<std::vector<QString>>& rows)
{
    for (const auto& row : rows) {
        // The first row that would cross the bottom ends the table, and the rows after it are left
        // out.
        if (top + line > area.bottom())
            break;
        // columns holds one edge more than there are cells: {0, 0.14, 0.25} makes two columns, the
        // second from 14 % to 25 % of the width. Cells beyond the last pair of edges are skipped.
        for (std::size_t column = 0; column < row.size() && column + 1 < columns.size(); ++column)
            PaintCell(painter, QRectF(area.left() + area.width() * columns[column], top, area.width() * (columns[column + 1] - columns[column]), line),
                      row[column]);
        top += line;
    }
    // The position just below the last painted row, where the caller can go on; with no rows it is
    // the top that was passed in.
    return top;
}

// A report's text, its headings' (bold, of headingPoints) and the height of its lines.
struct ReportFont {
    QFont Text;
    QFont Heading;
    double Line;
};
// The painter must already be active on its device, because Line is measured there. The report's
// rows, gaps and strip are multiples of Line, so they grow with the device's resolution. Callers
// unpack the three members by position, so their order counts.
ReportFont ReportFonts(const QPainter& painter, int headingPoints)
{
    QFont text = painter.font();
    text.setPointSize(10);
    QFont heading = text;
    heading.setPointSize(headingPoints);
    heading.setBold(true);
    return {text, heading, QFontMetricsF(text, painter.device()).height() * 1.4};
}

QFont Enlarged(QFont font, double factor)
{
    font.setPointSizeF(font.pointSizeF() * factor);
    font.setBold(true);
    return font;
}

// The colour the chart's bars take: the profile's first running state's.
QColor RunningColour(const MachineProfile& profile)
{
    for (const auto& state : profile.States)
        if (state.Category == StateCategory::Running)
            return ColourOf(state.Colour);
    return ColourOf(DefaultRunningColour);
}

// The colour the history recorded a segment in, once segments carry one.
template <class Segment>
std::optional<std::uint32_t> RecordedColourOf(const Segment& segment)
{
    // The test is made while compiling, so this builds whether or not the segment type has a
    // Colour member. It has to be a template: outside one, naming a missing member would be an
    // error instead of a false condition.
    if constexpr (requires { segment.Colour; })
        return segment.Colour;
    else
        return std::nullopt;
}

QColor SegmentColour(const MachineProfile& profile, const StateSegment& segment)
{
    return ColourOf(StateColour(profile, segment.State, RecordedColourOf(segment)));
}

// A total's swatch: the colour of the state's newest segment in the period.
QColor TotalColour(const MachineProfile& profile, const PeriodTimeline& timeline, const std::string& state)
{
    // The segments stand oldest first, so the search runs from the back. A state that has a total
    // but no segment falls back to the colour StateColour gives without a recorded one.
    const auto newest = std::find_if(timeline.Segments.rbegin(), timeline.Segments.rend(), [&](const StateSegment& segment) { return segment.State == state; });
    return newest != timeline.Segments.rend() ? SegmentColour(profile, *newest) : ColourOf(StateColour(profile, state));
}

// Maps a time linearly to the area's width: over an 8 hour shift drawn 960 wide, a time 2 hours
// after the start lands 240 from the left edge. The lower limit of 1 ms keeps a period without
// length from dividing by zero. Times outside the period are not held back and land outside the
// area.
double XOf(const QRectF& area, std::int64_t startMs, std::int64_t endMs, std::int64_t timeMs)
{
    return area.left() + area.width() * static_cast<double>(timeMs - startMs) / static_cast<double>(std::max<std::int64_t>(endMs - startMs, 1));
}

// The period's states side by side over the period's width, framed; the time still to come
// stays in the colour of "No record".
void PaintTimeline(QPainter& painter, const QRectF& area, const PeriodTimeline& timeline, const MachineProfile& profile)
{
    painter.fillRect(area, ColourOf(NoRecordColour));
    for (const auto& segment : timeline.Segments) {
        const double left = XOf(area, timeline.StartMs, timeline.EndMs, segment.StartMs);
        const double right = XOf(area, timeline.StartMs, timeline.EndMs, segment.EndMs);
        painter.fillRect(QRectF(left, area.top(), right - left, area.height()), SegmentColour(profile, segment));
    }
    // The frame comes last, or the segments would be painted over it.
    painter.setPen(Qt::darkGray);
    painter.drawRect(area);
}

// Local full hours under the strip, as many as fit without touching.
void PaintHourTicks(QPainter& painter, const QRectF& area, std::int64_t startMs, std::int64_t endMs)
{
    // More than half a label's width is added as spacing, so that neighbouring hours stay
    // readable.
    const double labelWidth = painter.fontMetrics().horizontalAdvance("00:00") * 1.6;
    const double hourWidth = area.width() * HourMs / static_cast<double>(std::max<std::int64_t>(endMs - startMs, 1));
    int step = 1;
    // Each candidate divides 24, so the labelled hours are the same on every day. If a day is
    // drawn 600 wide, an hour takes 25; labels needing 50 then give a step of 2. When not even 12
    // gives enough room, 12 is used.
    for (const int candidate : {1, 2, 3, 4, 6, 12}) {
        step = candidate;
        if (hourWidth * candidate >= labelWidth)
            break;
    }
    QDateTime tick = QDateTime::fromMSecsSinceEpoch(startMs);
    // Rounds down to the full hour, then goes one hour on if that lies before the period: a start
    // at 06:30 gives 06:00 and then 07:00, while a start at 06:00 keeps its own tick.
    tick.setTime(QTime(tick.time().hour(), 0));
    if (tick.toMSecsSinceEpoch() < startMs)
        tick = tick.addSecs(3600);
    painter.setPen(Qt::black);
    // Goes on by one real hour at a time and tests the local hour against the step, rather than
    // adding the whole step. After a change to or from daylight saving time the labels thus still
    // fall on multiples of the step. A tick exactly at the end is drawn too.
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
    // The space for the percent labels at the left and the day labels below is taken off first;
    // what remains is the plot. Half a text line is left free above it, because the "100 %" label
    // is centred on the plot's top edge.
    const auto metrics = painter.fontMetrics();
    const double scaleWidth = metrics.horizontalAdvance("100 %") + 6;
    const double labelHeight = metrics.height() + 2;
    const double dayLabelWidth = metrics.horizontalAdvance("00-00") + 2;
    // Room on the right for half a day's label, so that today's, under fewer bars, fits whole.
    const QRectF plot(area.left() + scaleWidth, area.top() + metrics.height() / 2.0, area.width() - scaleWidth - dayLabelWidth / 2,
                      area.height() - labelHeight - metrics.height() / 2.0);
    painter.setPen(Qt::lightGray);
    for (const int percent : {0, 50, 100}) {
        // Painter coordinates grow downwards, so a percentage is taken off the bottom edge: 0 %
        // lies at the bottom and 100 % at the top.
        const double y = plot.bottom() - plot.height() * percent / 100.0;
        painter.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
        painter.setPen(Qt::black);
        painter.drawText(QRectF(area.left(), y - metrics.height() / 2.0, scaleWidth - 4, metrics.height()),
                         Qt::AlignRight | Qt::AlignVCenter, QString("%1 %").arg(percent));
        painter.setPen(Qt::lightGray);
    }
    // Only the empty scale is drawn. The counting below starts at one day with one bar and so
    // needs at least one shift.
    if (shifts.empty())
        return;
    // A day's bars stand together; a gap of half a bar parts the days.
    std::size_t days = 1;
    std::size_t run = 1;
    std::size_t mostInADay = 1;
    for (std::size_t i = 1; i < shifts.size(); ++i) {
        // Only neighbours are compared, so the shifts of one day must follow each other in the
        // list. Three shifts on one day and two on the next give days 2 and mostInADay 3.
        const bool newDay = shifts[i].Period.Day != shifts[i - 1].Period.Day;
        days += newDay;
        run = newDay ? 1 : run + 1;
        mostInADay = std::max(mostInADay, run);
    }
    // The width is shared between the bars and half a bar of gap per day. Five shifts over two
    // days in a plot 600 wide give 600 / (5 + 1) = 100 per bar.
    const double bar = plot.width() / (static_cast<double>(shifts.size()) + 0.5 * static_cast<double>(days));
    // Each end gets half of a day's gap, which centres the whole row of bars: in the example the
    // first bar starts at 25 and the last one ends at 575.
    double x = plot.left() + bar * 0.25;
    double dayStart = x;
    double labelsRight = area.left();
    for (std::size_t i = 0; i < shifts.size(); ++i) {
        // Clamped, so that a percentage outside 0 to 100 cannot draw beyond the plot.
        const double height = plot.height() * std::clamp(shifts[i].Percent, 0.0, 100.0) / 100.0;
        // One unit is left free on either side, which parts the bars of a day from each other.
        painter.fillRect(QRectF(x + 1, plot.bottom() - height, bar - 2, height), colour);
        x += bar;
        const bool lastOfDay = i + 1 == shifts.size() || shifts[i + 1].Period.Day != shifts[i].Period.Day;
        if (!lastOfDay)
            continue;
        const auto& day = shifts[i].Period.Day;
        const QString label = QString("%1-%2").arg(static_cast<unsigned>(day.month()), 2, 10, QChar('0')).arg(static_cast<unsigned>(day.day()), 2, 10, QChar('0'));
        // Under the room of a whole day's bars (today's are not all begun), inside the chart, and
        // only where it does not touch the one before.
        const double middle = dayStart + bar * static_cast<double>(mostInADay) / 2;
        const double labelLeft = std::clamp(middle - dayLabelWidth / 2, area.left(), area.right() - dayLabelWidth);
        // Labels are dropped rather than squeezed: one that would come closer than 4 to the last
        // drawn label is left out, and labelsRight then stays where it was for the next day's
        // test.
        if (labelLeft >= labelsRight + 4) {
            painter.setPen(Qt::black);
            painter.drawText(QRectF(labelLeft, plot.bottom() + 2, dayLabelWidth, labelHeight), Qt::AlignHCenter | Qt::AlignTop, label);
            labelsRight = labelLeft + dayLabelWidth;
        }
        x += bar * 0.5;
        dayStart = x;
    }
}

}  // namespace

// A label for a name of any length: what does not fit its width ends in "...", and the whole
// name is its tooltip, so a long state name never widens the window.
class ElidedLabel : public QLabel {
public:
    // Refresh calls this again and again with mostly the same text, so an unchanged text returns
    // early and costs no new layout. For a new one updateGeometry is needed, because sizeHint
    // depends on the full text.
    void SetFullText(const QString& text)
    {
        if (text == full_)
            return;
        full_ = text;
        setToolTip(text);
        Elide();
        updateGeometry();
    }
    // Asks for room for the full name, not the shortened one; otherwise a label once shortened
    // would never ask to grow again. The difference between width and contentsRect adds the style
    // sheet's padding, and 2 more pixels guard against rounding.
    QSize sizeHint() const override
    {
        const QSize hint = QLabel::sizeHint();
        return {width() - contentsRect().width() + fontMetrics().horizontalAdvance(full_) + 2, hint.height()};
    }
    // Six wide letters are enough, so the layout may press the label well below its full text.
    QSize minimumSizeHint() const override
    {
        return {fontMetrics().horizontalAdvance(QString(6, 'M')), QLabel::minimumSizeHint().height()};
    }

protected:
    // The width hints rest on full_ and not on the shown text, so shortening the text here does
    // not ask the layout for another width.
    void resizeEvent(QResizeEvent* event) override
    {
        QLabel::resizeEvent(event);
        Elide();
    }

private:
    void Elide() { setText(fontMetrics().elidedText(full_, Qt::ElideRight, contentsRect().width())); }

    QString full_;
};

// The shown period's strip: hovering over a segment tells its state, start and length, and a
// click keeps that below the strip.
class StateWindow::TimelineStrip : public QWidget {
public:
    explicit TimelineStrip(StateWindow& window) : window_(window)
    {
        setObjectName("TimelineStrip");
        // Without tracking, Qt sends move events only while a button is held, and hovering would
        // tell nothing.
        setMouseTracking(true);
        // Tab reaches the strip; there ← and → pick a segment instead of stepping the shift.
        setFocusPolicy(Qt::StrongFocus);
        // The coloured strip, and below it one line of text for the hours that PaintHourTicks
        // draws.
        setMinimumHeight(StripHeight + fontMetrics().height() + 4);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        PaintTimeline(painter, Strip(), window_.view_.Timeline(), window_.tracker_.Profile());
        PaintHourTicks(painter, QRectF(Strip().left(), StripHeight, Strip().width(), height() - StripHeight), window_.view_.Timeline().StartMs,
                       window_.view_.Timeline().EndMs);
        // The outline shows only while the strip has the keyboard, since the arrow keys act on it
        // then; focusOutEvent repaints to take it away.
        if (const auto* segment = Picked(); segment && hasFocus()) {
            painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
            painter.drawRect(QRectF(XOf(segment->StartMs), Strip().top() + 1, XOf(segment->EndMs) - XOf(segment->StartMs), Strip().height() - 2));
        }
    }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        // Off any segment the index is -1 and Describe gives an empty text, which makes Qt hide
        // the tooltip.
        QToolTip::showText(event->globalPosition().toPoint(), Describe(SegmentAt(event->position().x())), this);
    }
    void mousePressEvent(QMouseEvent* event) override
    {
        // A click beside the segments sets -1, which clears both the pick and the text below the
        // strip.
        picked_ = SegmentAt(event->position().x());
        ShowPicked();
    }
    bool event(QEvent* event) override
    {
        // The window has shortcuts of its own on Left and Right. Qt first offers such a key to the
        // focused widget as a ShortcutOverride; accepting it makes the key arrive in keyPressEvent
        // instead of stepping the shift.
        if (event->type() == QEvent::ShortcutOverride && StepOf(*static_cast<QKeyEvent*>(event)) != 0) {
            event->accept();
            return true;
        }
        return QWidget::event(event);
    }
    void keyPressEvent(QKeyEvent* event) override
    {
        const int step = StepOf(*event);
        const auto count = static_cast<int>(window_.view_.Timeline().Segments.size());
        if (step == 0 || count == 0)
            return QWidget::keyPressEvent(event);
        // With nothing picked, either arrow picks the newest segment, because count is clamped to
        // count - 1. Otherwise the pick moves by one and stops at the ends: of five segments,
        // Right on index 4 stays at 4 and Left on 0 stays at 0.
        picked_ = std::clamp(picked_ < 0 ? count : picked_ + step, 0, count - 1);
        ShowPicked();
    }
    // An earlier pick is kept while the timeline still has that index. For an empty timeline the
    // size less one is -1, which already means nothing picked.
    void focusInEvent(QFocusEvent* event) override
    {
        // The newest segment first: what the machine is doing now, or did last.
        if (!Picked())
            picked_ = static_cast<int>(window_.view_.Timeline().Segments.size()) - 1;
        ShowPicked();
        QWidget::focusInEvent(event);
    }
    void focusOutEvent(QFocusEvent* event) override
    {
        update();
        QWidget::focusOutEvent(event);
    }

public:
    // Another period is shown: nothing of it is picked yet (the newest once the strip has focus).
    void ForgetPick()
    {
        picked_ = hasFocus() ? static_cast<int>(window_.view_.Timeline().Segments.size()) - 1 : -1;
        ShowPicked();
    }

private:
    static int StepOf(const QKeyEvent& key)
    {
        return key.key() == Qt::Key_Left ? -1 : key.key() == Qt::Key_Right ? 1 : 0;
    }
    // One pixel narrower than the widget, so that the frame's right edge still falls inside it.
    // The height is fixed; what the widget has beyond it belongs to the hours.
    QRectF Strip() const { return QRectF(0.5, 0.5, width() - 1.0, StripHeight); }
    // Must give the same places as the namespace's XOf does for PaintTimeline, which this member
    // hides within the class. If the two differed, the outline would not sit on the painted
    // segment.
    double XOf(std::int64_t time) const
    {
        const auto& timeline = window_.view_.Timeline();
        return Strip().left() + Strip().width() * static_cast<double>(time - timeline.StartMs) / static_cast<double>(std::max<std::int64_t>(1, timeline.EndMs - timeline.StartMs));
    }
    int SegmentAt(double x) const
    {
        const auto& timeline = window_.view_.Timeline();
        // The reverse of XOf. On a strip 960 wide an 8 hour shift has 30 s to a pixel, so the
        // pointer can miss a shorter segment, while the arrow keys still reach it.
        const auto time = timeline.StartMs + static_cast<std::int64_t>((x - Strip().left()) / Strip().width() * static_cast<double>(timeline.EndMs - timeline.StartMs));
        // A segment holds its start but not its end, so a time on the border of two belongs to the
        // later one. Gaps, and times outside the segments, give -1.
        for (std::size_t i = 0; i < timeline.Segments.size(); ++i)
            if (time >= timeline.Segments[i].StartMs && time < timeline.Segments[i].EndMs)
                return static_cast<int>(i);
        return -1;
    }
    // The picked segment, if the timeline (read again every second) still has it.
    const StateSegment* Picked() const
    {
        // The result points into the view's list, which a refresh may replace, so it must be used
        // at once and not kept.
        const auto& segments = window_.view_.Timeline().Segments;
        return picked_ >= 0 && picked_ < static_cast<int>(segments.size()) ? &segments[static_cast<std::size_t>(picked_)] : nullptr;
    }
    QString Describe(int index) const
    {
        const auto& segments = window_.view_.Timeline().Segments;
        if (index < 0 || index >= static_cast<int>(segments.size()))
            return {};
        const StateSegment& segment = segments[static_cast<std::size_t>(index)];
        return window_.StateName(segment.State) + "   " + LocalTime(segment.StartMs, "HH:mm:ss") + "   " + Duration(segment.Milliseconds());
    }
    void ShowPicked()
    {
        // Writes to the window's label, which BuildPeriod creates after the strip. It must
        // therefore not be called from the strip's constructor.
        window_.segment_->SetFullText(Describe(picked_));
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
        // Reads the view at each paint and holds no copy, so the update() at the end of Refresh is
        // enough to show new figures.
        PaintUtilisationBars(painter, rect(), window_.view_.Recent(), RunningColour(window_.tracker_.Profile()));
    }

private:
    StateWindow& window_;
};

// A button that writes a file: what the dialog suggests, and what runs once a file is chosen.
struct StateWindow::FileCommand {
    // The caption is used twice, as the button's text and as the file dialog's title. Since run
    // points to a const method, writing a file cannot change what the window holds.
    Caption caption;
    const char* extension;
    void (StateWindow::*run)(const std::string& path) const;
};

StateWindow::StateWindow(const MachineStateTracker& tracker, std::string historyPath, QWidget* parent, StateWindowFacts facts)
    : QWidget(parent, Qt::Window), tracker_(tracker), historyPath_(std::move(historyPath)), facts_(std::move(facts)), refreshTimer_(new QTimer(this)),
      view_([this](std::int64_t fromMs, std::int64_t toMs) { return ReadChanges(fromMs, toMs); },
            [this] { return HistoryChangeStamp(historyPath_); }, RecentDays)
{
    setObjectName("StateWindow");
    // The English captions fill the list before anything is built, because Text looks captions up
    // by index and throws for a missing one. They stay until ApplyLanguage replaces them.
    for (const auto& caption : Captions)
        captions_.emplace_back(caption.english);
    Build();
    ShowCaptions();
    refreshTimer_->setInterval(RefreshIntervalMs);
    // Exceptions must not leave a slot into Qt's event loop, so the slots that do real work run
    // through RunGuarded.
    connect(refreshTimer_, &QTimer::timeout, this, [this] { RunGuarded([this] { Refresh(); }); });
    // Needs the widgets from Build and fills them before the window is first shown. The timer is
    // not started here but in showEvent.
    Refresh();
}

void StateWindow::Build()
{
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(BuildCurrentState());
    layout->addWidget(BuildPeriod());
    auto* overview = new QWidget;
    auto* lower = new QHBoxLayout(overview);
    lower->setContentsMargins(0, 0, 0, 0);
    lower->addWidget(BuildTotals(), 1);
    lower->addWidget(BuildWeek(), 1);
    tabs_ = new QTabWidget;
    tabs_->setObjectName("StateTabs");
    // The tabs start without text; ShowCaptions sets it together with their access keys. The order
    // must be that of Page.
    tabs_->addTab(overview, {});
    tabs_->addTab(BuildStops(), {});
    tabs_->addTab(BuildOee(), {});
    // The stops are for picking from: the keys go on to the list as its tab opens.
    connect(tabs_, &QTabWidget::currentChanged, this, [this](int page) {
        if (page == StopsPage)
            stopsTable_->setFocus(Qt::TabFocusReason);
    });
    layout->addWidget(tabs_, 1);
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
    // The array is local to Build, so each connection takes its own copy of the function. The
    // shortcuts belong to the window and go with it.
    for (const auto& [key, run] : keys)
        connect(new QShortcut(key, this), &QShortcut::activated, this, [run = run] { RunGuarded(run); });
    resize(OpeningSize);
}

QWidget* StateWindow::BuildCurrentState()
{
    auto* box = new QWidget;
    auto* grid = new QGridLayout(box);
    grid->setContentsMargins(0, 0, 0, 0);
    stateName_ = new ElidedLabel;
    stateName_->setObjectName("StateName");
    QFont large = stateName_->font();
    large.setPointSizeF(large.pointSizeF() * 2.2);
    large.setBold(true);
    stateName_->setFont(large);
    // The label takes the width its full name needs and no more, but may shrink below it. The
    // second column stretches and leaves the rest to the time and the link's health.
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

// Registers the button in buttons_, from which ShowCaptions gives it its text and access key; a
// button made any other way would need both set by hand. The order of creation is the order in
// which the captions are handed out for keys.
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
    // Made before the loop, which puts it into the row between the previous and the next buttons
    // and gives it all the spare width.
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
    segment_ = new ElidedLabel;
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
    // One stop of the tab chain: Tab goes on to the buttons instead of from cell to cell.
    totals_->setTabKeyNavigation(false);
    totals_->verticalHeader()->hide();
    // Rows as high as their text, so a shift's usual states show without scrolling; more scroll.
    totals_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    totals_->verticalHeader()->setDefaultSectionSize(totals_->fontMetrics().height() + 6);
    // The header, nine rows and the frame at top and bottom. It has to follow the row height set
    // just above, which it multiplies.
    totals_->setMaximumHeight(totals_->horizontalHeader()->sizeHint().height() + TotalsRowsShown * totals_->verticalHeader()->defaultSectionSize() +
                              2 * totals_->frameWidth());
    totals_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // This sets all columns at once, so the stretch for the state's column has to come after it.
    // That column then takes what the others leave, and a long name is shortened instead of
    // widening the table.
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

QWidget* StateWindow::BuildStops()
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    auto* row = new QHBoxLayout;
    // Each entry carries the address of the member to fill, since the boxes are created here but
    // read later by StopOptions and written by SetStopOptions.
    for (auto [box, caption, name] : {std::tuple{&minStop_, HideShorter, "MinStopSeconds"}, std::tuple{&mergeGap_, MergeCloser, "MergeGapSeconds"}}) {
        auto* label = new QLabel;
        labelled_.emplace_back(label, caption);
        *box = new QSpinBox;
        (*box)->setObjectName(name);
        (*box)->setRange(0, LongestStopSetting);
        (*box)->setMinimumHeight(TouchHeight);
        label->setBuddy(*box);
        // Fires for values set by code as well as for typed ones, which is why SetStopOptions
        // blocks it. The handler uses stopsTable_, created further down, so no value may be set
        // between here and there.
        connect(*box, &QSpinBox::valueChanged, this, [this] { StopOptionsEdited(); });
        row->addWidget(label);
        row->addWidget(*box);
    }
    row->addStretch();
    layout->addLayout(row);
    stopsTable_ = new QTableWidget(0, StopColumns);
    stopsTable_->setObjectName("StopsTable");
    stopsTable_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    stopsTable_->setSelectionBehavior(QAbstractItemView::SelectRows);
    stopsTable_->setSelectionMode(QAbstractItemView::SingleSelection);
    stopsTable_->setTabKeyNavigation(false);
    stopsTable_->verticalHeader()->hide();
    stopsTable_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    stopsTable_->verticalHeader()->setDefaultSectionSize(stopsTable_->fontMetrics().height() + TouchRowPadding);
    stopsTable_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    stopsTable_->horizontalHeader()->setSectionResizeMode(StopReasonColumn, QHeaderView::Stretch);
    // Enter or a double tap on a stop asks for its reason, as the Reason button does.
    for (const auto key : {Qt::Key_Return, Qt::Key_Enter})
        connect(new QShortcut(QKeySequence(key), stopsTable_, nullptr, nullptr, Qt::WidgetShortcut), &QShortcut::activated, this,
                [this] { RunGuarded([this] { PickReason(); }); });
    connect(stopsTable_, &QTableWidget::cellDoubleClicked, this, [this] { RunGuarded([this] { PickReason(); }); });
    layout->addWidget(stopsTable_, 1);
    return page;
}

QWidget* StateWindow::BuildOee()
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    oeeSoFar_ = new QLabel;
    oeeSoFar_->setObjectName("OeeSoFar");
    layout->addWidget(oeeSoFar_);
    auto* grid = new QGridLayout;
    for (int index = 0; index < static_cast<int>(std::size(OeeLinesShown)); ++index) {
        const auto& line = OeeLinesShown[index];
        auto* caption = new QLabel;
        labelled_.emplace_back(caption, line.caption);
        auto* value = new QLabel;
        value->setObjectName(line.objectName);
        value->setFont(Enlarged(value->font(), index == 0 ? 2.0 : 1.4));
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // RefreshOee writes to this list by position, so it must gain exactly one label per entry
        // of OeeLinesShown.
        oeeValues_.push_back(value);
        // The integer division picks the half and the factor 3 its first grid column: index 7
        // lands in column 3, row 1. Columns 0 and 1 hold the left figures, 3 and 4 the right ones.
        const int column = index / OeeRowsPerColumn * 3;
        grid->addWidget(caption, index % OeeRowsPerColumn, column);
        grid->addWidget(value, index % OeeRowsPerColumn, column + 1);
    }
    // Column 2 holds nothing and parts the two halves; column 5 holds nothing either and takes the
    // spare width, so the figures stay beside their captions.
    grid->setColumnMinimumWidth(2, 40);
    grid->setColumnStretch(5, 1);
    layout->addLayout(grid);
    layout->addStretch();
    return page;
}

QWidget* StateWindow::BuildButtons()
{
    auto* box = new QWidget;
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    // Static because the click handlers keep a pointer to these, long after this function has
    // returned.
    static constexpr FileCommand exportCsv{Export, "csv", &StateWindow::ExportCsv};
    static constexpr FileCommand exportPdf{Report, "pdf", &StateWindow::ExportPdf};
    for (const auto* command : {&exportCsv, &exportPdf}) {
        auto* button = Button(command->caption, command == &exportCsv ? "ExportButton" : "ReportButton");
        connect(button, &QPushButton::clicked, this, [this, command] { ChooseFileFor(*command); });
        row->addWidget(button);
    }
    const struct {
        Caption caption;
        const char* objectName;
        void (StateWindow::*run)();
    } operatorCommands[] = {{StateWindowTexts::GiveReason, "ReasonButton", &StateWindow::PickReason}, {Scrap, "ScrapButton", &StateWindow::AskScrap}};
    for (const auto& command : operatorCommands) {
        auto* button = Button(command.caption, command.objectName);
        // Without a history to write to, reasons and scrap cannot be stored, so the buttons stay
        // disabled. PickReason tests this again, since Enter and a double click on a stop lead
        // there as well.
        button->setEnabled(bool(facts_.History));
        connect(button, &QPushButton::clicked, this, [this, run = command.run] { RunGuarded([this, run] { (this->*run)(); }); });
        row->addWidget(button);
    }
    row->addStretch();
    auto* close = Button(Close, "CloseButton");
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    row->addWidget(close);
    return box;
}

// Refresh must follow, because many texts with captions in them, such as the period, the state
// names and the table cells, are set there and not in ShowCaptions.
void StateWindow::ApplyLanguage(const std::string& programFolder, std::int32_t languageIndex)
{
    captions_ = StateWindowCaptions(programFolder, languageIndex);
    ShowCaptions();
    Refresh();
}

// The buttons are one group of access keys: no two share a letter.
void StateWindow::ShowCaptions()
{
    // The title also heads both pages of the PDF report and becomes the document's title.
    setWindowTitle(tracker_.Machine().empty() ? Text(FormCaption) : Text(FormCaption) + " - " + EightBitText(tracker_.Machine()));
    // The list holds plain widgets, but only the group boxes of BuildTotals and BuildWeek are put
    // into it, which the cast relies on. Another kind of widget must not be added.
    for (const auto& [widget, caption] : captioned_)
        static_cast<QGroupBox*>(widget)->setTitle(Text(caption));
    for (const auto& [label, caption] : labelled_)
        label->setText(Text(caption));
    totals_->setHorizontalHeaderLabels({Text(StateColumn), Text(CategoryColumn), Text(TimeColumn), Text(ShareColumn)});
    stopsTable_->setHorizontalHeaderLabels({Text(StartColumn), Text(EndColumn), Text(LengthColumn), Text(StateColumn), Text(ReasonColumn)});
    for (auto* box : {minStop_, mergeGap_})
        box->setSuffix(Text(Seconds));
    // The buttons, then the tabs.
    std::vector<std::string> keyCaptions;
    for (const auto& entry : buttons_)
        keyCaptions.push_back(captions_.at(entry.second));
    for (const auto caption : PageCaptions)
        keyCaptions.push_back(captions_.at(caption));
    // Buttons and tabs go through one call so that they cannot be given the same letter. The
    // result is read by position, buttons first: with ten buttons the first tab's text is
    // keyed[10].
    const auto keyed = WithAccessKeys(keyCaptions);
    for (std::size_t i = 0; i < buttons_.size(); ++i)
        buttons_[i].first->setText(EightBitText(keyed[i]));
    for (std::size_t page = 0; page < PageCaptions.size(); ++page)
        tabs_->setTabText(static_cast<int>(page), EightBitText(keyed[buttons_.size() + page]));
}

// The caption's value is its index in captions_, so the list must follow the order of Caption. A
// list that is too short makes at() throw.
QString StateWindow::Text(Caption caption) const
{
    return EightBitText(captions_.at(caption));
}

// Refreshes at once, so that the window does not open with figures from when it was last hidden;
// the timer's first tick comes only after a full interval.
void StateWindow::showEvent(QShowEvent* event)
{
    Refresh();
    refreshTimer_->start();
    QWidget::showEvent(event);
}

// A hidden window reads no history on the timer; showEvent catches up.
void StateWindow::hideEvent(QHideEvent* event)
{
    refreshTimer_->stop();
    QWidget::hideEvent(event);
}

// Refreshes only if the view reports that it moved. StepDay does the same; the new period reaches
// the widgets through Refresh.
void StateWindow::StepShift(int steps)
{
    if (view_.StepShift(steps))
        Refresh();
}

void StateWindow::StepDay(int days)
{
    if (view_.StepDay(days))
        Refresh();
}

void StateWindow::ShowNow()
{
    view_.ShowNow();
    Refresh();
}

std::vector<RecordedState> StateWindow::ReadChanges(std::int64_t fromMs, std::int64_t toMs)
{
    // Cleared at the start of each read, so an old message goes once the history can be read
    // again. RefreshStops, RefreshOee and NewestScrap write to the same text but do not clear it.
    historyProblem_.clear();
    return ReadHistory(historyPath_, historyProblem_, [&] { return StateChangesAround(historyPath_, tracker_.Machine(), fromMs, toMs); });
}

void StateWindow::Refresh()
{
    // Stays empty while the tracker is not recording, so that the view is not told of a state that
    // nobody is measuring.
    std::optional<RecordedState> current;
    if (tracker_.Recording()) {
        const auto& definition = tracker_.CurrentDefinition();
        current = RecordedState{UtcMs(tracker_.Since()), definition.Name, definition.Category};
    }
    // A copy, because Update may change the period that Shown() gives.
    const ShiftPeriod before = view_.Shown();
    // Has to come before everything below, which reads the updated view.
    view_.Update(tracker_.Profile().Shifts, facts_.Clocks.Wall(), current);
    // Comparing the periods here catches every change, whichever way it came about. The strip's
    // pick is an index into the old segments and would point at an unrelated one in the new
    // period.
    if (view_.Shown() != before)
        strip_->ForgetPick();

    RefreshCurrentState();
    period_->setText(PeriodText());
    // The buttons are found by the object names that BuildPeriod gives them, so a name changed
    // there must be changed here as well.
    findChild<QPushButton*>("NextShiftButton")->setEnabled(!view_.FollowingNow());
    findChild<QPushButton*>("NextDayButton")->setEnabled(view_.NextDayBegun());
    RefreshTotals();
    RefreshStops();
    RefreshOee();
    strip_->update();
    chart_->update();
}

void StateWindow::RefreshCurrentState()
{
    const auto& definition = tracker_.CurrentDefinition();
    const QColor colour = ColourOf(definition.Colour);
    stateName_->SetFullText(StateName(definition.Name));
    stateName_->setStyleSheet(QString("background-color: %1; color: %2; padding: 6px 16px; border-radius: 6px;")
                                  .arg(colour.name(), TextColourOn(colour).name()));
    if (!tracker_.Recording()) {
        since_->clear();
    } else {
        const auto sinceMs = UtcMs(tracker_.Since());
        // A state that began today shows the time alone; an older one shows the date too.
        const bool today = LocalDay(tracker_.Since()) == LocalDay(facts_.Clocks.Wall());
        // Measured on the steady clock, so setting the computer's time does not make the state
        // seem longer or shorter. The start shown beside it comes from the wall clock.
        const auto heldMs = std::chrono::duration_cast<std::chrono::milliseconds>(facts_.Clocks.Steady() - tracker_.SinceSteady()).count();
        since_->setText(Text(Since) + " " + LocalTime(sinceMs, today ? "HH:mm:ss" : "yyyy-MM-dd HH:mm:ss") + "    " + Text(HeldFor) + " " + Duration(heldMs));
    }
    // Holds up to two lines, the link's trouble and the history's; with neither, the label is
    // empty.
    QStringList health;
    if (const QString link = HealthText(); !link.isEmpty())
        health.append(link);
    if (!historyProblem_.empty())
        health.append(EightBitText(historyProblem_));
    health_->setText(health.join('\n'));
}

QString StateWindow::HealthText() const
{
    // The silence counts from the newest reply, or from the start of the present state if none has
    // come yet. Both are steady times, as the subtraction below needs.
    const auto quietSince = tracker_.NewestReply().value_or(tracker_.SinceSteady());
    const auto health = LinkHealthOf({tracker_.Recording(), tracker_.Current(), facts_.Line ? facts_.Line() : std::nullopt,
                                      std::chrono::duration_cast<std::chrono::seconds>(facts_.Clocks.Steady() - quietSince).count(),
                                      tracker_.LastError()});
    // Three kinds have their answer here; a missing link goes on to the second switch, which adds
    // the cause.
    switch (health.Kind) {
    case LinkHealthKind::Healthy:
        return {};
    case LinkHealthKind::NotLinked:
        return Text(NotLinked);
    case LinkHealthKind::NoReply:
        return Text(NoReplyFor).arg(health.QuietSeconds);
    case LinkHealthKind::NoLink:
        break;
    }
    // Only LastError gets past this switch, to the return below that adds the recorded error text.
    switch (health.Cause) {
    case NoLinkCause::None:
        return Text(NoLink);
    case NoLinkCause::DsrOff:
        return Text(NoLink) + ": " + Text(DsrOff);
    case NoLinkCause::LastError:
        break;
    }
    return Text(NoLink) + ": " + EightBitText(health.Error);
}

QString StateWindow::StateName(const std::string& state) const
{
    // The built-in states are recorded under the names their definitions have, so they are matched
    // by name and shown in the window's language. Other names come from the profile and are shown
    // as they are written there.
    const std::pair<std::string, Caption> builtIn[] = {
        {MachineStateDefinitionOf(tracker_.Profile(), NoLinkState).Name, NoLink},
        {MachineStateDefinitionOf(tracker_.Profile(), NoReplyState).Name, NoReply},
        {NoRecordState, NoRecord},
    };
    for (const auto& [name, caption] : builtIn)
        if (name == state)
            return Text(caption);
    return EightBitText(state);
}

QString StateWindow::CategoryName(StateCategory category) const
{
    // Adds the category's number to the first category caption. The category captions must
    // therefore stand together, in the order of StateCategory.
    return Text(static_cast<Caption>(CategoryRunning + static_cast<int>(category)));
}

QString StateWindow::UtilisationText(const std::optional<double>& percent) const
{
    return percent ? Percent(*percent) : QString::fromUtf8("\u2014 (") + Text(NoProfile) + ")";
}

void StateWindow::RefreshTotals()
{
    const auto& timeline = view_.Timeline();
    const auto& totals = timeline.Totals;
    totals_->setRowCount(static_cast<int>(totals.size()));
    for (int row = 0; row < static_cast<int>(totals.size()); ++row) {
        const auto& total = totals[static_cast<std::size_t>(row)];
        QPixmap swatch(12, 12);
        swatch.fill(TotalColour(tracker_.Profile(), timeline, total.Time.State));
        const QString cells[] = {StateName(total.Time.State), CategoryName(total.Time.Category), Duration(total.Time.Milliseconds), Percent(total.Percent)};
        for (int column = 0; column < 4; ++column) {
            auto* item = totals_->item(row, column);
            // Cells are made once and then only given new content, so a refresh does not rebuild
            // the table.
            if (!item) {
                item = new QTableWidgetItem;
                totals_->setItem(row, column, item);
            }
            item->setText(cells[column]);
            if (column >= 2)
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        }
        totals_->item(row, 0)->setToolTip(cells[0]);
        totals_->item(row, 0)->setIcon(QIcon(swatch));
    }
    utilisation_->setText(Text(Utilisation) + ": " + UtilisationText(timeline.UtilisationPercent));
}

void StateWindow::RefreshStops()
{
    const auto& shown = view_.Shown();
    // If the history cannot be read the result is empty, and the stops are still listed, just
    // without reasons.
    const auto reasons = ReadHistory(historyPath_, historyProblem_, [&] {
        return GivenReasonsBetween(historyPath_, tracker_.Machine(), view_.StopsFromMs(), UtcMs(shown.End));
    });
    // The stop selected stays so as the list is read again.
    const Stop* selected = SelectedStop();
    const bool anySelected = selected != nullptr;
    // Taken before stops_ is replaced, since selected points into the old list. The start is what
    // identifies a stop: its row can change when the list is read again or the options hide or
    // merge stops.
    const std::int64_t selectedStart = anySelected ? selected->StartMs : 0;
    stops_ = view_.ShownStops(StopOptions(), reasons);
    stopsTable_->setRowCount(static_cast<int>(stops_.size()));
    for (int row = 0; row < static_cast<int>(stops_.size()); ++row) {
        const Stop& stop = stops_[static_cast<std::size_t>(row)];
        const QString cells[StopColumns] = {LocalTime(stop.StartMs, "HH:mm:ss"), stop.Open ? Text(Lasting) : LocalTime(stop.EndMs, "HH:mm:ss"),
                                            Duration(stop.Milliseconds()), StateName(stop.State), ReasonText(stop)};
        for (int column = 0; column < StopColumns; ++column) {
            auto* item = stopsTable_->item(row, column);
            if (!item) {
                item = new QTableWidgetItem;
                stopsTable_->setItem(row, column, item);
            }
            item->setText(cells[column]);
            item->setToolTip(cells[column]);
        }
        if (anySelected && selectedStart == stop.StartMs)
            stopsTable_->selectRow(row);
    }
}

// The pointer goes into stops_ and ends with the next RefreshStops; whoever needs the stop for
// longer has to copy it, as PickReason does. The bounds test covers a table that has more rows
// than the list.
const Stop* StateWindow::SelectedStop() const
{
    const auto selected = stopsTable_->selectionModel()->selectedRows();
    if (selected.empty())
        return nullptr;
    const auto row = static_cast<std::size_t>(selected.front().row());
    return row < stops_.size() ? &stops_[row] : nullptr;
}

QString StateWindow::ReasonText(const Stop& stop) const
{
    if (!stop.Reason)
        return {};
    return EightBitText(*stop.Reason) + " (" + Text(stop.Planned ? Planned : Unplanned) + ")";
}

bool StateWindow::Correctable(const Stop& stop) const
{
    // The time allowed runs from the stop's start, not its end, so a long stop can pass the limit
    // while it still lasts.
    return UtcMs(facts_.Clocks.Wall()) - stop.StartMs <= CorrectableForMs;
}

StopListOptions StateWindow::StopOptions() const
{
    // The boxes hold whole seconds, the options milliseconds: 30 becomes 30000.
    return {minStop_->value() * 1000LL, mergeGap_->value() * 1000LL};
}

void StateWindow::SetStopOptions(const StopListOptions& options)
{
    // Unblocked, the first setValue would run StopOptionsEdited and report one new and one old
    // value as the user's choice. The list is instead refreshed once, after both are set. Parts of
    // a second are dropped: 1500 ms shows as 1.
    const QSignalBlocker quietMin(minStop_);
    const QSignalBlocker quietGap(mergeGap_);
    minStop_->setValue(static_cast<int>(options.MinMs / 1000));
    mergeGap_->setValue(static_cast<int>(options.MergeGapMs / 1000));
    RefreshStops();
}

void StateWindow::StopOptionsEdited()
{
    RefreshStops();
    if (facts_.StopOptionsChanged)
        facts_.StopOptionsChanged(StopOptions());
}

void StateWindow::GiveReason(const Stop& stop, const std::optional<StopReason>& reason)
{
    // Tested again although PickReason has done so, because the menu can stay open until the time
    // allowed has run out. An empty reason takes back the one given.
    if (!facts_.History || !Correctable(stop))
        return;
    facts_.History().GiveReason(ReasonGiven(tracker_.Machine(), stop.StartMs, reason, UtcMs(facts_.Clocks.Wall())));
}

void StateWindow::PickReason()
{
    tabs_->setCurrentIndex(StopsPage);
    if (stops_.empty() || !facts_.History)
        return;
    const Stop* selected = SelectedStop();
    // Without a selection the last stop in the list is taken. Subtracting the start of the list
    // from the pointer gives the row, since table rows and stops_ run alike.
    const int row = static_cast<int>(selected ? selected - stops_.data() : std::ssize(stops_) - 1);
    stopsTable_->selectRow(row);
    // A copy, because the menu stays open while the timer goes on refreshing and replacing stops_.
    // The menu's handlers take copies of the stop and the reason for the same cause.
    const Stop stop = stops_.at(static_cast<std::size_t>(row));
    if (!Correctable(stop))
        return;
    auto* menu = new QMenu(this);
    menu->setObjectName("ReasonMenu");
    // popup() below returns at once, so the menu has to delete itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setStyleSheet(QString("QMenu::item { padding: %1px 24px; }").arg(TouchRowPadding / 2));
    const auto& reasons = tracker_.Profile().Reasons;
    for (std::size_t i = 0; i < reasons.size(); ++i) {
        // The ampersand makes the digit the entry's key: index 0 is picked with 1 and index 8 with
        // 9.
        const QString key = i < KeyedReasons ? QString("&%1   ").arg(i + 1) : QString();
        connect(menu->addAction(key + EightBitText(reasons[i].Name)), &QAction::triggered, this,
                [this, stop, reason = reasons[i]] { RunGuarded([&] { GiveReason(stop, reason); }); });
    }
    menu->addSeparator();
    auto* takeBack = menu->addAction(Text(NoReason));
    // There is something to take back only if the stop has a reason.
    takeBack->setEnabled(stop.Reason.has_value());
    connect(takeBack, &QAction::triggered, this, [this, stop] { RunGuarded([&] { GiveReason(stop, std::nullopt); }); });
    // The cell's place is relative to the table's viewport and has to be converted to screen
    // coordinates, so that the menu opens right below the stop's reason.
    const QRect cell = stopsTable_->visualRect(stopsTable_->model()->index(row, StopReasonColumn));
    menu->popup(stopsTable_->viewport()->mapToGlobal(cell.bottomLeft()));
}

void StateWindow::AskScrap()
{
    if (!facts_.History)
        return;
    auto* dialog = new QDialog(this);
    dialog->setObjectName("ScrapDialog");
    // The dialog is shown without waiting for it, so this function ends while it is open. It
    // therefore deletes itself on closing, and its handlers hold copies instead of references to
    // what is local here.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(Text(ScrapCount));
    auto* layout = new QVBoxLayout(dialog);
    auto* question = new QLabel(Text(ScrapQuestion).arg(PeriodText()));
    auto* count = new QSpinBox;
    count->setObjectName("ScrapCount");
    // Starts at 1: an entry of 0 is what TakeBackScrap uses to cancel an earlier one.
    count->setRange(1, 1000000);
    count->setMinimumHeight(TouchHeight);
    question->setBuddy(count);
    auto* buttons = new QDialogButtonBox;
    auto* add = buttons->addButton(Text(ScrapAdd), QDialogButtonBox::AcceptRole);
    add->setObjectName("ScrapAddButton");
    add->setMinimumHeight(TouchHeight);
    // The shift's newest entry can be taken back, and so changed: taken back, then added anew.
    if (const std::optional<ScrapEntry> newest = NewestScrap()) {
        auto* takeBack = buttons->addButton(Text(ScrapTakeBack).arg(newest->Count), QDialogButtonBox::ActionRole);
        takeBack->setObjectName("ScrapTakeBackButton");
        takeBack->setMinimumHeight(TouchHeight);
        connect(takeBack, &QPushButton::clicked, dialog, [this, dialog, entry = *newest] {
            RunGuarded([&] { TakeBackScrap(entry); });
            dialog->accept();
        });
    }
    buttons->addButton(Text(Cancel), QDialogButtonBox::RejectRole)->setMinimumHeight(TouchHeight);
    connect(buttons, &QDialogButtonBox::accepted, dialog, [this, dialog, count] {
        RunGuarded([&] { AddScrap(count->value()); });
        dialog->accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    layout->addWidget(question);
    layout->addWidget(count);
    layout->addWidget(buttons);
    dialog->setModal(false);
    dialog->show();
    // Asked for here, so it takes the keys at once.
    dialog->activateWindow();
    count->setFocus();
    count->selectAll();
}

void StateWindow::AddScrap(std::int64_t count)
{
    if (!facts_.History)
        return;
    const auto& shown = view_.Shown();
    // Passes the bounds of the period shown besides the present time, so scrap can be entered for
    // an earlier shift after stepping back to it.
    facts_.History().AddScrap(ScrapGiven(tracker_.Machine(), UtcMs(shown.Start), UtcMs(shown.End), count, UtcMs(facts_.Clocks.Wall())));
}

std::optional<ScrapEntry> StateWindow::NewestScrap()
{
    const auto& shown = view_.Shown();
    const auto entries = ReadHistory(historyPath_, historyProblem_, [&] {
        return ScrapBetween(historyPath_, tracker_.Machine(), UtcMs(shown.Start), UtcMs(shown.End));
    });
    // The entry with the highest Id counts as the newest. An empty list gives end(), which has to
    // be tested before the entry's time is read.
    const auto newest = std::ranges::max_element(entries, {}, &ScrapEntry::Id);
    if (newest == entries.end() || UtcMs(facts_.Clocks.Wall()) - newest->TimeUtcMs > CorrectableForMs)
        return std::nullopt;
    return *newest;
}

void StateWindow::TakeBackScrap(const ScrapEntry& entry)
{
    if (!facts_.History)
        return;
    // Nothing is deleted: a new entry with a count of 0 names the old one in Replaces. The range
    // passed is the single millisecond of the old entry's time, which keeps the replacement in the
    // same period.
    ScrapEntry takenBack = ScrapGiven(entry.Machine, entry.TimeUtcMs, entry.TimeUtcMs + 1, 0, UtcMs(facts_.Clocks.Wall()));
    takenBack.Replaces = entry.Id;
    facts_.History().AddScrap(std::move(takenBack));
}

void StateWindow::RefreshOee()
{
    const auto& shown = view_.Shown();
    const auto nowMs = UtcMs(facts_.Clocks.Wall());
    // Exactly one period is asked for, so the first row is the whole answer. A missing or
    // unreadable history gives no row; oee_ is then empty and the figures show a dash.
    const std::vector<ReportPeriod> periods{{UtcMs(shown.Start), UtcMs(shown.End)}};
    const auto rows = ReadHistory(historyPath_, historyProblem_, [&] {
        HistoryReader history(historyPath_);
        return OeeRows(history, tracker_.Machine(), tracker_.Profile(), periods, nowMs);
    });
    oee_ = rows.empty() ? std::nullopt : std::optional(rows.front());
    const auto lines = OeeLines();
    for (std::size_t i = 0; i < lines.size(); ++i)
        oeeValues_[i]->setText(lines[i].second);
    oeeSoFar_->setText(Text(SoFar).arg(LocalTime(nowMs, "HH:mm:ss")));
    // The note with the present time makes sense only while the period shown is still running.
    oeeSoFar_->setVisible(view_.FollowingNow());
}

std::optional<OeeFigures> StateWindow::ShownOee() const
{
    return oee_ ? std::optional(oee_->Figures) : std::nullopt;
}

// Serves both the tab and the report, so the two agree in order and wording. Without figures the
// value functions are not called.
std::vector<std::pair<QString, QString>> StateWindow::OeeLines() const
{
    std::vector<std::pair<QString, QString>> lines;
    for (const auto& line : OeeLinesShown)
        lines.emplace_back(Text(line.caption), oee_ ? line.value(oee_->Figures) : Undefined);
    return lines;
}

QString StateWindow::PeriodText() const
{
    const auto& shown = view_.Shown();
    const auto startMs = UtcMs(shown.Start);
    const auto endMs = UtcMs(shown.End);
    // Shift 0 means the whole day. The date in front is that of the start, so a night shift from
    // 22:00 to 06:00 carries the day on which it began.
    const QString which = shown.Shift == 0 ? Text(WholeDay) : Text(Shift).arg(shown.Shift);
    return LocalTime(startMs, "yyyy-MM-dd") + "   " + which + "   " + LocalTime(startMs, "HH:mm") + " - " + LocalTime(endMs, "HH:mm") + "  (" +
           Text(LocalTimes) + ")";
}

void StateWindow::ChooseFileFor(const FileCommand& command)
{
    // The file name is suggested from the machine and the period. If no path comes back, nothing
    // is written.
    if (const auto path = ChooseFileToWrite(*this, Text(command.caption), ExportFileStem(tracker_.Machine(), view_.Shown()), command.extension, false))
        RunGuarded([&] { (this->*command.run)(*path); });
}

// The OEE goes in a file of its own beside, in the production report's columns, so that the
// segments' file keeps its shape.
void StateWindow::ExportCsv(const std::string& path) const
{
    SaveTextFile(path, SegmentsCsv(view_.Timeline().Segments));
    // Without OEE figures this file holds the header alone, so both files are written on each
    // export.
    SaveTextFile(OeeCsvPathBeside(path), std::string(OeeCsvHeader) + (oee_ ? CsvLine(*oee_) : std::string()));
}

void StateWindow::ExportPdf(const std::string& path) const
{
    QPdfWriter writer(QString::fromStdString(path));
    // Page size, orientation and resolution are set before the painter begins, and the width and
    // height read below follow from them.
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageOrientation(QPageLayout::Landscape);
    writer.setResolution(150);
    writer.setTitle(windowTitle());
    writer.setCreator("Timer");
    // Declared after the writer, so that it is destroyed first should painting throw; a painter
    // must not outlive its device.
    QPainter painter;
    if (!painter.begin(&writer))
        throw std::runtime_error("Cannot write the report " + path);
    const QRectF page(0, 0, writer.width(), writer.height());
    PaintReport(painter, page);
    writer.newPage();
    PaintStopsReport(painter, page);
    // Ending the painter completes the document, so a failure here is reported like one at the
    // start.
    if (!painter.end())
        throw std::runtime_error("Cannot write the report " + path);
}

void StateWindow::PaintReport(QPainter& painter, const QRectF& page) const
{
    const auto& profile = tracker_.Profile();
    const auto& timeline = view_.Timeline();
    const auto [font, title, line] = ReportFonts(painter, 18);

    // y runs down the page: each block is painted at it and then moves it on by its own height.
    double y = page.top();
    painter.setFont(title);
    painter.drawText(QRectF(page.left(), y, page.width(), line * 1.6), Qt::AlignLeft | Qt::AlignVCenter, windowTitle());
    y += line * 2;
    painter.setFont(font);
    const std::pair<QString, QString> facts[] = {
        {Text(Machine), EightBitText(tracker_.Machine())},
        {Text(Period), PeriodText()},
        {Text(Utilisation), UtilisationText(timeline.UtilisationPercent)},
    };
    for (const auto& [caption, value] : facts) {
        painter.drawText(QRectF(page.left(), y, page.width(), line), Qt::AlignLeft | Qt::AlignVCenter, caption + ": " + value);
        y += line;
    }
    y += line / 2;
    const double stripHeight = line * 2.5;
    PaintTimeline(painter, QRectF(page.left(), y, page.width(), stripHeight), timeline, profile);
    PaintHourTicks(painter, QRectF(page.left(), y + stripHeight, page.width(), line * 1.2), timeline.StartMs, timeline.EndMs);
    y += stripHeight + line * 2;

    // Swatch, state, category, time, share: each column's left edge, as a share of the page.
    const double columns[] = {0, 0.02, 0.2, 0.3, 0.38, 0.45};
    // The table takes 45 % of the width and the chart the rest after a gap of 5 %: on a page 1600
    // wide the table ends at 720 and the chart runs from 800 to 1600.
    const double tableWidth = page.width() * columns[5];
    const auto cell = [&](int column, double top, const QString& text) {
        PaintCell(painter, QRectF(page.left() + page.width() * columns[column], top, page.width() * (columns[column + 1] - columns[column]), line), text);
    };
    const double tableTop = y;
    const QString headings[] = {Text(StateColumn), Text(CategoryColumn), Text(TimeColumn), Text(ShareColumn)};
    // Column 0 holds the colour swatches and has no heading, so the headings are shifted by one.
    for (int column = 1; column <= 4; ++column)
        cell(column, y, headings[column - 1]);
    y += line;
    for (const auto& total : timeline.Totals) {
        // A square of 0.6 of a line, set 0.2 down, which centres it beside the text.
        painter.fillRect(QRectF(page.left(), y + line * 0.2, line * 0.6, line * 0.6), TotalColour(profile, timeline, total.Time.State));
        cell(1, y, StateName(total.Time.State));
        cell(2, y, CategoryName(total.Time.Category));
        cell(3, y, Duration(total.Time.Milliseconds));
        cell(4, y, Percent(total.Percent));
        y += line;
    }
    const QRectF chart(page.left() + tableWidth + page.width() * 0.05, tableTop, page.width() - tableWidth - page.width() * 0.05,
                       std::min(page.bottom() - tableTop, line * 12));
    // A report of a past shift shows the days up to it, not up to the day it is printed on.
    const auto& shown = view_.Shown();
    const QString upTo = LocalTime(UtcMs(shown.Start), "yyyy-MM-dd") + " " + (shown.Shift == 0 ? Text(WholeDay) : Text(Shift).arg(shown.Shift));
    painter.drawText(QRectF(chart.left(), chart.top(), chart.width(), line), Qt::AlignLeft | Qt::AlignVCenter, Text(WeekUpTo).arg(upTo));
    // The chart starts below the caption just drawn. RecentUpToShown goes with that caption, where
    // the window's own chart uses Recent.
    PaintUtilisationBars(painter, chart.adjusted(0, line * 1.2, 0, 0), view_.RecentUpToShown(), RunningColour(profile));
}

void StateWindow::PaintStopsReport(QPainter& painter, const QRectF& page) const
{
    const auto [font, heading, line] = ReportFonts(painter, 13);
    // Returns where the content below the heading starts, so a call can stand directly as a
    // table's top. It also sets the normal font again, which the table needs.
    const auto title = [&](double top, const QRectF& area, const QString& text) {
        painter.setFont(heading);
        painter.drawText(QRectF(area.left(), top, area.width(), line * 1.3), Qt::AlignLeft | Qt::AlignVCenter, text);
        painter.setFont(font);
        return top + line * 1.5;
    };

    double y = title(page.top(), page, windowTitle() + "   " + PeriodText());
    // The OEE figures in two columns of caption and value.
    std::vector<std::vector<QString>> figures;
    for (const auto& [caption, value] : OeeLines())
        figures.push_back({caption, value});
    // Rounded up, so with an odd number the left half gets one more: eleven figures split into six
    // and five.
    const std::size_t half = (figures.size() + 1) / 2;
    constexpr double figureColumns[] = {0, 0.14, 0.25};
    const std::vector left(figures.begin(), figures.begin() + static_cast<std::ptrdiff_t>(half));
    const std::vector right(figures.begin() + static_cast<std::ptrdiff_t>(half), figures.end());
    // The right half starts at 30 % of the page, and its columns are shares of the remaining
    // width. The page goes on below the longer of the two.
    y = std::max(PaintTable(painter, page, y, line, figureColumns, left),
                 PaintTable(painter, page.adjusted(page.width() * 0.3, 0, 0, 0), y, line, figureColumns, right));
    y += line / 2;

    // The stops at the left, the reasons ranked by time at the right.
    const QRectF stopsArea(page.left(), y, page.width() * 0.6, page.bottom() - y);
    const QRectF reasonsArea(page.left() + page.width() * 0.64, y, page.width() * 0.36, page.bottom() - y);
    constexpr double stopColumns[] = {0, 0.12, 0.24, 0.36, 0.6, 1.0};
    std::vector<std::vector<QString>> stopRows{{Text(StartColumn), Text(EndColumn), Text(LengthColumn), Text(StateColumn), Text(ReasonColumn)}};
    // These are the stops the window lists, with its present settings for hiding and merging.
    // PaintTable stops at the page's bottom, so a long list is cut there.
    for (const auto& stop : stops_)
        stopRows.push_back({LocalTime(stop.StartMs, "HH:mm:ss"), stop.Open ? Text(Lasting) : LocalTime(stop.EndMs, "HH:mm:ss"),
                            Duration(stop.Milliseconds()), StateName(stop.State), ReasonText(stop)});
    PaintTable(painter, stopsArea, title(y, stopsArea, Text(StopsList)), line, stopColumns, stopRows);
    constexpr double reasonColumns[] = {0, 0.6, 0.75, 1.0};
    std::vector<std::vector<QString>> reasonRows{{Text(ReasonColumn), Text(StopsList), Text(TimeColumn)}};
    // Ranks the same stops_, so the totals agree with the window's list, including stops that did
    // not fit on the page. Stops without a reason appear under the caption for none.
    for (const auto& total : RankReasons(stops_))
        reasonRows.push_back({total.Reason ? EightBitText(*total.Reason) + " (" + Text(total.Planned ? Planned : Unplanned) + ")" : Text(NoReason),
                              QString::number(total.Stops), Duration(total.Milliseconds)});
    PaintTable(painter, reasonsArea, title(y, reasonsArea, Text(ReasonsRanked)), line, reasonColumns, reasonRows);
}
