#include "ProfileEditor.h"

#include "AccessKeyCaptions.h"
#include "EightBitText.h"
#include "ErrorDisplay.h"
#include "MachineProfileFile.h"
#include "MachineState.h"
#include "WindowPlacement.h"

#include <QColorDialog>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <span>
#include <utility>

using namespace ProfileEditorTexts;

namespace {

enum BitColumn { BitNumberColumn, BitNowColumn, BitNameColumn, BitColumnCount };
enum StateColumn { StateNameColumn, ConditionColumn, CategoryColumn, ColourColumn, StateColumnCount };
enum ShiftColumn { ShiftNumberColumn, ShiftTimesColumn, ShiftColumnCount };

// A few looks a second: a technician pressing a button sees its bit follow at once.
constexpr int LiveWordIntervalMs = 250;
// Room on a 1024x600 screen beside a title bar and a panel.
constexpr QSize OpeningSize{960, 560};
const QColor SetBitColour("#ffd54f");
const QColor ProblemColour("#ffcdd2");

std::string EightBit(const QString& text)
{
    return text.trimmed().toLocal8Bit().toStdString();
}

QString ColourText(std::uint32_t colour)
{
    return QColor::fromRgb(colour).name(QColor::HexRgb).toUpper();
}

QString HexWord(std::uint32_t word)
{
    return "0x" + QString::number(word, 16).rightJustified(8, '0').toUpper();
}

QTableWidget* Table(const char* objectName, int columns)
{
    auto* table = new QTableWidget(0, columns);
    table->setObjectName(objectName);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    // Arrows move between the cells, typing edits one; Tab goes on to the next control.
    table->setTabKeyNavigation(false);
    table->verticalHeader()->setDefaultSectionSize(table->fontMetrics().height() + 6);
    return table;
}

QTableWidgetItem* ReadOnlyItem(const QString& text)
{
    auto* item = new QTableWidgetItem(text);
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    return item;
}

// The category column edits with a list of every category, spelled as the file spells them.
class CategoryDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const override
    {
        auto* box = new QComboBox(parent);
        for (std::size_t category = 0; category < StateCategoryCount; ++category)
            box->addItem(EightBitText(std::string(StateCategoryName(static_cast<StateCategory>(category)))));
        return box;
    }
    void setEditorData(QWidget* editor, const QModelIndex& index) const override
    {
        auto* box = static_cast<QComboBox*>(editor);
        box->setCurrentIndex(std::max(0, box->findText(index.data().toString())));
    }
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override
    {
        model->setData(index, static_cast<QComboBox*>(editor)->currentText());
    }
};

MachineStateDefinition StateOf(const QTableWidget& table, int row)
{
    const std::string name = EightBit(table.item(row, StateNameColumn)->text());
    CheckStateName(name);
    std::string value = name;
    for (const int column : {ConditionColumn, CategoryColumn, ColourColumn})
        value.append("|").append(EightBit(table.item(row, column)->text()));
    return ParseStateValue(value);
}

ShiftTimes ShiftOf(const QTableWidget& table, int row)
{
    return ParseShiftValue(table.item(row, ShiftNumberColumn)->text().toInt(), EightBit(table.item(row, ShiftTimesColumn)->text()));
}

// What check finds wrong, in the language of patterns; nothing when it finds nothing.
template <class Check>
std::optional<QString> MistakeOf(std::span<const std::string> patterns, Check check)
{
    try {
        check();
        return std::nullopt;
    } catch (const EProfileValue& problem) {
        return EightBitText(problem.Notice().Text(patterns));
    }
}

// Each row of the table that does not read, with why.
template <class Read>
std::vector<std::pair<int, QString>> RowProblems(const QTableWidget& table, Read read, std::span<const std::string> patterns)
{
    std::vector<std::pair<int, QString>> problems;
    for (int row = 0; row < table.rowCount(); ++row)
        if (auto problem = MistakeOf(patterns, [&] { read(table, row); }))
            problems.emplace_back(row, std::move(*problem));
    return problems;
}

void Tint(QTableWidget& table, int row, const QColor& colour)
{
    for (int column = 0; column < table.columnCount(); ++column)
        if (QTableWidgetItem* item = table.item(row, column); item && column != ColourColumn)
            item->setBackground(colour);
}

}  // namespace

