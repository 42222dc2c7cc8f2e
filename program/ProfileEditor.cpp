/*
 * Lets a machine profile be edited in tables and fields, checks it as it is edited and writes it
 * on OK. The constructor builds the controls, reads the file and fills the widgets, and from then
 * on the widgets hold the edited values. EditedProfile parses them back into a MachineProfile with
 * its problems and warnings; Recheck, Preview and accept each call it anew, so no second copy can
 * fall out of step. Cells are read by the same parsers that read the file's values, which report a
 * mistake by throwing EProfileValue. A timer also fetches the live status word, marks its bits and
 * shows which state the edited profile gives for it.
 */
#include "ProfileEditor.h"

#include "AccessKeyCaptions.h"
#include "EightBitText.h"
#include "ErrorDisplay.h"
#include "MachineProfileFile.h"
#include "MachineState.h"
#include "WindowPlacement.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStyledItemDelegate>
#include <QTabWidget>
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

// In these enums the last entry is the number of columns, so a new column goes before it. The
// header labels are listed separately where each table is built and must follow the same order.
enum BitColumn { BitNumberColumn, BitNowColumn, BitNameColumn, BitColumnCount };
enum StateColumn { StateNameColumn, ConditionColumn, CategoryColumn, ColourColumn, StateColumnCount };
// Breaks are laid out as shifts are.
enum ShiftColumn { ShiftNumberColumn, ShiftTimesColumn, ShiftColumnCount };
// The number has to stay in column 0 here and in the other numbered tables, because RowNumber and
// AddNumberedRow use that column without naming it.
enum ReasonColumn { ReasonNumberColumn, ReasonNameColumn, ReasonPlannedColumn, ReasonColumnCount };
enum AlertColumn { AlertNumberColumn, AlertSubjectColumn, AlertLastingColumn, AlertRepeatColumn, AlertColumnCount };
// The first item of the part bit's list: no part counted.
constexpr int NoPartsItem = 0;

// A few looks a second: a technician pressing a button sees its bit follow at once.
constexpr int LiveWordIntervalMs = 250;
// Room on a 1024x600 screen beside a title bar and a panel.
constexpr QSize OpeningSize{960, 560};
const QColor SetBitColour("#ffd54f");
const QColor ProblemColour("#ffcdd2");

// Blanks around the text are dropped, so a cell holding only spaces reads as empty. EightBitText
// is used for the way back, from the profile's strings to the widgets.
std::string EightBit(const QString& text)
{
    return text.trimmed().toLocal8Bit().toStdString();
}

QString ColourText(std::uint32_t colour)
{
    // Always six hexadecimal digits after the #, so 0x9E9E9E gives #9E9E9E and 0x00000A gives
    // #00000A. This is the text StateOf later hands to the parser.
    return QColor::fromRgb(colour).name(QColor::HexRgb).toUpper();
}

QString HexWord(std::uint32_t word)
{
    // Only the digits are put in upper case, since the prefix is added afterwards: 0x1f becomes
    // 0x0000001F.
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
    // The row numbers are made this way, which lets RowNumber turn them back into integers without
    // checking what a user typed.
    auto* item = new QTableWidgetItem(text);
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    return item;
}

QStringList CategoryNames()
{
    QStringList names;
    for (std::size_t category = 0; category < StateCategoryCount; ++category)
        names << EightBitText(std::string(StateCategoryName(static_cast<StateCategory>(category))));
    return names;
}

// A column that edits with a list: the categories, spelled as the file spells them, or what an
// alert may watch, which may also be typed.
class ListDelegate : public QStyledItemDelegate {
public:
    // items is called each time an editor opens, not once here, so a list that depends on other
    // tables is up to date. typed says whether text outside the list may be entered.
    ListDelegate(std::function<QStringList()> items, bool typed, QObject* parent)
        : QStyledItemDelegate(parent), Items(std::move(items)), Typed(typed)
    {
    }

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const override
    {
        auto* box = new QComboBox(parent);
        box->setEditable(Typed);
        box->addItems(Items());
        return box;
    }
    void setEditorData(QWidget* editor, const QModelIndex& index) const override
    {
        // Text that is not in the list is kept as typed where typing is allowed. In a fixed list
        // findText gives -1, which max turns into 0, so the editor opens on the first item.
        auto* box = static_cast<QComboBox*>(editor);
        const int found = box->findText(index.data().toString());
        if (Typed && found < 0)
            box->setEditText(index.data().toString());
        else
            box->setCurrentIndex(std::max(0, found));
    }
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override
    {
        model->setData(index, static_cast<QComboBox*>(editor)->currentText());
    }

private:
    std::function<QStringList()> Items;
    bool Typed;
};

MachineStateDefinition StateOf(const QTableWidget& table, int row)
{
    // The name is checked by itself first, so a bad name is the mistake reported even when other
    // cells are wrong too. The four cells are then joined as name|condition|category|colour. Every
    // cell of the row must exist, as the items are used without a null check; rows are therefore
    // filled and swapped with the table's signals blocked.
    const std::string name = EightBit(table.item(row, StateNameColumn)->text());
    CheckStateName(name);
    std::string value = name;
    for (const int column : {ConditionColumn, CategoryColumn, ColourColumn})
        value.append("|").append(EightBit(table.item(row, column)->text()));
    return ParseStateValue(value);
}

// Seconds as the file writes IdealCycle: "95", "95.5", no zeros after the last digit.
class CycleSecondsBox : public QDoubleSpinBox {
public:
    using QDoubleSpinBox::QDoubleSpinBox;

