/*
 * Checks what text and details reach the message presenter when RunGuarded catches an exception or
 * ShowMessage is called. The fixture collects each message as a Box in place of showing it, and
 * the detailer set by a test supplies the details of an exception.
 */
#include "ErrorDisplay.h"
#include "QtApplicationTest.h"
#include "ScopedMessagePresenter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

using ::testing::ElementsAre;

namespace {

struct Box {
    MessageKind kind;
    std::string text;
    std::string details;
    bool operator==(const Box&) const = default;
};

class ErrorBoxes : public ::testing::Test {
protected:
    // The detailer outlives a test, so without this reset the next one would start with details it
    // did not ask for.
    void TearDown() override { SetErrorDetailer(nullptr); }

    std::vector<Box> boxes;
    ScopedMessagePresenter presenter{
        [this](MessageKind kind, const std::string&, const std::string& text, const std::string& details) {
            boxes.push_back({kind, text, details});
        }};
};

TEST_F(ErrorBoxes, AnEscapingExceptionShowsItsTextAndWhatTheDetailerKnows)
{
    SetErrorDetailer([](const std::exception& error) { return std::string("details of ") + error.what(); });
    // The shown text gains a full stop, while the detailer gets the exception with its text
    // unchanged.
    RunGuarded([] { throw std::runtime_error("WriteFile function failed (win error code: 9)"); });
    ShowMessage("Comm: Unable to open com port (win error code: 2)", "Port: COM1 = /dev/ttyS0\n");

    EXPECT_THAT(boxes, ElementsAre(Box{MessageKind::Error, "WriteFile function failed (win error code: 9).",
                                       "details of WriteFile function failed (win error code: 9)"},
                                   Box{MessageKind::Information, "Comm: Unable to open com port (win error code: 2)",
                                       "Port: COM1 = /dev/ttyS0\n"}));
}

TEST_F(ErrorBoxes, WithoutADetailerABoxHasNoDetails)
{
    RunGuarded([] { throw std::runtime_error("Unable to write to x"); });
    // An int carries no what(), so the box comes up with an empty text.
    RunGuarded([] { throw 42; });
    EXPECT_THAT(boxes, ElementsAre(Box{MessageKind::Error, "Unable to write to x.", ""}, Box{MessageKind::Error, "", ""}));
}

}  // namespace
