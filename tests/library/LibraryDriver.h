#pragma once
// Drives the library's dialogs the way the program meets them: the built library copied into a
// program folder, loaded by its Windows name, one export called, the library freed again. The
// dialog is modal, so a timer of the host drives it with real key and mouse events while the
// export blocks. Tests compare what they read from a dialog after the library is gone, which
// also shows that no text they copied points into the unloaded library.

#include "DynamicLibrary.h"
#include "RS232.h"  // the public C header; the tests do not link the library
#include "DialogDriver.h"
#include "ShippedLanguages.h"
#include "TempFolder.h"
#include "WindowTitle.h"

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <type_traits>

// A program folder with the built library in it and an empty Language folder.
class LibraryFolder : public TempFolder {
public:
    LibraryFolder()
    {
        copyIn(RS232_LIBRARY_FILE, DynamicLibrary::LinuxFileName("RS232.dll"));
        makeFolder("Language");
    }

    void copyShippedLanguageFiles() const { CopyShippedLanguageFiles(*this); }
};

// Loads the library from the folder, looks the export up and calls it, then frees the library.
template <class FunctionPointer, class... Args>
void CallExport(const TempFolder& folder, const char* name, Args... args)
{
    const auto library = DynamicLibrary::Load("RS232.dll", folder.withSeparator());
    ASSERT_NE(library, nullptr);
    const auto function = library->Find<std::remove_pointer_t<FunctionPointer>>(name);
    ASSERT_NE(function, nullptr) << name;
    function(args...);
}

using LineSettingValues = std::array<std::int32_t, 6>;

// Show_Form on the six values (changed in place), with the folder's language files.
inline void ShowForm(const TempFolder& folder, LineSettingValues& values, std::int32_t languageIndex,
                     const DialogDriver& driver)
{
    const std::string programFolder = folder.withSeparator();
    WhileDialogShows(driver, [&] {
        CallExport<Show_Form_Function>(folder, "Show_Form", &values[0], &values[1], &values[2], &values[3], &values[4],
                                       &values[5], programFolder.c_str(), languageIndex);
    });
}

// Show_Language_Form; the index as the export leaves it.
inline std::int32_t ShowLanguageForm(const TempFolder& folder, std::int32_t languageIndex, const DialogDriver& driver)
{
    const std::string programFolder = folder.withSeparator();
    WhileDialogShows(driver, [&] {
        CallExport<Show_Language_Form_Function>(folder, "Show_Language_Form", programFolder.c_str(), &languageIndex);
    });
    return languageIndex;
}

// The text part of a spin field.
inline QLineEdit& FieldText(QWidget& dialog, const char* name)
{
    auto* edit = Control(dialog, name).findChild<QLineEdit*>();
    if (!edit)
        throw std::runtime_error(std::string("no text in ") + name);
    return *edit;
}

// The object name of the control that has the focus (a spin field for its text part).
inline QString FocusedControl(QDialog& dialog)
{
    for (QWidget* widget = QApplication::focusWidget(); widget && widget != &dialog; widget = widget->parentWidget())
        if (!widget->objectName().isEmpty())
            return widget->objectName();
    return {};
}

// What the window manager shows as the dialog's title: its own title, or a blank where that is
// empty (never the application's name).
inline void ExpectTitleShown(const QDialog& dialog)
{
    const QString title = dialog.windowTitle();
    EXPECT_EQ(dialog.windowHandle()->title(), title.isEmpty() ? QString(QChar(BlankTitle)) : title);
}

// A key pressed and released where the focus is, as the keyboard does it.
inline void PressKey(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QWidget* target = QApplication::focusWidget();
    if (!target)
        throw std::runtime_error("nothing has the focus");
    QTest::keyClick(target, static_cast<Qt::Key>(key), modifiers);
}

// Focuses a control and replaces its text by typing, key by key.
inline void Retype(QWidget& dialog, const char* name, const QString& text)
{
    Control(dialog, name).setFocus(Qt::TabFocusReason);
    PressKey(Qt::Key_A, Qt::ControlModifier);
    PressKey(Qt::Key_Backspace);
    for (QChar c : text)
        QTest::keyClick(QApplication::focusWidget(), c.toLatin1());
}
