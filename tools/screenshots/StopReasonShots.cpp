/*
 * Produces the pictures of the stops table, the OEE tab, the two report pages and the reason
 * prompt. It fills a temporary history database with an invented previous shift, opens a
 * StateWindow on it and paints its views, then shows the prompt beside the main window. The shift,
 * the profile's reasons and the stops refer to one another by time and name, so they have to be
 * changed together.
 */
#include "StopReasonShots.h"

#include "MachineProfile.h"
#include "ReasonPrompt.h"
#include "StateWindow.h"
#include "StateWindowTexts.h"

#include <QApplication>
#include <QDateTime>
#include <QPainter>
#include <QScreen>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <optional>
#include <cstdio>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::system_clock;

// Used both for the live tracker and for the running records in the history.
constexpr std::uint32_t RunningWord = 0x01;

MachineProfile ProfileWithReasons(const std::string& sampleProfile)
{
    MachineProfile profile = ReadMachineProfile(sampleProfile).Profile;
    // These stand in only when the profile has no reasons; they include the three names
    // WriteShift() looks for.
    if (profile.Reasons.empty())
        profile.Reasons = {{1, "Waiting for material", false}, {2, "Tool change", false}, {3, "Setup", true}, {4, "Break", true}};
    // Against the part every 100 s that WriteShift() records, 95 s gives a ratio of 0.95.
    if (!profile.IdealCycle)
        profile.IdealCycle = 95s;
    return profile;
}

// The shift before the one under way: running with five stops, three of them given reasons,
// a part every 100 s while it ran and four scrapped.
void WriteShift(const std::string& path, const MachineProfile& profile, const ShiftPeriod& shift)
{
    // Offsets from the start of the shift, in order and without overlap. They are not cut to the
    // shift's length: the last one ends at 428 min.
    const struct {
        std::chrono::minutes at;
        std::chrono::minutes lasting;
        const char* state;
        StateCategory category;
        const char* reason;  // the profile's, by name; none when nullptr
    } stops[] = {
        {40min, 12min, "Idle", StateCategory::Idle, "Waiting for material"},
        {90min, 25min, "Alarm", StateCategory::Alarm, "Tool change"},
        {180min, 4min, "Feed hold", StateCategory::Hold, nullptr},
        {300min, 35min, "Idle", StateCategory::Idle, "Break"},
        {420min, 8min, "Idle", StateCategory::Idle, nullptr},
    };
    const std::string machine = profile.Name;
    const auto ms = [](Clock::time_point time) { return UtcMs(time); };
    StateHistory history(path, {});
    // Running begins an hour early, so the shift already has a state at its first moment.
    history.Record({machine, ms(shift.Start - 1h), "Running", StateCategory::Running, RunningWord, StateColour(profile, "Running")});
    const auto nowMs = ms(Clock::now());
    for (const auto& stop : stops) {
        const auto start = shift.Start + stop.at;
        history.Record({machine, ms(start), stop.state, stop.category, 0, StateColour(profile, stop.state)});
        history.Record({machine, ms(start + stop.lasting), "Running", StateCategory::Running, RunningWord, StateColour(profile, "Running")});
        // Matched by name, so a profile with other reasons leaves the stop without one. The reason
        // carries the same start time as the stop's record, which ties the two together.
        for (const auto& reason : profile.Reasons)
            if (stop.reason && reason.Name == stop.reason)
                history.GiveReason({machine, ms(start), reason.Name, reason.Planned, "operator", nowMs});
    }
    std::optional<std::int64_t> cycle;
    // Parts that fall within a stop are left out, its start included and its end not. The first
    // stop covers 2400 s to 3120 s, so the parts at 2400 to 3100 s are missing and the next comes
    // at 3200 s.
    for (auto part = shift.Start + 100s; part < shift.End; part += 100s) {
        const bool stopped = std::any_of(std::begin(stops), std::end(stops), [&](const auto& stop) {
            return part >= shift.Start + stop.at && part < shift.Start + stop.at + stop.lasting;
        });
        if (stopped)
            continue;
        // The first part has no cycle time, as none came before it; the later ones get 100000 ms,
        // even just after a stop.
        history.RecordPart({machine, ms(part), cycle});
        cycle = 100000;
    }
    history.AddScrap({0, machine, ms(shift.Start + 2h), 4, std::nullopt, "operator", nowMs});
    history.Stop();
}

