#pragma once
// StateWindow: what the machine is doing and has done. The current state large in its colour,
// since when and for how long, the link's health when it fails; one shift (or day) as a strip
// of states, and in tabs the time in each and the utilisation beside the last 7 days'
// utilisation per shift, the shift's stops with their reasons (a reason picked, changed or
// taken back for any stop of the last 7 days; scrap added for the shift), and its OEE (of the
// time elapsed for the shift under way); the shown shift exported as CSV (and its OEE in a
// second file) or as a PDF report.
//
// It reads the current state from the tracker and the past from the history file, again on a
// timer, so it shows what was recorded whether or not it was open; what it shows is decided by
// its StateView. Times show local; the CSV has them in UTC.

#include "LinkHealth.h"
#include "ProductionReport.h"
#include "MachineStateTracker.h"
#include "StateTimeline.h"
#include "StateView.h"
#include "StateWindowTexts.h"
#include "StopList.h"

#include <QWidget>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QPainter;
class QRectF;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QTableWidget;
class QTimer;

// What the window takes besides the tracker and the history.
struct StateWindowFacts {
    // The clocks the tracker stamps by: "since", "for" and "no reply for" count on them.
    StateClocks Clocks;
    // The serial line as the link has it, to tell why there is no link; empty when not known
    // (the window then tells the newest failure only).
    std::function<std::optional<LinkLineFacts>()> Line;
    // Where the reasons and scrap given here are written; none: the window gives none.
    std::function<StateHistory&()> History;
    // Told the stops list's threshold and merge gap as the operator changes them, to keep.
    std::function<void(const StopListOptions&)> StopOptionsChanged;
};

class ElidedLabel;

class StateWindow : public QWidget {
    Q_OBJECT

public:
    static constexpr int RefreshIntervalMs = 1000;
    static constexpr int RecentDays = 7;

    // tracker must outlive the window; historyPath is the state history's database (a file
    // that does not exist yet is a history without records).
    StateWindow(const MachineStateTracker& tracker, std::string historyPath, QWidget* parent = nullptr, StateWindowFacts facts = {});

    // programFolder ends with the path separator.
    void ApplyLanguage(const std::string& programFolder, std::int32_t languageIndex);

    // Reads the tracker and the history again and redraws; the timer calls it.
    void Refresh();

    // The shown period: steps of shifts or days (never to a period still to begin), or the one
    // under way now (which the window then follows as shifts end).
    void StepShift(int steps);
    void StepDay(int days);
    void ShowNow();
    const ShiftPeriod& ShownPeriod() const { return view_.Shown(); }
    const PeriodTimeline& ShownTimeline() const { return view_.Timeline(); }

    // The shown period's stops as listed, and the threshold and merge gap they are listed by.
    const std::vector<Stop>& ShownStops() const { return stops_; }
    StopListOptions StopOptions() const;
    void SetStopOptions(const StopListOptions& options);
    // Gives the listed stop the reason, or takes its reason back (none); a stop older than
    // CorrectableForMs keeps what it has.
    void GiveReason(const Stop& stop, const std::optional<StopReason>& reason);
    // The menu of reasons for the stop selected in the list (the newest when none is).
    void PickReason();
    // The small box that asks how many parts of the shown period were scrap, and its answer.
    void AskScrap();
    void AddScrap(std::int64_t count);
    // The shown shift's newest scrap entry, while it may still be changed; and its taking back.
    std::optional<ScrapEntry> NewestScrap();
    void TakeBackScrap(const ScrapEntry& entry);
    // The shown period's OEE as the production report has it; none without a history.
    std::optional<OeeFigures> ShownOee() const;

    // The file commands behind their buttons, once a file is chosen; a file that cannot be
    // written throws std::runtime_error naming it.
    void ExportCsv(const std::string& path) const;
    void ExportPdf(const std::string& path) const;
    // The one-page report on page: the machine and the period, the utilisation, the strip with
    // its hours, the time in each state and the bars of the 7 days up to the period.
    void PaintReport(QPainter& painter, const QRectF& page) const;
    // The report's second page: the OEE figures, the stops and the reasons ranked by time.
    void PaintStopsReport(QPainter& painter, const QRectF& page) const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    class TimelineStrip;
    class UtilisationChart;
    struct FileCommand;

    void Build();
    QWidget* BuildCurrentState();
    QWidget* BuildPeriod();
    QWidget* BuildTotals();
    QWidget* BuildWeek();
    QWidget* BuildStops();
    QWidget* BuildOee();
    QWidget* BuildButtons();
    QPushButton* Button(StateWindowTexts::Caption caption, const char* objectName);
    void ShowCaptions();
    void RefreshCurrentState();
    QString HealthText() const;
    void RefreshTotals();
    void RefreshStops();
    void RefreshOee();
    void StopOptionsEdited();
    bool Correctable(const Stop& stop) const;
    // The stop selected in the list; none when none is.
    const Stop* SelectedStop() const;
    QString ReasonText(const Stop& stop) const;
    // The OEE figures as the window and the report show them: caption and value.
    std::vector<std::pair<QString, QString>> OeeLines() const;
    std::vector<RecordedState> ReadChanges(std::int64_t fromMs, std::int64_t toMs);
    QString PeriodText() const;
    QString Text(StateWindowTexts::Caption caption) const;
    // The name a state shows under: the built-in states' in the window's language.
    QString StateName(const std::string& state) const;
    QString CategoryName(StateCategory category) const;
    QString UtilisationText(const std::optional<double>& percent) const;
    void ChooseFileFor(const FileCommand& command);

    const MachineStateTracker& tracker_;
    const std::string historyPath_;
    StateWindowFacts facts_;
    QTimer* refreshTimer_;
    std::vector<std::string> captions_;
    std::vector<std::pair<QWidget*, StateWindowTexts::Caption>> captioned_;
    std::vector<std::pair<QPushButton*, StateWindowTexts::Caption>> buttons_;  // one group of access keys, with the tabs

    std::string historyProblem_;
    StateView view_;

    ElidedLabel* stateName_ = nullptr;
    QLabel* since_ = nullptr;
    QLabel* health_ = nullptr;
    QLabel* period_ = nullptr;
    TimelineStrip* strip_ = nullptr;
    ElidedLabel* segment_ = nullptr;
    QTableWidget* totals_ = nullptr;
    QLabel* utilisation_ = nullptr;
    UtilisationChart* chart_ = nullptr;
    QTabWidget* tabs_ = nullptr;
    QTableWidget* stopsTable_ = nullptr;
    QSpinBox* minStop_ = nullptr;
    QSpinBox* mergeGap_ = nullptr;
    std::vector<Stop> stops_;
    std::vector<QLabel*> oeeValues_;
    QLabel* oeeSoFar_ = nullptr;
    std::optional<OeeRow> oee_;
    std::vector<std::pair<QLabel*, StateWindowTexts::Caption>> labelled_;
};
