/*
 * Asks the operator why the machine stopped, with one button per reason, and passes the choice to
 * the callback given at construction. Ask puts a stop at the end of the waiting list, and the
 * question is about the last one, so the newest stop is answered first. Buttons and number keys
 * both end in Choose, which takes that stop off the list and then shows the next one or hides the
 * window. Leaving or closing drops the waiting stops without calling the callback.
 */
#include "ReasonPrompt.h"

#include "EightBitText.h"
#include "StateWindowTexts.h"
#include "WindowPlacement.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

using namespace StateWindowTexts;

namespace {

// Big enough for a gloved finger on a 10-inch screen.
constexpr int ButtonHeight = 48;
// One column while it fits a 600-pixel screen, beside the main window; more side by side.
constexpr std::size_t ReasonsPerColumn = 5;
constexpr std::size_t KeyedReasons = 9;

}  // namespace

ReasonPrompt::ReasonPrompt(QWidget& mainWindow, Answer answer)
    : QWidget(&mainWindow, Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint), answer_(std::move(answer)),
      question_(new QLabel), count_(new QLabel), buttons_(new QGridLayout), later_(new QPushButton)
{
    setObjectName("ReasonPrompt");
    // Shown while the operator works in another program: the keys stay where they were typed.
    setAttribute(Qt::WA_ShowWithoutActivating);
    // English texts stand in until SetCaptions is called, so that ShowQuestion finds every caption
    // it looks up.
    for (const auto& caption : Captions)
        captions_.emplace_back(caption.english);
    question_->setObjectName("ReasonQuestion");
    QFont large = question_->font();
    large.setPointSizeF(large.pointSizeF() * 1.5);
    large.setBold(true);
    question_->setFont(large);
    question_->setWordWrap(true);
    count_->setObjectName("ReasonsWaiting");
    later_->setObjectName("LaterButton");
    later_->setMinimumHeight(ButtonHeight);
    later_->setFocusPolicy(Qt::NoFocus);
    connect(later_, &QPushButton::clicked, this, &ReasonPrompt::Leave);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(question_);
    layout->addWidget(count_);
    layout->addLayout(buttons_);
    layout->addWidget(later_);
}

void ReasonPrompt::SetCaptions(std::vector<std::string> captions)
{
    captions_ = std::move(captions);
    ShowQuestion();
}

void ReasonPrompt::Ask(const std::string& machine, std::int64_t stopStartMs, std::vector<StopReason> reasons)
{
    if (reasons.empty())
        return;
    machine_ = machine;
    // The buttons are rebuilt only when the reasons differ from those shown.
    if (reasons != reasons_) {
        reasons_ = std::move(reasons);
        ShowButtons();
    }
    // A stop asked about again moves to the end instead of waiting twice: 100, 200 and then 100
    // again leaves 200, 100.
    std::erase(waiting_, stopStartMs);
    waiting_.push_back(stopStartMs);
    ShowQuestion();
    if (!isVisible()) {
        PlaceBesideWindow(*this, *parentWidget());
        show();
    }
}

void ReasonPrompt::Choose(std::size_t index)
{
    if (waiting_.empty() || index >= reasons_.size())
        return;
    // The stop is taken off the list before the callback runs, so a callback that calls Ask finds
    // the list up to date, and the check after it sees any stop added.
    const std::int64_t stop = waiting_.back();
    waiting_.pop_back();
    answer_(stop, reasons_[index]);
    if (waiting_.empty())
        hide();
    else
        ShowQuestion();
}

void ReasonPrompt::Leave()
{
    waiting_.clear();
    hide();
}

void ReasonPrompt::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    // Key 3 gives index 2, the button labelled 3. A digit beyond the last reason is ignored by
    // Choose.
    if (key == Qt::Key_Escape)
        Leave();
    else if (key >= Qt::Key_1 && key < Qt::Key_1 + static_cast<int>(KeyedReasons))
        Choose(static_cast<std::size_t>(key - Qt::Key_1));
    else
        QWidget::keyPressEvent(event);
}

// Closed by its title bar: as Escape.
void ReasonPrompt::closeEvent(QCloseEvent* event)
{
    waiting_.clear();
    QWidget::closeEvent(event);
}

void ReasonPrompt::ShowQuestion()
{
    const auto text = [this](Caption caption) { return EightBitText(captions_.at(caption)); };
    setWindowTitle(text(ReasonColumn));
    later_->setText(text(Later));
    // SetCaptions also comes here while no stop waits; the title and the later button are then
    // updated, but there is no last stop to read.
    if (waiting_.empty())
        return;
    const QString at = QDateTime::fromMSecsSinceEpoch(waiting_.back()).toString("HH:mm");
    question_->setText(text(ReasonQuestion).arg(EightBitText(machine_), at));
    // The line stays when empty, so the window keeps its size and place as stops come.
    count_->setText(waiting_.size() > 1 ? text(ReasonsWaiting).arg(waiting_.size()) : QString(" "));
    adjustSize();
}

void ReasonPrompt::ShowButtons()
{
    // takeAt hands over the layout item but not its widget, so both must be deleted. The button
    // goes later, because its own click may still be running when the answer leads back to Ask.
    while (QLayoutItem* item = buttons_->takeAt(0)) {
        item->widget()->deleteLater();
        delete item;
    }
    for (std::size_t i = 0; i < reasons_.size(); ++i) {
        const QString key = i < KeyedReasons ? QString::number(i + 1) + "   " : QString();
        auto* button = new QPushButton(key + EightBitText(reasons_[i].Name));
        button->setObjectName(QString("ReasonButton%1").arg(i + 1));
        button->setMinimumHeight(ButtonHeight);
        button->setFocusPolicy(Qt::NoFocus);
        button->setStyleSheet("text-align: left; padding-left: 12px; padding-right: 12px;");
        QFont font = button->font();
        font.setPointSizeF(font.pointSizeF() * 1.3);
        button->setFont(font);
        connect(button, &QPushButton::clicked, this, [this, i] { Choose(i); });
        // Fills downwards, then to the right: index 7 lands in row 2 of column 1.
        buttons_->addWidget(button, static_cast<int>(i % ReasonsPerColumn), static_cast<int>(i / ReasonsPerColumn));
    }
}