bool Save(const QImage& image, const QString& file)
{
    // No format is given, so Qt takes it from the extension of the file name.
    const bool saved = image.save(file);
    std::fprintf(saved ? stdout : stderr, "%s %s\n", saved ? "saved" : "could not save", qPrintable(file));
    return saved;
}

// The screen as it would show: the windows at their places on the desktop's background.
QImage Screen(std::initializer_list<QWidget*> windows)
{
    QImage image(QGuiApplication::primaryScreen()->size(), QImage::Format_RGB32);
    image.fill(QColor(0x2e, 0x34, 0x40));
    QPainter painter(&image);
    // Windows are drawn in list order, a later one over an earlier. geometry() leaves out the
    // window frame, and so does grab().
    for (QWidget* window : windows)
        painter.drawPixmap(window->geometry().topLeft(), window->grab());
    return image;
}

}  // namespace

// The suffix ends each file name and has to bring the image extension. A failed picture does not
// stop the rest: &= still runs each Save(), and the result is false if one failed.
bool ShootStopReasons(QWidget& main, const QString& outputFolder, const std::string& programFolder, const std::string& sampleProfile,
                      std::int32_t languageIndex, const QString& suffix)
{
    // Declared first and so destroyed last: the folder is removed only after the window and the
    // writer that use the database in it are gone.
    QTemporaryDir folder;
    const std::string path = folder.filePath("StateHistory.db").toStdString();
    const MachineProfile profile = ProfileWithReasons(sampleProfile);
    StateClocks clocks;
    MachineStateTracker tracker(profile.Name, profile, clocks);
    tracker.LinkBegun();
    tracker.LineChanged({true, true});
    tracker.StatusDecoded(RunningWord);
    // The shift before the current one is over, so its stops and parts do not lie in the future.
    const ShiftPeriod previous = ShiftStep(profile.Shifts, PeriodAt(profile.Shifts, Clock::now()), -1);
    WriteShift(path, profile, previous);
    const auto captions = StateWindowCaptions(programFolder, languageIndex);

    StateHistory writer(path, {});
    StateWindowFacts facts;
    facts.Clocks = clocks;
    // The window gets a reference to writer, which therefore has to be declared before it and
    // outlive it.
    facts.History = [&writer]() -> StateHistory& { return writer; };
    StateWindow states(tracker, path, nullptr, facts);
    states.ApplyLanguage(programFolder, languageIndex);
    states.show();
    // Steps back to the shift that WriteShift() filled.
    states.StepShift(-1);
    auto* tabs = states.findChild<QTabWidget*>("StateTabs");
    tabs->setCurrentIndex(1);
    // Tabs and table are found by object name, so these strings have to match the names set in
    // StateWindow.
    states.findChild<QTableWidget*>("StopsTable")->selectRow(1);
    bool saved = Save(Screen({&states}), outputFolder + "/StateStops_" + suffix);
    tabs->setCurrentIndex(2);
    saved &= Save(Screen({&states}), outputFolder + "/StateOee_" + suffix);
    // The report's pages as pictures, to look at what the PDF holds.
    QImage page(1754, 1240, QImage::Format_RGB32);
    for (const auto paint : {&StateWindow::PaintReport, &StateWindow::PaintStopsReport}) {
        // Both reports share one image, so the first has to be wiped before the second is painted.
        page.fill(Qt::white);
        QPainter painter(&page);
        (states.*paint)(painter, QRectF(40, 40, page.width() - 80, page.height() - 80));
        // Ends painting before the image is read for saving.
        painter.end();
        saved &= Save(page, outputFolder + (paint == &StateWindow::PaintReport ? "/StateReport1_" : "/StateReport2_") + suffix);
    }
    states.hide();

    // The prompt beside the main window, two stops waiting, the newest at 10:38 today.
    main.show();
    // The callback ignores its arguments, so an answer to this prompt is not stored.
    ReasonPrompt prompt(main, [](std::int64_t, const StopReason&) {});
    prompt.SetCaptions(captions);
    const auto today = [](int hour, int minute) { return QDateTime(QDate::currentDate(), QTime(hour, minute)).toMSecsSinceEpoch(); };
    prompt.Ask(profile.Name, today(9, 12), profile.Reasons);
    prompt.Ask(profile.Name, today(10, 38), profile.Reasons);
    // Lets the pending show and layout events run before the windows are grabbed.
    QApplication::processEvents();
    saved &= Save(Screen({&main, &prompt}), outputFolder + "/ReasonPrompt_" + suffix);
    return saved;
}
