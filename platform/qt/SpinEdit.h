#pragma once
// TsuiSpinEdit: the numeric field with two small spin buttons used by the port-settings dialog.
//
// The text is the truth: it may hold any number, even one outside [MinValue, MaxValue], until
// something clamps it. Value() reads the text as a signed decimal integer; a text that is not one
// (empty, a lone "-", pasted letters, a number beyond 32 bits) reads as MinValue. setValue()
// clamps into [MinValue, MaxValue] (unless the two are equal) and shows plain decimal text.
//
// Keys: Up and Down change the value by Increment before OnKeyDown runs; OnKeyDown then sees
// every key except Tab; typed characters other than 0-9, "-" and control characters are refused
// with a beep, Enter is refused, and neither Enter nor Esc leaves the field, so they press no
// button of the dialog. Losing the focus to another control runs OnExit, then the field clamps
// its value if it lies outside the range.
//
// The text is a real QLineEdit (the field's focus proxy), so assistive technology reads it.

#include <QWidget>

#include <cstdint>
#include <functional>

class QLineEdit;

class TsuiSpinEdit : public QWidget {
    Q_OBJECT

public:
    explicit TsuiSpinEdit(QWidget* parent = nullptr);
    ~TsuiSpinEdit() override;

    std::int32_t minValue() const { return minValue_; }
    void setMinValue(std::int32_t value) { minValue_ = value; }
    std::int32_t maxValue() const { return maxValue_; }
    void setMaxValue(std::int32_t value) { maxValue_ = value; }
    std::int32_t increment() const { return increment_; }
    void setIncrement(std::int32_t value) { increment_ = value; }

    std::int32_t value() const;
    void setValue(std::int32_t value);

    QString text() const;
    void setText(const QString& text);

    // Qt key code of each key pressed in the field (the key is not consumed).
    std::function<void(TsuiSpinEdit& sender, int key)> OnKeyDown;
    // The field is losing the focus to another control; runs before the field clamps itself.
    // Never runs while the field is being destroyed.
    std::function<void(TsuiSpinEdit& sender)> OnExit;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    class Edit;
    class SpinButton;

    void step(std::int64_t direction);
    void handleKey(int key);
    void handleExit();

    std::int32_t minValue_ = 0;
    std::int32_t maxValue_ = 100;
    std::int32_t increment_ = 1;
    Edit* edit_;
    SpinButton* up_;
    SpinButton* down_;
};
