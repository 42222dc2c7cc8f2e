/*
 * Lets the user edit six line settings in a modal dialog and hands them back only when confirmed.
 * The caller fills the fields with PutSettings and loads the captions, runs exec(), then asks
 * Result(). While the dialog is open, key and exit hooks on the two spin fields repair their text
 * and range. The confirming button copies the fields in the order PutSettings took them; closing
 * without it leaves Result() empty.
 */
#include "FormCom.h"

#include "DialogFrame.h"
#include "EightBitText.h"
#include "LanguageFile.h"
#include "LanguageKeys.h"
#include "SpinEdit.h"
#include "WindowTitle.h"
#include "ui_FormCom.h"

#include <QStyle>

namespace {

// The port field may hold one character more than its largest value; the MDI field is cut to
// its largest number of digits when Enter is pressed.
constexpr qsizetype PortFieldMaxLength = 7;
constexpr qsizetype IntervalFieldMaxLength = 4;
constexpr std::int32_t LowestPort = 1;

bool IsEnterKey(int key)
{
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

void CutText(TsuiSpinEdit& field, qsizetype maxLength)
{
    if (field.text().size() > maxLength)
        field.setText(field.text().left(maxLength));
}

void SelectItem(QComboBox& list, std::int32_t index)
{
    // An index outside the list selects nothing: with 3 items, 2 is selected but 3 and -5 both
    // become -1.
    list.setCurrentIndex(index >= 0 && index < list.count() ? index : -1);
}

}  // namespace

TFormCom::TFormCom() : ui(std::make_unique<Ui::FormCom>())
{
    ui->setupUi(this);
    // Must follow setupUi, because the frame fixes whatever size the dialog has by then.
    SetFixedDialogFrame(*this);
    KeepEmptyTitleBlank(*this);
    ui->BitBtn1->setIcon(style()->standardIcon(QStyle::SP_DialogOkButton));
    ui->BitBtn2->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));

    ui->CSpinEditCom->OnKeyDown = [this](TsuiSpinEdit& sender, int key) { CSpinEditComKeyDown(sender, key); };
    ui->CSpinEdit1->OnKeyDown = [this](TsuiSpinEdit& sender, int key) { CSpinEdit1KeyDown(sender, key); };
    ui->CSpinEditCom->OnExit = [this](TsuiSpinEdit& sender) { CSpinEditComExit(sender); };
    // Both fields share one exit handler, which tells them apart by the sender.
    ui->CSpinEdit1->OnExit = [this](TsuiSpinEdit& sender) { CSpinEditComExit(sender); };
    // The values are stored before accept() ends exec(), so Result() is ready when the caller
    // asks.
    connect(ui->BitBtn1, &QPushButton::clicked, this, [this] {
        BitBtn1Click();
        accept();
    });
    connect(ui->BitBtn2, &QPushButton::clicked, this, &QDialog::reject);

    FormCreate();
}

TFormCom::~TFormCom() = default;

void TFormCom::FormCreate()
{
    Confirmed = false;
}

void TFormCom::PutSettings(const LineSettingValues& values)
{
    ui->CSpinEditCom->setValue(values[0]);
    SelectItem(*ui->ComboBoxBaud, values[1]);
    SelectItem(*ui->ComboBoxParity, values[2]);
    SelectItem(*ui->ComboBoxData, values[3]);
    SelectItem(*ui->ComboBoxStop, values[4]);
    ui->CSpinEdit1->setValue(values[5]);
}

void TFormCom::LoadCommCaptions(const std::string& programFolder, std::int32_t languageIndex)
{
    namespace Key = LanguageKeys::Key;
    using Text = const std::string&;
    static constexpr std::array<CaptionEntry<TFormCom>, LanguageKeys::Comm.size()> Captions{{
        {Key::FormCaption, [](TFormCom& dialog, Text text) { dialog.setWindowTitle(EightBitText(text)); }},
        {Key::SleepTime, [](TFormCom& dialog, Text text) { dialog.ui->LabelSleepTime->setText(EightBitText(text)); }},
    }};
    // Stops the build when the table's keys and LanguageKeys::Comm differ in content or order.
    static_assert(ReadsKeysInOrder(Captions, LanguageKeys::Comm));
    ApplyCaptions(*this, Captions, programFolder, languageIndex, LanguageKeys::CommSection);
}

std::optional<LineSettingValues> TFormCom::Result() const
{
    if (!Confirmed)
        return std::nullopt;
    // Gives the copy made at confirmation, not the fields as they are now.
    return ChosenSettings;
}

// Every key in the port field, before it takes effect: keep the text short enough to read and
// the number at least 1.
void TFormCom::CSpinEditComKeyDown(TsuiSpinEdit&, int)
{
    TsuiSpinEdit& field = *ui->CSpinEditCom;
    CutText(field, PortFieldMaxLength);
    if (field.value() < LowestPort)
        field.setValue(LowestPort);
}

// Enter in the MDI field brings its text into range without leaving the field.
void TFormCom::CSpinEdit1KeyDown(TsuiSpinEdit&, int key)
{
    if (!IsEnterKey(key))
        return;
    TsuiSpinEdit& field = *ui->CSpinEdit1;
    // Cutting comes before the range check, so "12345" is judged as 1234.
    CutText(field, IntervalFieldMaxLength);
    if (field.value() > field.maxValue())
        field.setValue(field.maxValue());
    else if (field.value() < field.minValue())
        field.setValue(field.minValue());
}

// Either spin field losing the focus; the field's own clamp follows.
void TFormCom::CSpinEditComExit(TsuiSpinEdit& sender)
{
    // Blank text is filled before any value is read, in whichever field was left.
    if (sender.text().isEmpty())
        sender.setText(QString::fromLatin1("1"));
    // Checks the port even when the other field was left.
    if (ui->CSpinEditCom->value() < LowestPort)
        ui->CSpinEditCom->setValue(LowestPort);
}

void TFormCom::BitBtn1Click()
{
    Confirmed = true;
    // The order is that of PutSettings, and Show_Form writes the values back by the same
    // positions. A list without a selection gives -1.
    ChosenSettings = {ui->CSpinEditCom->value(),
                      ui->ComboBoxBaud->currentIndex(),
                      ui->ComboBoxParity->currentIndex(),
                      ui->ComboBoxData->currentIndex(),
                      ui->ComboBoxStop->currentIndex(),
                      ui->CSpinEdit1->value()};
}