ProfileEditor::ProfileEditor(const std::string& programFolder, std::int32_t languageIndex, ProfileEditorLink link,
                             QWidget* parent)
    : QDialog(parent), Link(std::move(link)), Texts(ProfileEditorCaptions(programFolder + "/", languageIndex)),
      ProblemPatterns(ProfileProblemPatterns(programFolder + "/", languageIndex))
{
    setObjectName("ProfileEditor");
    setWindowTitle(Text(FormCaption));
    BuildControls();
    MachineProfileReading reading = ReadMachineProfile(Link.ProfileInUse.empty() ? Link.ProfilePath : Link.ProfileInUse);
    FileProblems = std::move(reading.Notices);
    ShowProfile(reading.Profile);
    ShowLiveWord();
    auto* timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, &ProfileEditor::ShowLiveWord);
    timer->start(LiveWordIntervalMs);
    resize(sizeHint());
    if (parent)
        PlaceBesideWindow(*this, *parent);
}

QString ProfileEditor::Text(Caption which) const
{
    return EightBitText(Texts.at(which));
}

void ProfileEditor::BuildControls()
{
    auto* layout = new QVBoxLayout(this);

    auto* machineRow = new QHBoxLayout;
    const auto addLabelled = [&](const char* labelName, QWidget* field, int stretch) {
        auto* label = new QLabel(this);
        label->setObjectName(labelName);
        label->setBuddy(field);
        machineRow->addWidget(label);
        machineRow->addWidget(field, stretch);
    };
    MachineNameEdit = new QLineEdit(this);
    MachineNameEdit->setObjectName("MachineNameEdit");
    StaleAfterBox = new QSpinBox(this);
    StaleAfterBox->setObjectName("StaleAfterBox");
    StaleAfterBox->setRange(MinStaleAfterMs, MaxStaleAfterMs);
    KeepDaysBox = new QSpinBox(this);
    KeepDaysBox->setObjectName("KeepDaysBox");
    KeepDaysBox->setRange(MinKeepDays, MaxKeepDays);
    addLabelled("MachineNameLabel", MachineNameEdit, 1);
    addLabelled("StaleAfterLabel", StaleAfterBox, 0);
    addLabelled("KeepDaysLabel", KeepDaysBox, 0);
    layout->addLayout(machineRow);

    auto* tables = new QHBoxLayout;
    tables->addWidget(BuildBits(), 2);
    auto* right = new QVBoxLayout;
    right->addWidget(BuildStates(), 3);
    right->addWidget(BuildShifts(), 2);
    tables->addLayout(right, 4);
    layout->addLayout(tables, 1);

    PreviewLine = new QLabel(this);
    PreviewLine->setObjectName("PreviewLine");
    PreviewLine->setWordWrap(true);
    PreviewLine->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(PreviewLine);

    auto* box = new QDialogButtonBox(this);
    OkButton = box->addButton(QString(), QDialogButtonBox::AcceptRole);
    OkButton->setObjectName("ButtonOK");
    box->addButton(QString(), QDialogButtonBox::RejectRole)->setObjectName("ButtonCancel");
    connect(box, &QDialogButtonBox::accepted, this, &ProfileEditor::accept);
    connect(box, &QDialogButtonBox::rejected, this, &ProfileEditor::reject);
    layout->addWidget(box);

    connect(MachineNameEdit, &QLineEdit::textChanged, this, &ProfileEditor::Recheck);
    SetCaptionsWithAccessKeys();
}

