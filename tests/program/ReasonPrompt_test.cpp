#include "ReasonPrompt.h"
#include "QtApplicationTest.h"

#include "ShippedLanguages.h"
#include "StateWindowTexts.h"

#include <QDateTime>
#include <QLabel>
#include <QPushButton>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include <optional>
#include <utility>
#include <vector>

namespace {

// Ten reasons: keys 1 to 9 reach the first nine.
std::vector<StopReason> TenReasons()
{
    std::vector<StopReason> reasons;
    for (int number = 1; number <= 10; ++number)
        reasons.push_back({number, "Reason " + std::to_string(number), number % 2 == 0});
    return reasons;
}

std::int64_t TodayAt(int hour, int minute)
{
    return QDateTime(QDate::currentDate(), QTime(hour, minute)).toMSecsSinceEpoch();
}

class ReasonPromptTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        main.resize(400, 300);
        main.show();
        main.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&main));
    }
    QString Text(const char* name) const { return prompt.findChild<QLabel*>(name)->text(); }

    QWidget main;
    std::vector<std::pair<std::int64_t, StopReason>> answers;
    ReasonPrompt prompt{main, [this](std::int64_t stop, const StopReason& reason) { answers.emplace_back(stop, reason); }};
};

// It shows beside the main window without taking the focus from the window in use. The
// offscreen platform activates every window it shows, whatever the window asks, so what is
// checked here is what the prompt asks of the platform: to show without activating, as a tool
// window of the main window, with no button that takes the focus. (The screenshots' run on an X
// display checks that the window in use stays active.)
TEST_F(ReasonPromptTest, AsksWithoutTakingTheFocus)
{
    prompt.Ask("Lathe 3", TodayAt(10, 38), TenReasons());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&prompt));
    EXPECT_EQ(Text("ReasonQuestion"), "Why did Lathe 3 stop at 10:38?");
    EXPECT_TRUE(prompt.testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_EQ(prompt.windowType(), Qt::Tool);
    EXPECT_EQ(prompt.parentWidget(), &main);
    EXPECT_FALSE(prompt.isModal());
    for (int number = 1; number <= 10; ++number) {
        auto* button = prompt.findChild<QPushButton*>(QString("ReasonButton%1").arg(number));
        ASSERT_NE(button, nullptr);
        EXPECT_GE(button->minimumHeight(), 48) << "big enough to touch";
        EXPECT_EQ(button->focusPolicy(), Qt::NoFocus);
    }
}

TEST_F(ReasonPromptTest, KeysOneToNineGiveTheirReasonsAndOthersNone)
{
    const struct {
        Qt::Key key;
        std::optional<int> reason;  // the number given
    } cases[] = {{Qt::Key_1, 1}, {Qt::Key_2, 2}, {Qt::Key_9, 9}, {Qt::Key_0, std::nullopt}, {Qt::Key_A, std::nullopt}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        answers.clear();
        prompt.Ask("Lathe 3", TodayAt(9, 0), TenReasons());
        QTest::keyClick(&prompt, c.key);
        if (c.reason) {
            ASSERT_EQ(answers.size(), 1u);
            EXPECT_EQ(answers[0].first, TodayAt(9, 0));
            EXPECT_EQ(answers[0].second.Number, *c.reason);
            EXPECT_FALSE(prompt.isVisible());
        } else {
            EXPECT_TRUE(answers.empty());
            EXPECT_TRUE(prompt.isVisible());
            prompt.Leave();
        }
    }
}

// Three stops waiting: the newest asks and the count shows; an answer goes to it and the next
// newest asks; Escape leaves the rest for later.
TEST_F(ReasonPromptTest, SeveralStopsShareOnePromptNewestFirst)
{
    for (const int minute : {10, 20, 30})
        prompt.Ask("Lathe 3", TodayAt(8, minute), TenReasons());
    EXPECT_EQ(Text("ReasonQuestion"), "Why did Lathe 3 stop at 08:30?");
    EXPECT_EQ(Text("ReasonsWaiting"), "3 stops wait for a reason");
    prompt.findChild<QPushButton*>("ReasonButton3")->click();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].first, TodayAt(8, 30));
    EXPECT_EQ(answers[0].second.Name, "Reason 3");
    EXPECT_EQ(Text("ReasonQuestion"), "Why did Lathe 3 stop at 08:20?");
    EXPECT_EQ(Text("ReasonsWaiting"), "2 stops wait for a reason");
    EXPECT_TRUE(prompt.isVisible());

    QTest::keyClick(&prompt, Qt::Key_Escape);
    EXPECT_FALSE(prompt.isVisible());
    EXPECT_EQ(prompt.Waiting(), 0u);
    EXPECT_EQ(answers.size(), 1u) << "left without a reason";
}

TEST_F(ReasonPromptTest, AProfileWithoutReasonsAsksNothing)
{
    prompt.Ask("Lathe 3", TodayAt(8, 0), {});
    EXPECT_FALSE(prompt.isVisible());
    EXPECT_EQ(prompt.Waiting(), 0u);
}

// The question in each language names the machine and the time.
TEST_F(ReasonPromptTest, AsksInTheWindowsLanguage)
{
    const std::pair<int, const char*> languages[] = {
        {0, "Lathe 3 \u4e3a\u4ec0\u4e48\u5728 10:38 \u505c\u673a\uff1f"},
        {1, "Why did Lathe 3 stop at 10:38?"},
        {2, "Lathe 3 \u70ba\u4ec0\u9ebc\u5728 10:38 \u505c\u6a5f\uff1f"},
    };
    prompt.Ask("Lathe 3", TodayAt(10, 38), TenReasons());
    for (const auto& [language, question] : languages) {
        prompt.SetCaptions(StateWindowCaptions(SOURCE_DATA_FOLDER "/", language));
        EXPECT_EQ(Text("ReasonQuestion"), QString::fromUtf8(question)) << language;
    }
}

}  // namespace
