#pragma once
// ProfileEditor: the machine profile (Config/Machine.ini, MachineProfile.h) as a dialog. The 32
// bits of the status word with their live values, so that a technician finds which bit is which
// by operating the machine, and their names; the states in order with condition, category and
// colour; the machine's name, StaleAfter and KeepDays; the shifts. A second page has what the
// stops, parts and alerts go by: ReasonAfter, IdealCycle, the part-counting bit, the reasons,
// breaks, days off and holidays, the alert rules and Rearm. A line under the pages says
// which state the current word gives by the profile as edited, or what is wrong with it (OK
// stays off until nothing is), and warns of a state that can never be reached. OK writes only
// what changed (MachineProfileFile.h) and hands the profile on; Cancel writes nothing. A file
// with problems is shown with them and never written. Problems are shown in the window's
// language.

#include "MachineProfile.h"
#include "ProfileEditorTexts.h"

#include <QDialog>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLayout;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTableWidget;
class QTableWidgetItem;
class QTabWidget;

struct ProfileEditorLink {
    std::string ProfilePath;   // the Machine.ini written
    // The newest status word; nothing before the first reply.
    std::function<std::optional<std::uint32_t>()> LiveWord = [] { return std::nullopt; };
    // Called with the profile once OK has written it.
    std::function<void(const MachineProfile&)> ProfileWritten = [](const MachineProfile&) {};
    // The Machine.ini in use when it is another file (an installed copy's, beside the program,
    // before the user has one of their own); empty when it is ProfilePath.
    std::string ProfileInUse;
};

class ProfileEditor : public QDialog {
    Q_OBJECT

public:
    // programFolder without a trailing separator: the language files are found there.
    ProfileEditor(const std::string& programFolder, std::int32_t languageIndex, ProfileEditorLink link,
                  QWidget* parent = nullptr);

    // The profile as edited, what keeps it from being written (empty when nothing does), and
    // what is likely a mistake but may be written (a state that can never be reached).
    struct Edited {
        MachineProfile Profile;
        std::vector<QString> Problems;
        std::vector<QString> Warnings;
    };
    Edited EditedProfile() const;
    // The line under the states: the state the current word gives and the warnings, or the
    // problems.
    QString Preview() const;

    // Looks at the live word again and shows it.
    void ShowLiveWord();

    // OK: writes the profile; when it cannot be saved, says so and stays open.
    void accept() override;
    // Room for the bits' names and the states' columns; shrunk to fit a small screen.
    QSize sizeHint() const override;

private:
    void BuildControls();
    QWidget* BuildBits();
    QWidget* BuildStates();
    QWidget* BuildShifts();
    QWidget* BuildStopsPage();
    QLayout* BuildStopsFields();
    QWidget* BuildAlerts();
    QWidget* BuildCalendar();
    // A group of a numbered table with buttons to add a row and to remove the selected one.
    QWidget* NumberedGroup(ProfileEditorTexts::Caption caption, QTableWidget* table, const char* addName, const char* removeName,
                           std::function<void()> add, QLayout* below = nullptr);
    void SetCaptionsWithAccessKeys();
    void ShowProfile(const MachineProfile& profile);
    void AddStateRow(const MachineStateDefinition& state);
    // A row of a table whose first column is the item's number, read only.
    void AddNumberedRow(QTableWidget* table, int number, const QList<QTableWidgetItem*>& cells);
    // A new row takes the number after the highest, and is selected.
    void AddNewNumberedRow(QTableWidget* table, const QList<QTableWidgetItem*>& cells);
    void ShowStops(const MachineProfile& profile);
    void AddNewState();
    void MoveState(int step);
    void PickStateColour();
    void RemoveSelectedRow(QTableWidget* table);
    // Checks the edited profile again: the problems, the preview and OK follow it.
    void Recheck();
    QString Text(ProfileEditorTexts::Caption which) const;
    // The problems of the names and shifts that each read well alone.
    void CheckNamesAndShifts(Edited& edited) const;
    // The stops', parts' and alerts' values into the profile, or what keeps them from it.
    void ReadStops(Edited& edited) const;
    // The rows of the tables that do not read and bad holidays; whether there are none.
    bool CheckStops(Edited& edited) const;
    // A numbered table of the stops' page with the problem caption of its rows and how a row is read.
    struct StopsTable {
        std::string_view Section;
        QTableWidget* Table;
        ProfileEditorTexts::Caption Problem;
        std::function<void(const QTableWidget&, int)> Read;
    };
    std::vector<StopsTable> StopsTables() const;
    // What an alert rule may watch: the categories, the states as edited, the built-in ones.
    QStringList AlertSubjects() const;
    std::vector<QString> UnreachableStates(const std::vector<MachineStateDefinition>& states) const;

    const ProfileEditorLink Link;
    const std::vector<std::string> Texts;
    const std::vector<std::string> ProblemPatterns; // ProfileNotice::Text's, in the window's language
    std::vector<ProfileProblem> FileProblems;
    std::optional<std::uint32_t> Word;

    QLineEdit* MachineNameEdit = nullptr;
    QSpinBox* StaleAfterBox = nullptr;
    QSpinBox* KeepDaysBox = nullptr;
    QTableWidget* BitTable = nullptr;
    QTableWidget* StateTable = nullptr;
    QTableWidget* ShiftTable = nullptr;
    QTabWidget* Pages = nullptr;
    QSpinBox* ReasonAfterBox = nullptr;
    QDoubleSpinBox* IdealCycleBox = nullptr;
    QComboBox* PartsBitBox = nullptr;
    QComboBox* PartsEdgeBox = nullptr;
    QTableWidget* ReasonTable = nullptr;
    QTableWidget* BreakTable = nullptr;
    std::array<QCheckBox*, 7> DayOffBoxes{};
    QLineEdit* HolidaysEdit = nullptr;
    QTableWidget* AlertTable = nullptr;
    QSpinBox* RearmBox = nullptr;
    QLabel* PreviewLine = nullptr;
    QPushButton* OkButton = nullptr;
};