QWidget* ProfileEditor::BuildBits()
{
    auto* group = new QGroupBox(Text(Bits), this);
    auto* layout = new QVBoxLayout(group);
    BitTable = Table("BitTable", BitColumnCount);
    BitTable->setHorizontalHeaderLabels({Text(Bit), Text(Now), Text(Name)});
    BitTable->verticalHeader()->hide();
    BitTable->horizontalHeader()->setSectionResizeMode(BitNumberColumn, QHeaderView::ResizeToContents);
    BitTable->horizontalHeader()->setSectionResizeMode(BitNowColumn, QHeaderView::ResizeToContents);
    BitTable->horizontalHeader()->setSectionResizeMode(BitNameColumn, QHeaderView::Stretch);
    BitTable->setRowCount(StatusWordBits);
    for (int bit = 0; bit < StatusWordBits; ++bit) {
        BitTable->setItem(bit, BitNumberColumn, ReadOnlyItem(QString::number(bit)));
        BitTable->setItem(bit, BitNowColumn, ReadOnlyItem({}));
        BitTable->item(bit, BitNowColumn)->setTextAlignment(Qt::AlignCenter);
        BitTable->setItem(bit, BitNameColumn, new QTableWidgetItem);
    }
    layout->addWidget(BitTable);
    connect(BitTable, &QTableWidget::itemChanged, this, &ProfileEditor::Recheck);
    return group;
}

QWidget* ProfileEditor::BuildStates()
{
    auto* group = new QGroupBox(Text(States), this);
    auto* layout = new QVBoxLayout(group);
    StateTable = Table("StateTable", StateColumnCount);
    StateTable->setHorizontalHeaderLabels({Text(Name), Text(Condition), Text(Category), Text(Colour)});
    StateTable->setItemDelegateForColumn(CategoryColumn, new CategoryDelegate(StateTable));
    StateTable->horizontalHeader()->setSectionResizeMode(StateNameColumn, QHeaderView::Stretch);
    for (const int column : {ConditionColumn, CategoryColumn, ColourColumn})
        StateTable->horizontalHeader()->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    layout->addWidget(StateTable);
    connect(StateTable, &QTableWidget::itemChanged, this, &ProfileEditor::Recheck);

    auto* buttons = new QHBoxLayout;
    const std::pair<const char*, std::function<void()>> actions[] = {
        {"AddStateButton", [this] { AddNewState(); }},
        {"RemoveStateButton", [this] { RemoveSelectedRow(StateTable); }},
        {"MoveUpButton", [this] { MoveState(-1); }},
        {"MoveDownButton", [this] { MoveState(+1); }},
        {"PickColourButton", [this] { PickStateColour(); }},
    };
    for (const auto& [name, action] : actions) {
        auto* button = new QPushButton(group);
        button->setObjectName(name);
        button->setAutoDefault(false);
        buttons->addWidget(button);
        connect(button, &QPushButton::clicked, this, [this, action = action] { RunGuarded(action); });
    }
    buttons->addStretch();
    layout->addLayout(buttons);
    return group;
}

QWidget* ProfileEditor::BuildShifts()
{
    auto* group = new QGroupBox(Text(Shifts), this);
    auto* layout = new QHBoxLayout(group);
    ShiftTable = Table("ShiftTable", ShiftColumnCount);
    ShiftTable->setHorizontalHeaderLabels({Text(Shift), Text(Times)});
    ShiftTable->verticalHeader()->hide();
    ShiftTable->horizontalHeader()->setSectionResizeMode(ShiftNumberColumn, QHeaderView::ResizeToContents);
    ShiftTable->horizontalHeader()->setSectionResizeMode(ShiftTimesColumn, QHeaderView::Stretch);
    // Three shifts, the usual day, show without scrolling.
    ShiftTable->setMinimumHeight(ShiftTable->verticalHeader()->defaultSectionSize() * 4 + 4);
    layout->addWidget(ShiftTable, 1);
    connect(ShiftTable, &QTableWidget::itemChanged, this, &ProfileEditor::Recheck);

    auto* buttons = new QVBoxLayout;
    auto* add = new QPushButton(group);
    add->setObjectName("AddShiftButton");
    connect(add, &QPushButton::clicked, this, &ProfileEditor::AddNewShift);
    auto* remove = new QPushButton(group);
    remove->setObjectName("RemoveShiftButton");
    connect(remove, &QPushButton::clicked, this, [this] { RemoveSelectedRow(ShiftTable); });
    for (QPushButton* button : {add, remove}) {
        button->setAutoDefault(false);
        buttons->addWidget(button);
    }
    buttons->addStretch();
    layout->addLayout(buttons);
    return group;
}

