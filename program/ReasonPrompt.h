#pragma once
// ReasonPrompt: the small window beside the main window that asks why the machine stopped, once
// a stop has lasted the profile's ReasonAfter. It never takes the focus from the program in use:
// it shows without activating, as a tool window of the main window, and waits for a click or,
// once clicked into, for a key: 1 to 9 give the first nine reasons, Escape leaves the stop for
// later (its reason can still be given in the state window's stops). Several stops waiting share
// the one prompt: the newest asks, and the prompt tells how many wait.

#include "MachineProfile.h"

#include <QWidget>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QGridLayout;
class QLabel;
class QPushButton;

class ReasonPrompt : public QWidget {
    Q_OBJECT

public:
    // Told the stop's start and the reason chosen for it.
    using Answer = std::function<void(std::int64_t stopStartMs, const StopReason& reason)>;

    ReasonPrompt(QWidget& mainWindow, Answer answer);

    // captions: the state window's (StateWindowTexts::Caption).
    void SetCaptions(std::vector<std::string> captions);
    // The machine's stop that began at stopStartMs wants a reason from those given; none to give
    // asks nothing.
    void Ask(const std::string& machine, std::int64_t stopStartMs, std::vector<StopReason> reasons);

    // The stop asked about (the newest waiting), and how many wait.
    std::int64_t Asking() const { return waiting_.empty() ? 0 : waiting_.back(); }
    std::size_t Waiting() const { return waiting_.size(); }

    // Gives the reason of the button at index to the stop asked about.
    void Choose(std::size_t index);
    // Leaves every waiting stop for later.
    void Leave();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void ShowQuestion();
    void ShowButtons();

    Answer answer_;
    std::vector<std::string> captions_;
    std::string machine_;
    std::vector<StopReason> reasons_;
    std::vector<std::int64_t> waiting_;  // stop starts, oldest first
    QLabel* question_;
    QLabel* count_;
    QGridLayout* buttons_;
    QPushButton* later_;
};
