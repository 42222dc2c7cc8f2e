#pragma once
// The port-settings dialog TFormCom: port number, the four line-setting lists and the MDI
// interval, OK and Cancel.
//
// The library is unloaded after every call, so no text of its widgets may point into its
// read-only data: a copy (on the clipboard, say) would outlive it. Texts are built with
// QString::fromLatin1 or fromUtf8, which allocate, never with QStringLiteral.

#include <QDialog>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace Ui {
class FormCom;
}
class TsuiSpinEdit;

// The host's line settings in their order: port number, baud-rate, parity, data-bits and
// stop-bits list indices, MDI interval in milliseconds.
using LineSettingValues = std::array<std::int32_t, 6>;

class TFormCom : public QDialog {
public:
    TFormCom();
    ~TFormCom() override;

    // The host's values into the fields: the port number clamped to 1..10000, the MDI interval to
    // 600..5000; a list index that names no item leaves its list without a selection.
    void PutSettings(const LineSettingValues& values);
    // The title and the MDI label from section Comm of the language file; empty when missing.
    void LoadCommCaptions(const std::string& programFolder, std::int32_t languageIndex);

    // The values chosen when the dialog was left with OK (-1 for a list without a selection);
    // nothing otherwise.
    std::optional<LineSettingValues> Result() const;

private:
    void FormCreate();
    void CSpinEditComKeyDown(TsuiSpinEdit& sender, int key);
    void CSpinEdit1KeyDown(TsuiSpinEdit& sender, int key);
    void CSpinEditComExit(TsuiSpinEdit& sender);
    void BitBtn1Click();

    std::unique_ptr<Ui::FormCom> ui;
    bool Confirmed = false;
    LineSettingValues ChosenSettings{};
};
