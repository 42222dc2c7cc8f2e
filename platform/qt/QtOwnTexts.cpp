/*
 * Keeps at most one Qt translator on the application, dropping the previous one before it tries
 * the next.
 */
#include "QtOwnTexts.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

QtOwnTexts::QtOwnTexts() = default;
// A translator being destroyed takes itself off the application.
QtOwnTexts::~QtOwnTexts() = default;

void QtOwnTexts::Use(std::string_view locale)
{
    translator_.reset();
    if (locale.empty())
        return;
    const QString name = "qtbase_" + QString::fromUtf8(locale.data(), static_cast<qsizetype>(locale.size()));
    auto translator = std::make_unique<QTranslator>();
    // On either failure the local pointer deletes the new translator, and translator_ stays empty
    // after the reset above.
    if (!translator->load(name, QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
        !QCoreApplication::installTranslator(translator.get()))
        return;
    translator_ = std::move(translator);
}