    QString textFromValue(double seconds) const override
    {
        // Rounded, not cut off, because a decimal fraction times 1000 can land just below the
        // whole millisecond. 95.5 goes in as 95500 ms. At the minimum of 0 Qt shows the box's
        // special text instead of this one.
        return EightBitText(IdealCycleValue(std::chrono::milliseconds(qRound64(seconds * 1000))));
    }
};

int RowNumber(const QTableWidget& table, int row)
{
    // Works for every numbered table, since AddNumberedRow puts the number in column 0 of each.
    return table.item(row, 0)->text().toInt();
}

// A shift's row, or a break's.
ShiftTimes ShiftOf(const QTableWidget& table, int row)
{
    return ParseShiftValue(RowNumber(table, row), EightBit(table.item(row, ShiftTimesColumn)->text()));
}

StopReason ReasonOf(const QTableWidget& table, int row)
{
    // The tick is the cell's check state, not its text, so it is read apart from the other cells.
    // An empty or otherwise refused name throws from CheckReasonName before a reason is built.
    const bool planned = table.item(row, ReasonPlannedColumn)->checkState() == Qt::Checked;
    const std::string name = EightBit(table.item(row, ReasonNameColumn)->text());
    CheckReasonName(name);
    return {RowNumber(table, row), name, planned};
}

// The rule as its line in the file would read.
AlertRule AlertOf(const QTableWidget& table, int row)
{
    // An empty repeat cell still leaves its separator: subject X, 60 and no repeat give X|60|, so
    // the parser sees the same number of fields in each case.
    std::string value = EightBit(table.item(row, AlertSubjectColumn)->text());
    for (const int column : {AlertLastingColumn, AlertRepeatColumn})
        value.append("|").append(EightBit(table.item(row, column)->text()));
    return ParseAlertValue(RowNumber(table, row), value);
}

QTableWidgetItem* PlannedItem(bool planned)
{
    auto* item = new QTableWidgetItem;
    // The cell can be ticked but not typed into. Ticking it emits itemChanged like any other edit,
    // so the table's connection to Recheck covers it.
    item->setFlags((item->flags() | Qt::ItemIsUserCheckable) & ~Qt::ItemIsEditable);
    item->setCheckState(planned ? Qt::Checked : Qt::Unchecked);
    return item;
}

// What check finds wrong, in the language of patterns; nothing when it finds nothing.
template <class Check>
std::optional<QString> MistakeOf(std::span<const std::string> patterns, Check check)
{
    // Only EProfileValue counts as a mistake of the user. Any other exception passes through to
    // the caller.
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
    // The values read are thrown away; only whether reading throws matters. The int is the row's
    // index in the table, from 0, and not the number shown in its first column, so callers look
    // that number up themselves when they need it.
    std::vector<std::pair<int, QString>> problems;
    for (int row = 0; row < table.rowCount(); ++row)
        if (auto problem = MistakeOf(patterns, [&] { read(table, row); }))
            problems.emplace_back(row, std::move(*problem));
    return problems;
}

// The row's cells but the one left as it is (a state's colour, which shows its own).
void Tint(QTableWidget& table, int row, const QColor& colour, int untinted = -1)
{
    for (int column = 0; column < table.columnCount(); ++column)
        if (QTableWidgetItem* item = table.item(row, column); item && column != untinted)
            item->setBackground(colour);
}

// The rows of the table as the profile's items, in the order of their numbers as the file's
// keys are read; each row must read.
template <class Item, class Read>
std::vector<Item> Rows(const QTableWidget& table, Read read)
{
    // A row that does not read would throw out of here, so RowProblems has to find the tables
    // clean of mistakes first. After the sort an index into the result is no longer a table row:
    // rows numbered 3 and 1 come back as 1 and 3.
    std::vector<Item> items;
    for (int row = 0; row < table.rowCount(); ++row)
        items.push_back(read(table, row));
    std::ranges::sort(items, {}, &Item::Number);
    return items;
}

int ItemNumber(const MachineProfile& profile, const ItemClash& clash)
{
    // clash.Index counts in the profile's sorted lists, not in table rows, so the number is taken
    // from the profile. With reasons 1 and 3, index 1 means reason 3. A section that is neither
    // reasons nor breaks is taken as alerts.
    if (clash.Section == ReasonsSection)
        return profile.Reasons[clash.Index].Number;
    if (clash.Section == BreaksSection)
        return profile.Breaks[clash.Index].Number;
    return profile.Alerts[clash.Index].Number;
}

}  // namespace

