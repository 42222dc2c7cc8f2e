/*
 * Runs a modal save dialog filtered to the command's extension and returns the chosen path,
 * without opening or creating the file.
 */
#include "FileChoice.h"

#include "LinkRecorder.h"

#include <QFileDialog>

std::optional<std::string> ChooseFileToWrite(QWidget& parent, const QString& title, const std::string& stem,
                                             const std::string& extension, bool appends)
{
    const QString suffix = QString::fromStdString(extension);
    QFileDialog dialog(&parent, title, QString::fromStdString(DatedFileName(stem, WallClock::now(), extension)), "*." + suffix);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(suffix);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, appends);
    // An accepted dialog without a selection counts as cancelled, which keeps front() off an empty
    // list.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().front().toStdString();
}
