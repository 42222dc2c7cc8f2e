#pragma once
// Qt's own texts (the buttons of message boxes such as "OK" and "Show Details...", the standard
// dialogs) in the interface language: Qt's translation file qtbase_<locale>.qm from its
// translations folder (Debian's qt6-translations-l10n), installed on the application for as long
// as it is in use.

#include <memory>
#include <string_view>

class QTranslator;

class QtOwnTexts {
public:
    QtOwnTexts();
    ~QtOwnTexts();
    QtOwnTexts(const QtOwnTexts&) = delete;
    QtOwnTexts& operator=(const QtOwnTexts&) = delete;

    // Replaces the texts in use with those of locale ("zh_CN"). An empty locale gives Qt's
    // English texts without reading anything; so does a locale whose file is missing or
    // unreadable, which is no error: the English buttons still work.
    void Use(std::string_view locale);

private:
    std::unique_ptr<QTranslator> translator_;
};