// programFolder comes without a trailing separator, as one is added here before the captions and
// the problem texts are loaded. Both are loaded before the body runs, because building the
// controls and checking the profile use them.
ProfileEditor::ProfileEditor(const std::string& programFolder, std::int32_t languageIndex, ProfileEditorLink link,
                             QWidget* parent)
    : QDialog(parent), Link(std::move(link)), Texts(ProfileEditorCaptions(programFolder + "/", languageIndex)),
      ProblemPatterns(ProfileProblemPatterns(programFolder + "/", languageIndex))
{
    setObjectName("ProfileEditor");
    setWindowTitle(Text(FormCaption));
    BuildControls();
    // The profile in use is what gets shown, and ProfilePath is read only when there is none. OK
    // writes to ProfilePath in either case.
    MachineProfileReading reading = ReadMachineProfile(Link.ProfileInUse.empty() ? Link.ProfilePath : Link.ProfileInUse);
    // These problems are not cleared by editing. While there are any, Recheck keeps OK off and
    // accept refuses, so a file that was not fully understood is not overwritten with what was
    // left of it.
    FileProblems = std::move(reading.Notices);
    ShowProfile(reading.Profile);
    // Called once by hand so the bits and the preview are filled when the dialog appears, not
    // after the first timer interval.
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
    Pages = new QTabWidget(this);
    Pages->setObjectName("Pages");
    auto* statesPage = new QWidget(Pages);
    auto* statesLayout = new QVBoxLayout(statesPage);

    auto* machineRow = new QHBoxLayout;
    const auto addLabelled = [&](const char* labelName, QWidget* field, int stretch) {
        // The label has no text yet; SetCaptionsWithAccessKeys finds it by its object name and
        // captions it. The buddy is what makes the label's access key move the focus to the field.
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
    statesLayout->addLayout(machineRow);

    auto* tables = new QHBoxLayout;
    tables->addWidget(BuildBits(), 2);
    auto* right = new QVBoxLayout;
    right->addWidget(BuildStates(), 3);
    right->addWidget(BuildShifts(), 2);
    tables->addLayout(right, 4);
    statesLayout->addLayout(tables, 1);
    Pages->addTab(statesPage, Text(PageStates));
    Pages->addTab(BuildStopsPage(), Text(PageStops));
    layout->addWidget(Pages, 1);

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

    // Connected near the end because Recheck reads all the tables and OkButton, so it must not run
    // while some of them are still null.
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
    // All three cells of each bit are created here and stay for the life of the table.
    // ShowProfile, EditedProfile and ShowLiveWord rely on this and use the items without a null
    // check.
    for (int bit = 0; bit < StatusWordBits; ++bit) {
        BitTable->setItem(bit, BitNumberColumn, ReadOnlyItem(QString::number(bit)));
        BitTable->setItem(bit, BitNowColumn, ReadOnlyItem({}));
        BitTable->item(bit, BitNowColumn)->setTextAlignment(Qt::AlignCenter);
        BitTable->setItem(bit, BitNameColumn, new QTableWidgetItem);
    }
    layout->addWidget(BitTable);
    // Connected only after the cells are in. Filling them emits itemChanged, and a Recheck at this
    // point would reach for the state table and others that are not built yet.
    connect(BitTable, &QTableWidget::itemChanged, this, &ProfileEditor::Recheck);
    return group;
}

QWidget* ProfileEditor::BuildStates()
{
    auto* group = new QGroupBox(Text(States), this);
    auto* layout = new QVBoxLayout(group);
    StateTable = Table("StateTable", StateColumnCount);
    StateTable->setHorizontalHeaderLabels({Text(Name), Text(Condition), Text(Category), Text(Colour)});
    // A fixed list, so a category can be chosen but not misspelled. The delegate belongs to the
    // table, which matters because the view itself does not take ownership of it.
    StateTable->setItemDelegateForColumn(CategoryColumn, new ListDelegate(CategoryNames, false, StateTable));
    StateTable->horizontalHeader()->setSectionResizeMode(StateNameColumn, QHeaderView::Stretch);
    for (const int column : {ConditionColumn, CategoryColumn, ColourColumn})
        StateTable->horizontalHeader()->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    layout->addWidget(StateTable);
    connect(StateTable, &QTableWidget::itemChanged, this, &ProfileEditor::Recheck);

    auto* buttons = new QHBoxLayout;
    // Order matters only for the layout; each entry ties an object name, by which the caption is
    // set later, to what the button does. Both moves go through MoveState, where -1 is towards the
    // top and so towards being tried earlier.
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
        // Buttons in a dialog are auto-default unless told otherwise, and Enter in a field could
        // then press one of these.
        button->setAutoDefault(false);
        buttons->addWidget(button);
        // The action is copied into the connection, because the array it comes from is gone once
        // this method returns.
        connect(button, &QPushButton::clicked, this, [this, action = action] { RunGuarded(action); });
    }
    buttons->addStretch();
    layout->addLayout(buttons);
    return group;
}

// A table of numbered rows: the number first, fitted; the column after it takes the room left.
static QTableWidget* NumberedTable(const char* objectName, const QStringList& headers)
{
    QTableWidget* table = Table(objectName, static_cast<int>(headers.size()));
    table->setHorizontalHeaderLabels(headers);
    table->verticalHeader()->hide();
    for (int column = 0; column < table->columnCount(); ++column)
        table->horizontalHeader()->setSectionResizeMode(column, column == 1 ? QHeaderView::Stretch : QHeaderView::ResizeToContents);
    // Three rows, the usual day's shifts, show without scrolling.
    table->setMinimumHeight(table->verticalHeader()->defaultSectionSize() * 4 + 4);
    return table;
}

// Builds the common frame of the shift, reason, break and alert tables: the table, an optional row
// of fields beneath it, and Add and Remove at its side. Removing is the same for all and is
// supplied here, while adding is passed in, since each table needs its own starting cells. The
// table has to be empty still, because itemChanged is connected to Recheck here and the other
// tables may not exist yet.
QWidget* ProfileEditor::NumberedGroup(Caption caption, QTableWidget* table, const char* addName, const char* removeName,
                                      std::function<void()> add, QLayout* below)
{
    auto* group = new QGroupBox(Text(caption), this);
    auto* layout = new QHBoxLayout(group);
    auto* tableAndBelow = new QVBoxLayout;
    tableAndBelow->addWidget(table, 1);
    if (below)
        tableAndBelow->addLayout(below);
    layout->addLayout(tableAndBelow, 1);
    connect(table, &QTableWidget::itemChanged, this, &ProfileEditor::Recheck);

    auto* buttons = new QVBoxLayout;
    const std::pair<const char*, std::function<void()>> actions[] = {
        {addName, std::move(add)},
        {removeName, [this, table] { RemoveSelectedRow(table); }},
    };
    for (const auto& [name, action] : actions) {
        auto* button = new QPushButton(group);
        button->setObjectName(name);
        button->setAutoDefault(false);
        buttons->addWidget(button);
        connect(button, &QPushButton::clicked, this, action);
    }
    buttons->addStretch();
    layout->addLayout(buttons);
    return group;
}