// Every button, and the labels of the machine's fields, can be reached with Alt and a letter of
// its caption; the buttons have the first pick.
void ProfileEditor::SetCaptionsWithAccessKeys()
{
    const std::pair<const char*, Caption> captions[] = {
        {"ButtonOK", OK},
        {"ButtonCancel", Cancel},
        {"AddStateButton", AddState},
        {"RemoveStateButton", RemoveState},
        {"MoveUpButton", MoveUp},
        {"MoveDownButton", MoveDown},
        {"PickColourButton", PickColour},
        {"AddShiftButton", AddShift},
        {"RemoveShiftButton", RemoveShift},
        {"MachineNameLabel", MachineName},
        {"StaleAfterLabel", StaleAfter},
        {"KeepDaysLabel", KeepDays},
    };
    ::SetCaptionsWithAccessKeys(*this, std::span<const std::pair<const char*, Caption>>(captions), Texts);
}

void ProfileEditor::ShowProfile(const MachineProfile& profile)
{
    const QSignalBlocker quietName(MachineNameEdit);
    MachineNameEdit->setText(EightBitText(profile.Name));
    StaleAfterBox->setValue(static_cast<int>(profile.StaleAfter.count()));
    KeepDaysBox->setValue(profile.KeepDays);
    for (int bit = 0; bit < StatusWordBits; ++bit)
        BitTable->item(bit, BitNameColumn)->setText(EightBitText(profile.BitNames[static_cast<std::size_t>(bit)]));
    for (const MachineStateDefinition& state : profile.States)
        AddStateRow(state);
    for (const ShiftTimes& shift : profile.Shifts)
        AddShiftRow(shift);
    Recheck();
}

void ProfileEditor::AddStateRow(const MachineStateDefinition& state)
{
    const QSignalBlocker quiet(StateTable);
    const int row = StateTable->rowCount();
    StateTable->insertRow(row);
    StateTable->setItem(row, StateNameColumn, new QTableWidgetItem(EightBitText(state.Name)));
    StateTable->setItem(row, ConditionColumn, new QTableWidgetItem(EightBitText(ConditionText(state.Condition))));
    StateTable->setItem(row, CategoryColumn, new QTableWidgetItem(EightBitText(std::string(StateCategoryName(state.Category)))));
    StateTable->setItem(row, ColourColumn, new QTableWidgetItem(ColourText(state.Colour)));
    Recheck();
}

void ProfileEditor::AddShiftRow(const ShiftTimes& shift)
{
    const QSignalBlocker quiet(ShiftTable);
    const int row = ShiftTable->rowCount();
    ShiftTable->insertRow(row);
    ShiftTable->setItem(row, ShiftNumberColumn, ReadOnlyItem(QString::number(shift.Number)));
    ShiftTable->setItem(row, ShiftTimesColumn, new QTableWidgetItem(EightBitText(ShiftValue(shift))));
    Recheck();
}

// A new state has no name yet, which keeps OK off until it is given one.
void ProfileEditor::AddNewState()
{
    AddStateRow({"", {}, StateCategory::Idle, 0x9E9E9E});
    StateTable->selectRow(StateTable->rowCount() - 1);
}

// A new shift takes the number after the highest, and has no times until they are typed.
void ProfileEditor::AddNewShift()
{
    int number = 1;
    for (int row = 0; row < ShiftTable->rowCount(); ++row)
        number = std::max(number, ShiftTable->item(row, ShiftNumberColumn)->text().toInt() + 1);
    AddShiftRow({number, 0, 0});
    const int row = ShiftTable->rowCount() - 1;
    ShiftTable->item(row, ShiftTimesColumn)->setText({});
    ShiftTable->selectRow(row);
}

void ProfileEditor::RemoveSelectedRow(QTableWidget* table)
{
    const int row = table->currentRow();
    if (row < 0)
        return;
    table->removeRow(row);
    table->selectRow(std::min(row, table->rowCount() - 1));
    Recheck();
}

