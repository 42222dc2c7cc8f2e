#pragma once
// The language chooser TFormLanguage: three languages in a radio group, OK and Cancel, neither
// of them the dialog's default or cancel button.

#include <QDialog>

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace Ui {
class FormLanguage;
}
class QRadioButton;

class TFormLanguage : public QDialog {
public:
    // programFolder ends with the path separator; languageIndex is the language in force,
    // unchecked.
    TFormLanguage(std::string programFolder, std::int32_t languageIndex);
    ~TFormLanguage() override;

    // The selection when the dialog was left with OK (-1 when none), otherwise the index handed in.
    std::int32_t Result() const { return ChosenIndex; }

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void FormShow();
    void ButtonOKClick();
    void ButtonCancelClick();
    void LoadChooserCaptions(const std::string& programFolder, std::int32_t languageIndex);

    // The radio group's selection: -1 for none.
    std::int32_t ItemIndex() const;
    // Takes -1 for none; a number outside -1..2 selects the nearer end.
    void SetItemIndex(std::int32_t index);
    // The group is one stop of the keyboard order: its selected item, or its first when none is.
    void UpdateGroupTabStop();

    std::unique_ptr<Ui::FormLanguage> ui;
    std::array<QRadioButton*, 3> items_;
    std::string ProgramFolder;
    std::int32_t ChosenIndex = 0;
};