QWidget* ProfileEditor::BuildShifts()
{
    ShiftTable = NumberedTable("ShiftTable", {Text(Shift), Text(Times)});
    // The cell is made inside the lambda, so each click has a new one. The table takes ownership
    // of the items it is given, and one item cannot sit in two cells.
    return NumberedGroup(Shifts, ShiftTable, "AddShiftButton", "RemoveShiftButton", [this] { AddNewNumberedRow(ShiftTable, {new QTableWidgetItem}); });
}

QWidget* ProfileEditor::BuildStopsPage()
{
    auto* page = new QWidget(Pages);
    auto* layout = new QVBoxLayout(page);
    layout->addLayout(BuildStopsFields());

    ReasonTable = NumberedTable("ReasonTable", {Text(Reason), Text(Name), Text(Planned)});
    BreakTable = NumberedTable("BreakTable", {Text(Break), Text(Times)});
    auto* top = new QHBoxLayout;
    top->addWidget(NumberedGroup(Reasons, ReasonTable, "AddReasonButton", "RemoveReasonButton",
                                 [this] { AddNewNumberedRow(ReasonTable, {new QTableWidgetItem, PlannedItem(false)}); }), 3);
    top->addWidget(NumberedGroup(Breaks, BreakTable, "AddBreakButton", "RemoveBreakButton",
                                 [this] { AddNewNumberedRow(BreakTable, {new QTableWidgetItem}); }), 2);
    layout->addLayout(top, 1);

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(BuildAlerts(), 3);
    bottom->addWidget(BuildCalendar(), 2);
    layout->addLayout(bottom, 1);
    return page;
}

QLayout* ProfileEditor::BuildStopsFields()
{
    auto* row = new QHBoxLayout;
    const auto addLabelled = [&](const char* labelName, QWidget* field) {
        auto* label = new QLabel(this);
        label->setObjectName(labelName);
        label->setBuddy(field);
        row->addWidget(label);
        row->addWidget(field);
    };
    ReasonAfterBox = new QSpinBox(this);
    ReasonAfterBox->setObjectName("ReasonAfterBox");
    // 0 is the minimum, and Qt shows the special text in place of a box's minimum. So 0 reads as
    // Never here, and in the ideal cycle box as no ideal cycle.
    ReasonAfterBox->setRange(0, MaxReasonAfterSeconds);
    ReasonAfterBox->setSpecialValueText(Text(Never));
    IdealCycleBox = new CycleSecondsBox(this);
    IdealCycleBox->setObjectName("IdealCycleBox");
    IdealCycleBox->setDecimals(3);
    IdealCycleBox->setRange(0, static_cast<double>(MaxIdealCycle.count()) / 1000);
    IdealCycleBox->setSpecialValueText(Text(NoIdealCycle));
    PartsBitBox = new QComboBox(this);
    PartsBitBox->setObjectName("PartsBitBox");
    // This takes item 0, which moves every bit up by one: bit 0 is item 1 and bit 5 is item 6.
    // ShowStops adds the one and ReadStops takes it off again.
    PartsBitBox->addItem(Text(NoParts));
    for (int bit = 0; bit < StatusWordBits; ++bit)
        PartsBitBox->addItem(QString::number(bit));
    PartsEdgeBox = new QComboBox(this);
    PartsEdgeBox->setObjectName("PartsEdgeBox");
    PartsEdgeBox->addItems({Text(Falls), Text(Rises)});  // in the order of BitEdge
    // The edge means something only when a bit is chosen. The signal comes only when the index
    // changes, so ShowStops also sets the enabled state itself.
    connect(PartsBitBox, &QComboBox::currentIndexChanged, this, [this](int item) { PartsEdgeBox->setEnabled(item != NoPartsItem); });
    addLabelled("ReasonAfterLabel", ReasonAfterBox);
    addLabelled("IdealCycleLabel", IdealCycleBox);
    addLabelled("PartsBitLabel", PartsBitBox);
    row->addWidget(PartsEdgeBox);
    row->addStretch();
    return row;
}

QWidget* ProfileEditor::BuildAlerts()
{
    AlertTable = NumberedTable("AlertTable", {Text(Alert), Text(Subject), Text(Lasting), Text(Repeat)});
    // The subjects are gathered when the cell is opened, so a state added or renamed a moment ago
    // is in the list.
    AlertTable->setItemDelegateForColumn(AlertSubjectColumn, new ListDelegate([this] { return AlertSubjects(); }, true, AlertTable));
    auto* rearmRow = new QHBoxLayout;
    auto* label = new QLabel(this);
    label->setObjectName("RearmLabel");
    RearmBox = new QSpinBox(this);
    RearmBox->setObjectName("RearmBox");
    RearmBox->setRange(0, MaxAlertRearmSeconds);
    label->setBuddy(RearmBox);
    rearmRow->addWidget(label);
    rearmRow->addWidget(RearmBox);
    rearmRow->addStretch();
    // A new rule watches alarms for a minute, which the user changes from there.
    const auto addRule = [this] {
        AddNewNumberedRow(AlertTable, {new QTableWidgetItem(EightBitText(std::string(StateCategoryName(StateCategory::Alarm)))),
                                       new QTableWidgetItem("60"), new QTableWidgetItem});
    };
    QWidget* group = NumberedGroup(Alerts, AlertTable, "AddAlertButton", "RemoveAlertButton", addRule, rearmRow);
    // Tab goes from the rules down to Rearm, below them, before the buttons beside them.
    setTabOrder(AlertTable, RearmBox);
    return group;
}

