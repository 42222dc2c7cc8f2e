#pragma once
// The port-settings dialog TFormCom, and what the library's two dialogs share: the application
// object for the length of one export call, the dialog frame, and the captions' encoding.
//
// The library is unloaded after every call, so no text of its widgets may point into its
// read-only data: a copy (on the clipboard, say) would outlive it. Texts are built with
// QString::fromLatin1 or fromUtf8, which allocate, never with QStringLiteral.

#include <QApplication>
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

// The host's QApplication, or one of the library's own for the length of the call when the host
// has none. Nothing of it outlives the object, so the library can be unloaded right after.
class LibraryApplication {
public:
    LibraryApplication();
    ~LibraryApplication();
    LibraryApplication(const LibraryApplication&) = delete;
    LibraryApplication& operator=(const LibraryApplication&) = delete;

    // False when the process has an application object that cannot show windows.
    bool CanShowDialogs() const;

private:
    int argc_ = 1;
    char name_[6] = "RS232";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QApplication> own_;
};

// Runs the body of an export. The exports report nothing: an exception ends the call quietly
// and leaves the caller's values as they were, and never crosses into the caller.
template <class Body>
void RunExport(Body&& body) noexcept
{
    try {
        LibraryApplication application;
        if (application.CanShowDialogs())
            body();
    } catch (...) {
    }
}

// A fixed dialog border with a close box, centred on the screen when it opens.
void SetFixedDialogFrame(QDialog& dialog);

