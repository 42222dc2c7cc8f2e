#pragma once
// The texts Qt writes itself on a message box: its OK button and its "Show Details..." button,
// sorted. For the tests of Qt's own texts in the interface language.

#include <QAbstractButton>
#include <QCoreApplication>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QStringList>
#include <QTranslator>

#include <string>

inline QStringList QtButtonTexts()
{
    QMessageBox box(QMessageBox::NoIcon, "", "", QMessageBox::Ok);
    box.setDetailedText("detail");
    QStringList texts;
    for (const QAbstractButton* button : box.buttons())
        texts << button->text();
    texts.sort();
    return texts;
}

inline const QStringList EnglishButtonTexts{"OK", "Show Details..."};

// Empty when Qt's Chinese translation files are installed, else why a test of them is skipped.
inline std::string MissingChineseQtTranslations()
{
    for (const char* locale : {"zh_CN", "zh_TW"}) {
        const QString file = QLibraryInfo::path(QLibraryInfo::TranslationsPath) + "/qtbase_" + locale + ".qm";
        if (!QFileInfo::exists(file))
            return file.toStdString() + " is not installed (Debian package qt6-translations-l10n)";
    }
    return {};
}

// QtButtonTexts with Qt's translation file of locale installed on its own, as the expected texts.
inline QStringList TranslatedButtonTexts(const QString& locale)
{
    QTranslator translator;
    if (!translator.load(QLibraryInfo::path(QLibraryInfo::TranslationsPath) + "/qtbase_" + locale + ".qm"))
        return {};
    QCoreApplication::installTranslator(&translator);
    QStringList texts = QtButtonTexts();
    QCoreApplication::removeTranslator(&translator);
    return texts;
}