QWidget* ProfileEditor::BuildCalendar()
{
    auto* group = new QGroupBox(Text(DaysOff), this);
    auto* layout = new QVBoxLayout(group);
    auto* days = new QHBoxLayout;
    for (std::size_t day = 0; day < DayOffBoxes.size(); ++day) {
        // The seven captions from Monday on must stay next to each other and in the order of
        // WeekdayNames, and the same index is used for the calendar's DaysOff. Day 2, for example,
        // is the caption two after Monday.
        DayOffBoxes[day] = new QCheckBox(Text(static_cast<Caption>(Monday + static_cast<int>(day))), group);
        DayOffBoxes[day]->setObjectName(QString("DayOff") + EightBitText(std::string(WeekdayNames[day])));
        days->addWidget(DayOffBoxes[day]);
    }
    days->addStretch();
    layout->addLayout(days);
    auto* label = new QLabel(group);
    label->setObjectName("HolidaysLabel");
    HolidaysEdit = new QLineEdit(group);
    HolidaysEdit->setObjectName("HolidaysEdit");
    HolidaysEdit->setPlaceholderText("2026-12-24 2026-12-25");
    label->setBuddy(HolidaysEdit);
    layout->addWidget(label);
    layout->addWidget(HolidaysEdit);
    layout->addStretch();
    connect(HolidaysEdit, &QLineEdit::textChanged, this, &ProfileEditor::Recheck);
    return group;
}

// Every button, and the labels of the machine's fields, can be reached with Alt and a letter of
// its caption; the buttons have the first pick.
void ProfileEditor::SetCaptionsWithAccessKeys()
{
    // Buttons and labels are created without text, so a new one needs its entry here to show a
    // caption at all. The names must match the object names given where the widgets are built.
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
        {"AddReasonButton", AddReason},
        {"RemoveReasonButton", RemoveReason},
        {"AddBreakButton", AddBreak},
        {"RemoveBreakButton", RemoveBreak},
        {"AddAlertButton", AddAlert},
        {"RemoveAlertButton", RemoveAlert},
        {"MachineNameLabel", MachineName},
        {"StaleAfterLabel", StaleAfter},
        {"KeepDaysLabel", KeepDays},
        {"ReasonAfterLabel", ReasonAfter},
        {"IdealCycleLabel", IdealCycle},
        {"PartsBitLabel", PartsBit},
        {"RearmLabel", Rearm},
        {"HolidaysLabel", Holidays},
    };
    ::SetCaptionsWithAccessKeys(*this, std::span<const std::pair<const char*, Caption>>(captions), Texts);
}

// Rows are added to the tables, not replaced, so this is meant for tables that are still empty.
// Recheck runs several times while the rows go in and must cope with a half-filled profile; the
// call at the end judges the complete one.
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
        AddNumberedRow(ShiftTable, shift.Number, {new QTableWidgetItem(EightBitText(ShiftValue(shift)))});
    ShowStops(profile);
    Recheck();
}

void ProfileEditor::ShowStops(const MachineProfile& profile)
{
    ReasonAfterBox->setValue(static_cast<int>(profile.ReasonAfter.count()));
    // 0 in the box stands for no ideal cycle, which ReadStops turns back into an empty optional.
    // 95500 ms shows as 95.5.
    IdealCycleBox->setValue(profile.IdealCycle ? static_cast<double>(profile.IdealCycle->count()) / 1000 : 0);
    PartsBitBox->setCurrentIndex(profile.Parts ? profile.Parts->Bit + 1 : NoPartsItem);
    PartsEdgeBox->setCurrentIndex(profile.Parts ? static_cast<int>(profile.Parts->Edge) : 0);
    // Needed besides the signal connection: with no parts the bit list is already on item 0,
    // setting it again emits nothing, and the edge list would stay enabled.
    PartsEdgeBox->setEnabled(profile.Parts.has_value());
    for (const StopReason& reason : profile.Reasons)
        AddNumberedRow(ReasonTable, reason.Number, {new QTableWidgetItem(EightBitText(reason.Name)), PlannedItem(reason.Planned)});
    for (const BreakTimes& pause : profile.Breaks)
        AddNumberedRow(BreakTable, pause.Number, {new QTableWidgetItem(EightBitText(ShiftValue(pause)))});
    for (std::size_t day = 0; day < DayOffBoxes.size(); ++day)
        DayOffBoxes[day]->setChecked(profile.Calendar.DaysOff[day]);
    const QSignalBlocker quietHolidays(HolidaysEdit);
    HolidaysEdit->setText(EightBitText(HolidaysValue(profile.Calendar.Holidays)));
    for (const AlertRule& rule : profile.Alerts) {
        // A rule without a repeat gets an empty cell, not a 0, and AlertOf passes that empty field
        // on to the parser.
        const QString repeat = rule.Repeat ? QString::number(rule.Repeat->count()) : QString();
        AddNumberedRow(AlertTable, rule.Number, {new QTableWidgetItem(EightBitText(rule.Subject)),
                                                 new QTableWidgetItem(QString::number(rule.Lasting.count())), new QTableWidgetItem(repeat)});
    }
    RearmBox->setValue(static_cast<int>(profile.AlertRearm.count()));
}

