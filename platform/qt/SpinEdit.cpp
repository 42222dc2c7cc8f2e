#include "SpinEdit.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPolygon>

#include <algorithm>
#include <charconv>
#include <limits>
#include <utility>

namespace {

// The DeepBlue look: deep-blue spin buttons with white arrows, a black border round the field.
const QColor DeepBlue(0x1f, 0x3c, 0x78);
const QColor DeepBluePressed(0x10, 0x24, 0x4c);
const QColor BorderColor(Qt::black);
constexpr int BorderWidth = 1;
constexpr int SpinButtonWidth = 15;

bool IsAcceptedCharacter(QChar c)
{
    return (c >= u'0' && c <= u'9') || c == u'-' || c.unicode() < 0x20 || c.unicode() == 0x7f;
}

bool IsRefusedText(const QString& text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) { return !IsAcceptedCharacter(c); });
}

std::int32_t Saturated(std::int64_t value)
{
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                                               std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

// The text part: filters keys and reports leaving the field to its owner.
class TsuiSpinEdit::Edit : public QLineEdit {
public:
    explicit Edit(TsuiSpinEdit& owner) : QLineEdit(&owner), owner_(owner) { setFrame(false); }

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        const int key = event->key();
        owner_.handleKey(key);
        const bool staysInField = key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_Return ||
                                  key == Qt::Key_Enter || key == Qt::Key_Escape;
        if (staysInField) {
            event->accept();  // never reaches the dialog's default or cancel button
            return;
        }
        if (IsRefusedText(event->text())) {
            QApplication::beep();
            event->accept();
            return;
        }
        QLineEdit::keyPressEvent(event);
    }

    void focusOutEvent(QFocusEvent* event) override
    {
        QLineEdit::focusOutEvent(event);
        // Only a move to another control is leaving the field; a window switch or a context
        // menu is not.
        if (event->reason() != Qt::ActiveWindowFocusReason && event->reason() != Qt::PopupFocusReason)
            owner_.handleExit();
    }

private:
    TsuiSpinEdit& owner_;
};

// One of the two small buttons at the right edge; repeats while held down.
class TsuiSpinEdit::SpinButton : public QAbstractButton {
public:
    SpinButton(QWidget* parent, bool up) : QAbstractButton(parent), up_(up)
    {
        setFocusPolicy(Qt::NoFocus);
        setAutoRepeat(true);
        setAccessibleName(up ? QString::fromLatin1("Increase") : QString::fromLatin1("Decrease"));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), isDown() ? DeepBluePressed : DeepBlue);
        const int centreX = width() / 2;
        const int centreY = height() / 2;
        const int tip = up_ ? -2 : 2;
        const QPolygon arrow({QPoint(centreX - 3, centreY - tip / 2), QPoint(centreX + 3, centreY - tip / 2),
                              QPoint(centreX, centreY + tip)});
        painter.setPen(Qt::NoPen);
        painter.setBrush(isEnabled() ? Qt::white : Qt::gray);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.drawPolygon(arrow);
    }

private:
    bool up_;
};

TsuiSpinEdit::TsuiSpinEdit(QWidget* parent)
    : QWidget(parent), edit_(new Edit(*this)), up_(new SpinButton(this, true)), down_(new SpinButton(this, false))
{
    QPalette border = palette();
    border.setColor(QPalette::Window, BorderColor);
    setPalette(border);
    setAutoFillBackground(true);

    QPalette text = edit_->palette();
    text.setColor(QPalette::Base, Qt::white);
    text.setColor(QPalette::Text, Qt::black);
    text.setColor(QPalette::Highlight, DeepBlue);
    text.setColor(QPalette::HighlightedText, Qt::white);
    edit_->setPalette(text);
    setFocusProxy(edit_);
    setFocusPolicy(edit_->focusPolicy());

    // Allocated texts, not QStringLiteral: the field lives in a library that is unloaded after
    // each use, and a literal's text would stay in the library's read-only data.
    up_->setObjectName(QString::fromLatin1("UpButton"));
    down_->setObjectName(QString::fromLatin1("DownButton"));
    for (auto [button, direction] : {std::pair{up_, +1}, std::pair{down_, -1}}) {
        // A click on a spin button moves the focus into the field, as a click on its text would.
        connect(button, &QAbstractButton::pressed, edit_, [this] { edit_->setFocus(Qt::MouseFocusReason); });
        connect(button, &QAbstractButton::clicked, this, [this, direction] { step(direction); });
    }

    setValue(0);
}

TsuiSpinEdit::~TsuiSpinEdit()
{
    // The text part goes first: destroying a widget that holds the focus takes the focus away,
    // and that must not run OnExit, whose owner (the dialog) is already half destroyed.
    delete edit_;
}

std::int32_t TsuiSpinEdit::value() const
{
    const QByteArray digits = edit_->text().toLatin1();
    std::int32_t number = 0;
    const char* end = digits.constData() + digits.size();
    const auto [stop, error] = std::from_chars(digits.constData(), end, number);
    if (digits.isEmpty() || error != std::errc() || stop != end)
        return minValue_;
    return number;
}

void TsuiSpinEdit::setValue(std::int32_t value)
{
    if (minValue_ != maxValue_)
        value = std::clamp(value, std::min(minValue_, maxValue_), std::max(minValue_, maxValue_));
    edit_->setText(QString::number(value));
}

QString TsuiSpinEdit::text() const
{
    return edit_->text();
}

void TsuiSpinEdit::setText(const QString& text)
{
    edit_->setText(text);
}

void TsuiSpinEdit::resizeEvent(QResizeEvent*)
{
    const QRect inside = rect().adjusted(BorderWidth, BorderWidth, -BorderWidth, -BorderWidth);
    const int buttonLeft = inside.right() + 1 - SpinButtonWidth;
    // A border-wide black line between the text and the buttons, and between the two buttons.
    edit_->setGeometry(inside.left(), inside.top(), buttonLeft - BorderWidth - inside.left(), inside.height());
    const int upHeight = (inside.height() - BorderWidth) / 2;
    up_->setGeometry(buttonLeft, inside.top(), SpinButtonWidth, upHeight);
    down_->setGeometry(buttonLeft, inside.top() + upHeight + BorderWidth, SpinButtonWidth,
                            inside.height() - upHeight - BorderWidth);
}

void TsuiSpinEdit::step(std::int64_t direction)
{
    setValue(Saturated(std::int64_t{value()} + direction * increment_));
}

void TsuiSpinEdit::handleKey(int key)
{
    if (key == Qt::Key_Up)
        step(+1);
    else if (key == Qt::Key_Down)
        step(-1);
    if (OnKeyDown)
        OnKeyDown(*this, key);
}

void TsuiSpinEdit::handleExit()
{
    if (OnExit)
        OnExit(*this);
    const std::int32_t current = value();
    if (current < minValue_ || current > maxValue_)
        setValue(current);
}
