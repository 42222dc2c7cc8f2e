#pragma once
// A test's own message presenter for as long as the object lives: the boxes are recorded instead
// of shown, and the presenter before it comes back when the object goes, even when an assertion
// ends the test early.

#include "ErrorDisplay.h"

#include <string>
#include <utility>
#include <vector>

class ScopedMessagePresenter {
public:
    explicit ScopedMessagePresenter(MessagePresenter presenter)
        : previous_(SetMessagePresenter(std::move(presenter)))
    {
    }
    // Records the text of every box in texts.
    explicit ScopedMessagePresenter(std::vector<std::string>& texts)
        : ScopedMessagePresenter([&texts](MessageKind, const std::string&, const std::string& text,
                                          const std::string&) { texts.push_back(text); })
    {
    }
    ~ScopedMessagePresenter() { SetMessagePresenter(std::move(previous_)); }

    ScopedMessagePresenter(const ScopedMessagePresenter&) = delete;
    ScopedMessagePresenter& operator=(const ScopedMessagePresenter&) = delete;

private:
    MessagePresenter previous_;
};