void ProfileEditor::AddStateRow(const MachineStateDefinition& state)
{
    // Each setItem would emit itemChanged, and Recheck would then read a row whose later cells are
    // still null. The signals stay off until the row is complete, and Recheck is called once by
    // hand.
    const QSignalBlocker quiet(StateTable);
    const int row = StateTable->rowCount();
    StateTable->insertRow(row);
    StateTable->setItem(row, StateNameColumn, new QTableWidgetItem(EightBitText(state.Name)));
    StateTable->setItem(row, ConditionColumn, new QTableWidgetItem(EightBitText(ConditionText(state.Condition))));
    StateTable->setItem(row, CategoryColumn, new QTableWidgetItem(EightBitText(std::string(StateCategoryName(state.Category)))));
    StateTable->setItem(row, ColourColumn, new QTableWidgetItem(ColourText(state.Colour)));
    Recheck();
}

void ProfileEditor::AddNumberedRow(QTableWidget* table, int number, const QList<QTableWidgetItem*>& cells)
{
    // Blocked for the same reason as in AddStateRow: the readers use every cell of a row and must
    // not see one half filled.
    const QSignalBlocker quiet(table);
    const int row = table->rowCount();
    table->insertRow(row);
    table->setItem(row, 0, ReadOnlyItem(QString::number(number)));
    // cells starts at column 1, so cells[0] goes beside the number. The caller passes one item for
    // each remaining column, and the table owns them from here on.
    for (int column = 1; column <= cells.size(); ++column)
        table->setItem(row, column, cells[column - 1]);
    Recheck();
}

// A new state has no name yet, which keeps OK off until it is given one.
void ProfileEditor::AddNewState()
{
    AddStateRow({"", {}, StateCategory::Idle, 0x9E9E9E});
    StateTable->selectRow(StateTable->rowCount() - 1);
}

// A new shift or break has no times until they are typed, a new reason no name.
void ProfileEditor::AddNewNumberedRow(QTableWidget* table, const QList<QTableWidgetItem*>& cells)
{
    // One more than the highest number in use, and 1 in an empty table. With 1, 2 and 5 present
    // the new row is 6; gaps are not filled, so a new row cannot take a number that is already
    // there.
    int number = 1;
    for (int row = 0; row < table->rowCount(); ++row)
        number = std::max(number, RowNumber(*table, row) + 1);
    AddNumberedRow(table, number, cells);
    table->selectRow(table->rowCount() - 1);
}

void ProfileEditor::RemoveSelectedRow(QTableWidget* table)
{
    const int row = table->currentRow();
    if (row < 0)
        return;
    table->removeRow(row);
    // The selection stays at the same place, or moves to the new last row: of three rows, removing
    // row 2 selects min(2, 1) = 1, so Remove can be pressed again. With no row left the result is
    // -1, which selects nothing.
    table->selectRow(std::min(row, table->rowCount() - 1));
    // Taking a row out does not emit itemChanged, so the check has to be asked for.
    Recheck();
}

