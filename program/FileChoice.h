#pragma once
// The save dialog of the windows' file commands.

#include <QString>

#include <optional>
#include <string>

class QWidget;

// The file chosen to write, or nothing when the dialog was cancelled. The dialog suggests a
// dated name (DatedFileName) and gives a name typed without an extension the command's; a file
// appended to is chosen without the question about replacing it.
std::optional<std::string> ChooseFileToWrite(QWidget& parent, const QString& title, const std::string& stem,
                                             const std::string& extension, bool appends);