void ProfileEditor::MoveState(int step)
{
    const int row = StateTable->currentRow();
    const int target = row + step;
    if (row < 0 || target < 0 || target >= StateTable->rowCount())
        return;
    {
        const QSignalBlocker quiet(StateTable);
        for (int column = 0; column < StateColumnCount; ++column) {
            QTableWidgetItem* moving = StateTable->takeItem(row, column);
            StateTable->setItem(row, column, StateTable->takeItem(target, column));
            StateTable->setItem(target, column, moving);
        }
    }
    StateTable->selectRow(target);
    Recheck();
}

void ProfileEditor::PickStateColour()
{
    const int row = StateTable->currentRow();
    if (row < 0)
        return;
    QTableWidgetItem* item = StateTable->item(row, ColourColumn);
    const QColor colour = QColorDialog::getColor(QColor(item->text()), this);
    if (colour.isValid())
        item->setText(colour.name(QColor::HexRgb).toUpper());
}

ProfileEditor::Edited ProfileEditor::EditedProfile() const
{
    Edited edited;
    MachineProfile& profile = edited.Profile;
    profile.Name = EightBit(MachineNameEdit->text());
    profile.StaleAfter = std::chrono::milliseconds(StaleAfterBox->value());
    profile.KeepDays = KeepDaysBox->value();
    for (int bit = 0; bit < StatusWordBits; ++bit)
        profile.BitNames[static_cast<std::size_t>(bit)] = EightBit(BitTable->item(bit, BitNameColumn)->text());

    const auto stateProblems = RowProblems(*StateTable, StateOf, ProblemPatterns);
    const auto shiftProblems = RowProblems(*ShiftTable, ShiftOf, ProblemPatterns);
    for (const auto& [row, problem] : stateProblems)
        edited.Problems.push_back(Text(StateProblem).arg(row + 1).arg(problem));
    for (const auto& [row, problem] : shiftProblems)
        edited.Problems.push_back(Text(ShiftProblem).arg(ShiftTable->item(row, ShiftNumberColumn)->text(), problem));
    if (!edited.Problems.empty())
        return edited;

    for (int row = 0; row < StateTable->rowCount(); ++row)
        profile.States.push_back(StateOf(*StateTable, row));
    for (int row = 0; row < ShiftTable->rowCount(); ++row)
        profile.Shifts.push_back(ShiftOf(*ShiftTable, row));
    std::ranges::sort(profile.Shifts, {}, &ShiftTimes::Number);
    if (!CoversEveryWord(profile.States))
        edited.Problems.push_back(Text(NoCatchAll));
    CheckNamesAndShifts(edited);
    edited.Warnings = UnreachableStates(profile.States);
    return edited;
}

void ProfileEditor::CheckNamesAndShifts(Edited& edited) const
{
    const MachineProfile& profile = edited.Profile;
    if (const auto problem = MistakeOf(ProblemPatterns, [&] { CheckProfileName(profile.Name); }))
        edited.Problems.push_back(Text(MachineNameProblem).arg(*problem));
    for (int bit = 0; bit < StatusWordBits; ++bit)
        if (const auto problem = MistakeOf(ProblemPatterns, [&] { CheckProfileName(profile.BitNames[static_cast<std::size_t>(bit)]); }))
            edited.Problems.push_back(Text(BitProblem).arg(bit).arg(*problem));
    for (const auto& [earlier, later] : OverlappingShifts(profile.Shifts)) {
        const ProfileNotice overlap = ShiftsOverlapNotice(profile.Shifts[later], profile.Shifts[earlier]);
        edited.Problems.push_back(Text(ShiftProblem).arg(QString::number(profile.Shifts[later].Number), EightBitText(overlap.Text(ProblemPatterns))));
    }
}

std::vector<QString> ProfileEditor::UnreachableStates(const std::vector<MachineStateDefinition>& states) const
{
    // The first state that always holds hides every state after it.
    std::vector<QString> warnings;
    std::optional<std::size_t> catchAll;
    for (std::size_t state = 0; state < states.size(); ++state) {
        if (catchAll)
            warnings.push_back(Text(Unreachable).arg(QString::number(state + 1), EightBitText(states[state].Name),
                                                     QString::number(*catchAll + 1), EightBitText(states[*catchAll].Name)));
        else if (states[state].Condition.AlwaysHolds())
            catchAll = state;
    }
    return warnings;
}