void ProfileEditor::MoveState(int step)
{
    const int row = StateTable->currentRow();
    const int target = row + step;
    // Covers no selection, the top row moving up and the bottom row moving down; in each case
    // nothing changes.
    if (row < 0 || target < 0 || target >= StateTable->rowCount())
        return;
    {
        const QSignalBlocker quiet(StateTable);
        for (int column = 0; column < StateColumnCount; ++column) {
            // Items are taken out before others are put in, because setItem deletes whatever item
            // the cell still holds. In between, cells are null, so the signals are blocked to keep
            // Recheck from reading them.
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
    // A cancelled colour dialog returns an invalid colour and the cell keeps its text. Setting the
    // text emits itemChanged, so the swatch and the preview follow through Recheck.
    if (colour.isValid())
        item->setText(colour.name(QColor::HexRgb).toUpper());
}

// Reads the widgets into a new profile and collects what is wrong with it. Problems keep OK off;
// warnings are only shown. When there are problems the profile may be incomplete, so callers look
// at Problems before they use it.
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
    // States have no number of their own, so the message counts rows from 1. The problem text is
    // filled in last, so a percent sign and digit within it is not taken for a place to fill.
    for (const auto& [row, problem] : stateProblems)
        edited.Problems.push_back(Text(StateProblem).arg(row + 1).arg(problem));
    for (const auto& [row, problem] : shiftProblems)
        edited.Problems.push_back(Text(ShiftProblem).arg(ShiftTable->item(row, ShiftNumberColumn)->text(), problem));
    // Stops before the rows are read for good, as a bad row would throw here. Mistakes in names,
    // stops, breaks and alerts are therefore listed only once all states and shifts read.
    if (!edited.Problems.empty())
        return edited;

    // States stay in the order of the table, because that order carries meaning: a state that
    // always holds hides those after it. Shifts go by their numbers instead.
    for (int row = 0; row < StateTable->rowCount(); ++row)
        profile.States.push_back(StateOf(*StateTable, row));
    for (int row = 0; row < ShiftTable->rowCount(); ++row)
        profile.Shifts.push_back(ShiftOf(*ShiftTable, row));
    std::ranges::sort(profile.Shifts, {}, &ShiftTimes::Number);
    if (!CoversEveryWord(profile.States))
        edited.Problems.push_back(Text(NoCatchAll));
    CheckNamesAndShifts(edited);
    ReadStops(edited);
    edited.Warnings = UnreachableStates(profile.States);
    return edited;
}

void ProfileEditor::ReadStops(Edited& edited) const
{
    MachineProfile& profile = edited.Profile;
    profile.ReasonAfter = std::chrono::seconds(ReasonAfterBox->value());
    // Rounded to the whole millisecond, as the box does for its text, so what is saved is what is
    // shown. 0 becomes no ideal cycle.
    const auto cycle = std::chrono::milliseconds(qRound64(IdealCycleBox->value() * 1000));
    profile.IdealCycle = cycle.count() > 0 ? std::optional(cycle) : std::nullopt;
    // Item 6 is bit 5. The edge list's index is cast straight to BitEdge, so its items have to
    // keep the order of that enum.
    if (PartsBitBox->currentIndex() != NoPartsItem)
        profile.Parts = PartCounting{PartsBitBox->currentIndex() - 1, static_cast<BitEdge>(PartsEdgeBox->currentIndex())};
    for (std::size_t day = 0; day < DayOffBoxes.size(); ++day)
        profile.Calendar.DaysOff[day] = DayOffBoxes[day]->isChecked();
    profile.AlertRearm = std::chrono::seconds(RearmBox->value());
    // Everything below parses without catching, so it may run only when each row and the holidays
    // have been found to read. Otherwise the lists stay empty and the problems just added keep the
    // profile from being used.
    if (!CheckStops(edited))
        return;
    profile.Reasons = Rows<StopReason>(*ReasonTable, ReasonOf);
    profile.Breaks = Rows<BreakTimes>(*BreakTable, ShiftOf);
    profile.Alerts = Rows<AlertRule>(*AlertTable, AlertOf);
    profile.Calendar.Holidays = ParseHolidays(EightBit(HolidaysEdit->text()));
    const std::vector<StopsTable> tables = StopsTables();
    for (const ItemClash& clash : ClashesOf(profile)) {
        // The section picks the message for the clash. The result of find is used directly, so
        // each section ClashesOf can name needs its entry in StopsTables.
        const auto table = std::ranges::find(tables, clash.Section, &StopsTable::Section);
        edited.Problems.push_back(Text(table->Problem).arg(ItemNumber(profile, clash)).arg(EightBitText(clash.Notice.Text(ProblemPatterns))));
    }
}

// The one list of the stops page's tables, shared by the checking, the clash messages and the
// tinting in Recheck. Each reader drops its value and is called only to see whether it throws.
// Shifts are not in it, since EditedProfile reads them with the states.
std::vector<ProfileEditor::StopsTable> ProfileEditor::StopsTables() const
{
    return {
        {ReasonsSection, ReasonTable, ReasonProblem, [](const QTableWidget& table, int row) { ReasonOf(table, row); }},
        {BreaksSection, BreakTable, BreakProblem, [](const QTableWidget& table, int row) { ShiftOf(table, row); }},
        {AlertsSection, AlertTable, AlertProblem, [](const QTableWidget& table, int row) { AlertOf(table, row); }},
    };
}

bool ProfileEditor::CheckStops(Edited& edited) const
{
    // Compares counts instead of testing for empty, because the list may already hold problems
    // from names, shifts or a missing catch-all state. Those must not stop the stops page from
    // being read.
    const std::size_t before = edited.Problems.size();
    for (const StopsTable& stops : StopsTables())
        for (const auto& [row, problem] : RowProblems(*stops.Table, stops.Read, ProblemPatterns))
            edited.Problems.push_back(Text(stops.Problem).arg(stops.Table->item(row, 0)->text(), problem));
    if (const auto problem = MistakeOf(ProblemPatterns, [&] { ParseHolidays(EightBit(HolidaysEdit->text())); }))
        edited.Problems.push_back(Text(HolidaysProblem).arg(*problem));
    return edited.Problems.size() == before;
}

QStringList ProfileEditor::AlertSubjects() const
{
    // The categories first, then the state names as they stand in the table, saved or not, then
    // the two built-in states for a missing link and a missing reply. A new state still without a
    // name adds an empty entry.
    QStringList subjects = CategoryNames();
    for (int row = 0; row < StateTable->rowCount(); ++row)
        subjects << StateTable->item(row, StateNameColumn)->text().trimmed();
    for (const MachineStateId builtIn : {NoLinkState, NoReplyState})
        subjects << EightBitText(BuiltInState(builtIn).Name);
    return subjects;
}

void ProfileEditor::CheckNamesAndShifts(Edited& edited) const
{
    const MachineProfile& profile = edited.Profile;
    if (const auto problem = MistakeOf(ProblemPatterns, [&] { CheckProfileName(profile.Name); }))
        edited.Problems.push_back(Text(MachineNameProblem).arg(*problem));
    for (int bit = 0; bit < StatusWordBits; ++bit)
        if (const auto problem = MistakeOf(ProblemPatterns, [&] { CheckProfileName(profile.BitNames[static_cast<std::size_t>(bit)]); }))
            edited.Problems.push_back(Text(BitProblem).arg(bit).arg(*problem));
    // The pairs are indexes into the sorted shifts, so the sort in EditedProfile has to come
    // first. The message is put under the later shift of the pair and names both.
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
        // Once a state that always holds is found, each one after it gets a warning naming it. If
        // the second of four states always holds, states 3 and 4 are reported, both against state
        // 2. The texts go into one arg call, so a percent sign in a state's name is not mistaken
        // for a place to fill.
        if (catchAll)
            warnings.push_back(Text(Unreachable).arg(QString::number(state + 1), EightBitText(states[state].Name),
                                                     QString::number(*catchAll + 1), EightBitText(states[*catchAll].Name)));
        else if (states[state].Condition.AlwaysHolds())
            catchAll = state;
    }
    return warnings;
}

