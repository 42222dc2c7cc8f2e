#pragma once
// LinkMonitor: a window beside the main window that shows the link as it runs: the status word
// and its bits by the profile's names, the machine's state, the counters since Link, the traffic
// log and the status history, times in local time.
//
// It shows the link's recording (LinkRecording.h), which the main window keeps from its start, so
// opened at any time it shows everything since Link, and the append file goes on while it is
// closed. The view is redrawn on a timer a few times a second while it is shown,
// never per reply, so a controller flooding the line cannot choke the window.

#include "LinkRecording.h"
#include "MonitorTexts.h"

#include <QWidget>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTimer;

class LinkMonitor : public QWidget {
    Q_OBJECT

public:
    static constexpr int RefreshIntervalMs = 200;
    static constexpr std::chrono::milliseconds BitMarkTime{1000};  // how long a changed bit stays marked

    // recording must outlive the monitor; the monitor runs its traffic log's commands. steadyNow:
    // the monotonic clock the time since the newest reply is measured on.
    explicit LinkMonitor(LinkRecording& recording, QWidget* parent = nullptr,
                         std::function<std::chrono::steady_clock::time_point()> steadyNow = CoarseSteadyNow);
    ~LinkMonitor() override;

    // programFolder ends with the path separator.
    void ApplyLanguage(const std::string& programFolder, std::int32_t languageIndex);

    LinkRecorder& Recorder() { return recorder_; }
    // Redraws the view from the recorder; the timer calls it.
    void Refresh();

    // The file commands behind their buttons, once a file is chosen. A file that cannot be
    // written goes to the standard error display.
    void SaveLog(const std::string& path);
    void ExportHistory(const std::string& path);
    void AppendHistory(const std::string& path);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    class LogFollower;
    struct FileCommand;

    void Build();
    QWidget* BuildStatusWord();
    QWidget* BuildCounters();
    QWidget* BuildTraffic();
    QWidget* BuildHistory();
    QWidget* BuildHistoryTitles();
    QWidget* LogGroup(MonitorTexts::Caption caption, QPlainTextEdit* log, std::initializer_list<QWidget*> controls);
    QLabel* CaptionLabel(MonitorTexts::Caption caption);
    QLabel* ValueLabel(const char* objectName);
    QPushButton* Button(MonitorTexts::Caption caption, const char* objectName, bool checkable);
    void ShowCaptions();
    void KeepRefreshing(bool on);
    void RefreshStatusWord();
    void RefreshBitNames();
    void RefreshLinkState();
    void ShowStateColour(std::uint32_t colour);
    void AppendLogLinesUpTo(std::uint64_t end);
    void RedrawLog(std::uint64_t end);
    void AppendNewHistoryRows();
    void RedrawHistory();
    QString StateText(const std::string& name) const;
    QString HistoryRowText(const LinkRecorder::HistoryRow& row) const;
    void ChooseFileFor(const FileCommand& command);
    void AppendButtonToggled(bool on);
    QString Text(MonitorTexts::Caption caption) const;

    const LinkRecording& recording_;
    LinkRecorder& recorder_;
    const MachineStateTracker& tracker_;
    std::function<std::chrono::steady_clock::time_point()> steadyNow_;
    QTimer* refreshTimer_;
    std::vector<std::string> captions_;
    std::vector<std::pair<QWidget*, MonitorTexts::Caption>> captioned_;
    std::vector<std::pair<QPushButton*, MonitorTexts::Caption>> buttons_;  // in the window's order

    QLabel* statusWord_ = nullptr;
    std::array<QLabel*, 32> bits_{};
    QLabel* state_ = nullptr;
    QLabel* sinceReply_ = nullptr;
    QLabel* framesOut_ = nullptr;
    QLabel* replies_ = nullptr;
    QLabel* bytesIn_ = nullptr;
    QLabel* bytesOut_ = nullptr;
    QLabel* lastError_ = nullptr;
    QPlainTextEdit* traffic_ = nullptr;
    LogFollower* trafficFollower_ = nullptr;
    QPushButton* pause_ = nullptr;
    QPushButton* hex_ = nullptr;
    QPushButton* append_ = nullptr;
    std::array<QLabel*, 4> historyTitles_{};  // time, status word, changed bits, state
    QPlainTextEdit* history_ = nullptr;
    LogFollower* historyFollower_ = nullptr;
    QLabel* historyFileMessage_ = nullptr;

    std::uint32_t shownWord_ = 0;
    std::array<std::string, 32> shownBitNames_;
    std::optional<std::uint32_t> shownColour_;
    // The history's columns in characters: each as wide as its title or its widest value.
    std::array<int, 3> historyColumns_{};
    std::array<std::chrono::steady_clock::time_point, 32> bitChanged_{};
    std::uint64_t shownLogEnd_ = 0;
    std::uint64_t shownHistoryEnd_ = 0;
};