QString ProfileEditor::Preview() const
{
    if (!FileProblems.empty()) {
        QStringList lines{Text(ProfileEditorTexts::FileProblems)};
        for (const ProfileProblem& problem : FileProblems)
            lines << EightBitText(problem.Text(ProblemPatterns));
        return lines.join('\n');
    }
    const Edited edited = EditedProfile();
    if (!edited.Problems.empty())
        return QStringList(edited.Problems.begin(), edited.Problems.end()).join('\n');
    QStringList lines(edited.Warnings.begin(), edited.Warnings.end());
    if (!Word) {
        lines.prepend(Text(NoWord));
        return lines.join('\n');
    }
    // The word as a fresh reply on an open link, so that the answer is the profile's own state.
    const MachineStateId state = MachineStateDecision(edited.Profile).Decide(true, ReplyAge::Fresh, *Word);
    lines.prepend(Text(ProfileEditorTexts::Preview).arg(HexWord(*Word), EightBitText(MachineStateDefinitionOf(edited.Profile, state).Name)));
    return lines.join('\n');
}

void ProfileEditor::ShowLiveWord()
{
    Word = Link.LiveWord();
    {
        const QSignalBlocker quiet(BitTable);
        for (int bit = 0; bit < StatusWordBits; ++bit) {
            const bool set = Word && (*Word >> bit & 1U);
            QTableWidgetItem* item = BitTable->item(bit, BitNowColumn);
            item->setText(Word ? QString::number(set ? 1 : 0) : QString("-"));
            item->setBackground(set ? SetBitColour : QColor(Qt::transparent));
        }
    }
    PreviewLine->setText(Preview());
}

void ProfileEditor::Recheck()
{
    // Items are recoloured without a word to Recheck itself.
    const QSignalBlocker quietStates(StateTable);
    const QSignalBlocker quietShifts(ShiftTable);
    for (int row = 0; row < StateTable->rowCount(); ++row) {
        Tint(*StateTable, row, QColor(Qt::transparent));
        StateTable->item(row, StateNameColumn)->setToolTip({});
        QTableWidgetItem* colour = StateTable->item(row, ColourColumn);
        const QColor swatch(colour->text());
        colour->setData(Qt::DecorationRole, swatch.isValid() ? QVariant(swatch) : QVariant());
    }
    for (int row = 0; row < ShiftTable->rowCount(); ++row)
        Tint(*ShiftTable, row, QColor(Qt::transparent));
    for (const auto& [row, problem] : RowProblems(*StateTable, StateOf, ProblemPatterns)) {
        Tint(*StateTable, row, ProblemColour);
        StateTable->item(row, StateNameColumn)->setToolTip(problem);
    }
    for (const auto& [row, problem] : RowProblems(*ShiftTable, ShiftOf, ProblemPatterns))
        Tint(*ShiftTable, row, ProblemColour);

    OkButton->setEnabled(FileProblems.empty() && EditedProfile().Problems.empty());
    PreviewLine->setText(Preview());
}

QSize ProfileEditor::sizeHint() const
{
    return OpeningSize;
}

void ProfileEditor::accept()
{
    const Edited edited = EditedProfile();
    if (!FileProblems.empty() || !edited.Problems.empty())
        return;
    try {
        std::error_code ignored; // a folder that cannot be made shows as the write's failure
        std::filesystem::create_directories(std::filesystem::path(Link.ProfilePath).parent_path(), ignored);
        // The user's own file starts as a copy of the one in use, so its lines and comments stay.
        if (!Link.ProfileInUse.empty() && !std::filesystem::exists(Link.ProfilePath))
            std::filesystem::copy_file(Link.ProfileInUse, Link.ProfilePath);
        WriteMachineProfile(Link.ProfilePath, edited.Profile);
    } catch (const std::exception& error) {
        const auto* value = dynamic_cast<const EProfileValue*>(&error);
        const QString message = Text(SaveFailed).arg(EightBitText(value ? value->Notice().Text(ProblemPatterns) : error.what()));
        PreviewLine->setText(message);
        ShowErrorMessage(message.toLocal8Bit().toStdString());
        return;
    }
    Link.ProfileWritten(edited.Profile);
    QDialog::accept();
}