// Shows the first of these that applies: the problems in the file, the problems in what is edited,
// or the state the live word gives, with any warnings below it. The state is worked out only from
// a profile without problems.
QString ProfileEditor::Preview() const
{
    if (!FileProblems.empty()) {
        // The qualifier is needed because the member FileProblems has the same name as the caption
        // and would be found first. The same goes for the caption Preview further down.
        QStringList lines{Text(ProfileEditorTexts::FileProblems)};
        for (const ProfileProblem& problem : FileProblems)
            lines << EightBitText(problem.Text(ProblemPatterns));
        return lines.join('\n');
    }
    const Edited edited = EditedProfile();
    if (!edited.Problems.empty())
        return QStringList(edited.Problems.begin(), edited.Problems.end()).join('\n');
    QStringList lines(edited.Warnings.begin(), edited.Warnings.end());
    // Without a word there is no state to work out, but the warnings do not depend on it and are
    // still shown.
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
    // Stored before anything else, since Preview reads the member and not a parameter.
    Word = Link.LiveWord();
    {
        // Rewriting the cells would otherwise emit itemChanged for them and run the whole Recheck
        // over and over, several times a second.
        const QSignalBlocker quiet(BitTable);
        for (int bit = 0; bit < StatusWordBits; ++bit) {
            // The shift is done before the mask. For the word 5 bits 0 and 2 come out as set;
            // without a word no bit is set and the cells show a dash.
            const bool set = Word && (*Word >> bit & 1U);
            QTableWidgetItem* item = BitTable->item(bit, BitNowColumn);
            item->setText(Word ? QString::number(set ? 1 : 0) : QString("-"));
            item->setBackground(set ? SetBitColour : QColor(Qt::transparent));
        }
    }
    // Asked for here because Recheck was kept out above, and the state shown depends on the new
    // word.
    PreviewLine->setText(Preview());
}

void ProfileEditor::Recheck()
{
    // Items are recoloured without a word to Recheck itself.
    const QSignalBlocker quietStates(StateTable);
    // All rows are cleared first and the bad ones marked after, so a row just put right loses its
    // tint and tooltip. The swatch is set afresh too, and goes when the text is no colour.
    for (int row = 0; row < StateTable->rowCount(); ++row) {
        Tint(*StateTable, row, QColor(Qt::transparent), ColourColumn);
        StateTable->item(row, StateNameColumn)->setToolTip({});
        QTableWidgetItem* colour = StateTable->item(row, ColourColumn);
        const QColor swatch(colour->text());
        colour->setData(Qt::DecorationRole, swatch.isValid() ? QVariant(swatch) : QVariant());
    }
    for (const auto& [row, problem] : RowProblems(*StateTable, StateOf, ProblemPatterns)) {
        // The tooltip sits on the name cell only, while the tint covers the row apart from the
        // colour cell.
        Tint(*StateTable, row, ProblemColour, ColourColumn);
        StateTable->item(row, StateNameColumn)->setToolTip(problem);
    }
    std::vector<StopsTable> tinted = StopsTables();
    // Shifts are tinted like the tables of the stops page but are missing from StopsTables, so
    // they are added to this copy.
    tinted.push_back({ShiftsSection, ShiftTable, ShiftProblem, [](const QTableWidget& table, int row) { ShiftOf(table, row); }});
    for (const StopsTable& numbered : tinted) {
        // Setting a background counts as a change of the item. Without the block, Recheck would
        // call itself through itemChanged.
        const QSignalBlocker quiet(numbered.Table);
        for (int row = 0; row < numbered.Table->rowCount(); ++row)
            Tint(*numbered.Table, row, QColor(Qt::transparent));
        for (const auto& [row, problem] : RowProblems(*numbered.Table, numbered.Read, ProblemPatterns))
            Tint(*numbered.Table, row, ProblemColour);
    }

    // Warnings do not count, so a profile with unreachable states can be saved.
    OkButton->setEnabled(FileProblems.empty() && EditedProfile().Problems.empty());
    PreviewLine->setText(Preview());
}

QSize ProfileEditor::sizeHint() const
{
    // A fixed size, not one worked out from the layout; the constructor resizes the dialog to it.
    return OpeningSize;
}

void ProfileEditor::accept()
{
    // Judged again here instead of relying on the button being off, as accept can be called
    // without it. The same result is then written and passed on, so both are the profile that was
    // checked.
    const Edited edited = EditedProfile();
    if (!FileProblems.empty() || !edited.Problems.empty())
        return;
    try {
        std::error_code ignored; // a folder that cannot be made shows as the write's failure
        std::filesystem::create_directories(std::filesystem::path(Link.ProfilePath).parent_path(), ignored);
        // The user's own file starts as a copy of the one in use, so its lines and comments stay.
        if (!Link.ProfileInUse.empty() && !std::filesystem::exists(Link.ProfilePath))
            std::filesystem::copy_file(Link.ProfileInUse, Link.ProfilePath);
        // Written only after the copy above, so that there is an existing file to keep lines from.
        // A failure in either step throws and ends up in the handler below.
        WriteMachineProfile(Link.ProfilePath, edited.Profile);
    } catch (const std::exception& error) {
        // A refused value carries a notice that can be given in the user's language; other errors
        // have only what(). After either the dialog stays open with the edits in place.
        const auto* value = dynamic_cast<const EProfileValue*>(&error);
        const QString message = Text(SaveFailed).arg(EightBitText(value ? value->Notice().Text(ProblemPatterns) : error.what()));
        PreviewLine->setText(message);
        ShowErrorMessage(message.toLocal8Bit().toStdString());
        return;
    }
    // Reached only after the write succeeded, so the receiver is not told of a profile that is not
    // on disk. It is told before the dialog closes.
    Link.ProfileWritten(edited.Profile);
    QDialog::accept();
}
