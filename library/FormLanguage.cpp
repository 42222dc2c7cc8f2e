/*
 * Lets the operator pick one of three languages and hands back an index. The constructor wires the
 * widgets and stores the folder and index; selection and captions are filled in only when the
 * dialog is shown. ChosenIndex is both input and result: showing reads it, and OK alone overwrites
 * it from the radio buttons. Enter, Esc and the group's tab stop are handled by hand here in place
 * of Qt's defaults.
 */
#include "FormLanguage.h"

#include "EightBitText.h"
#include "LanguageFile.h"
#include "LanguageKeys.h"
#include "DialogFrame.h"
#include "WindowTitle.h"
#include "ui_FormLanguage.h"

#include <QKeyEvent>
#include <QRadioButton>
#include <QShowEvent>

#include <algorithm>

TFormLanguage::TFormLanguage(std::string programFolder, std::int32_t languageIndex)
    : ui(std::make_unique<Ui::FormLanguage>())
{
    ui->setupUi(this);
    SetFixedDialogFrame(*this);
    KeepEmptyTitleBlank(*this);
    // The position in this array is the language index, so the order must match the caption table
    // and ItemIndex.
    items_ = {ui->RGLanguageItem0, ui->RGLanguageItem1, ui->RGLanguageItem2};
    for (QRadioButton* item : items_)
        connect(item, &QRadioButton::toggled, this, [this] { UpdateGroupTabStop(); });
    // No toggled signal may come when the dialog opens without a selection, so the first tab stop
    // is set here.
    UpdateGroupTabStop();
    connect(ui->ButtonOK, &QPushButton::clicked, this, [this] { ButtonOKClick(); });
    connect(ui->ButtonCancel, &QPushButton::clicked, this, [this] { ButtonCancelClick(); });

    ProgramFolder = std::move(programFolder);
    ChosenIndex = languageIndex;
}

TFormLanguage::~TFormLanguage() = default;

void TFormLanguage::showEvent(QShowEvent* event)
{
    // Spontaneous show events come from the window system, for instance on restoring a minimised
    // window; running FormShow on them would throw away a selection not yet confirmed.
    if (!event->spontaneous())
        FormShow();
    QDialog::showEvent(event);
}

// Enter presses only the button that has the focus, and Esc presses nothing: the chooser has
// no default and no cancel button.
void TFormLanguage::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (auto* button = qobject_cast<QPushButton*>(focusWidget()))
            button->click();
        event->accept();
        break;
    case Qt::Key_Escape:
        event->accept();
        break;
    default:
        QDialog::keyPressEvent(event);
    }
}

void TFormLanguage::FormShow()
{
    // ChosenIndex itself stays unclamped: with 7 the third item is selected, the captions are
    // looked up for 7, and Cancel still returns 7.
    SetItemIndex(ChosenIndex);
    LoadChooserCaptions(ProgramFolder, ChosenIndex);
}

void TFormLanguage::ButtonOKClick()
{
    ChosenIndex = ItemIndex();
    close();
}

void TFormLanguage::ButtonCancelClick()
{
    close();
}

void TFormLanguage::LoadChooserCaptions(const std::string& programFolder, std::int32_t languageIndex)
{
    namespace Key = LanguageKeys::Key;
    using Chooser = TFormLanguage;
    using Text = const std::string&;
    // The choices of the radio group are replaced item by item.
    static constexpr std::array<CaptionEntry<Chooser>, LanguageKeys::Language.size()> Captions{{
        {Key::FormCaption, [](Chooser& chooser, Text text) { chooser.setWindowTitle(EightBitText(text)); }},
        {Key::Language0, [](Chooser& chooser, Text text) { chooser.items_[0]->setText(EightBitText(text)); }},
        {Key::Language1, [](Chooser& chooser, Text text) { chooser.items_[1]->setText(EightBitText(text)); }},
        {Key::Language2, [](Chooser& chooser, Text text) { chooser.items_[2]->setText(EightBitText(text)); }},
        {Key::OK, [](Chooser& chooser, Text text) { chooser.ui->ButtonOK->setText(EightBitText(text)); }},
        {Key::Cancel, [](Chooser& chooser, Text text) { chooser.ui->ButtonCancel->setText(EightBitText(text)); }},
    }};
    static_assert(ReadsKeysInOrder(Captions, LanguageKeys::Language));
    ApplyCaptions(*this, Captions, programFolder, languageIndex, LanguageKeys::LanguageSection);
}

std::int32_t TFormLanguage::ItemIndex() const
{
    const auto checked = std::find_if(items_.begin(), items_.end(), [](QRadioButton* item) { return item->isChecked(); });
    return checked == items_.end() ? -1 : static_cast<std::int32_t>(checked - items_.begin());
}

void TFormLanguage::SetItemIndex(std::int32_t index)
{
    index = std::clamp(index, -1, static_cast<std::int32_t>(items_.size()) - 1);
    for (std::size_t i = 0; i < items_.size(); ++i) {
        // An exclusive radio button refuses to be unchecked directly; -1 must clear them all.
        items_[i]->setAutoExclusive(false);
        // With exclusivity off, each button takes its state alone; a change fires toggled, so the
        // tab stop follows along.
        items_[i]->setChecked(static_cast<std::int32_t>(i) == index);
        items_[i]->setAutoExclusive(true);
    }
}

void TFormLanguage::UpdateGroupTabStop()
{
    // Without a selection ItemIndex gives -1, which becomes 0, so Tab can still reach the group
    // through its first item.
    const std::int32_t stop = std::max(ItemIndex(), 0);
    for (std::size_t i = 0; i < items_.size(); ++i)
        items_[i]->setFocusPolicy(static_cast<std::int32_t>(i) == stop ? Qt::StrongFocus : Qt::ClickFocus);
}
