// screenshots <output folder>: the main window, the port map window, the stop reasons' prompt and
// the state window's stops and OEE, and, loading RS232 from the program folder as the program
// does, each dialog, in each of the three languages, saved as PNGs titled with the
// window title drawn above (a headless screen has no title bars).

#include "DynamicLibrary.h"
#include "FileSystem.h"
#include "FormTime.h"
#include "PortMapWindow.h"
#include "RS232.h"
#include "SerialDevice.h"
#include "StopReasonShots.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QPainter>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <type_traits>

namespace {

constexpr int TitleHeight = 22;

// The window's picture under a strip that shows its title.
QImage Picture(QWidget& dialog)
{
    const QPixmap client = dialog.grab();
    QImage image(client.width(), client.height() + TitleHeight, QImage::Format_RGB32);
    image.fill(QColor(0x1f, 0x3c, 0x78));
    QPainter painter(&image);
    painter.setPen(Qt::white);
    painter.setFont(dialog.font());
    painter.drawText(QRect(6, 0, client.width() - 6, TitleHeight), Qt::AlignVCenter | Qt::AlignLeft,
                     dialog.windowTitle());
    painter.drawPixmap(0, TitleHeight, client);
    return image;
}

// Runs show (which opens a modal dialog and blocks); saves the dialog once it shows, then closes it.
bool Shoot(const QString& file, const std::function<void()>& show)
{
    bool saved = false;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        poll.stop();
        saved = Picture(*dialog).save(file);
        dialog->done(QDialog::Rejected);
    });
    poll.start();
    show();
    std::fprintf(saved ? stdout : stderr, "%s %s\n", saved ? "saved" : "could not save", qPrintable(file));
    return saved;
}

// A program folder of its own for one picture: the shipped language files and a settings file
// that names the language.
bool PrepareProgramFolder(const QTemporaryDir& folder, const std::string& shippedFolder, std::int32_t languageIndex)
{
    QDir().mkpath(folder.filePath("Config"));
    QDir().mkpath(folder.filePath("Language"));
    for (const QString& name : QDir(QString::fromStdString(shippedFolder + "Language")).entryList(QDir::Files))
        QFile::copy(QString::fromStdString(shippedFolder + "Language/") + name, folder.filePath("Language/" + name));
    QFile settings(folder.filePath("Config/Environment.ini"));
    if (!settings.open(QIODevice::WriteOnly))
        return false;
    settings.write(QByteArray("[Main]\nlanguage_index=") + QByteArray::number(languageIndex) + "\n");
    return true;
}

bool Save(QWidget& window, const QString& file)
{
    const bool saved = Picture(window).save(file);
    std::fprintf(saved ? stdout : stderr, "%s %s\n", saved ? "saved" : "could not save", qPrintable(file));
    return saved;
}

// The main window as it first shows with the given language.
bool ShootMainWindow(const QString& file, const std::string& shippedFolder, std::int32_t languageIndex)
{
    QTemporaryDir folder;
    if (!PrepareProgramFolder(folder, shippedFolder, languageIndex))
        return false;
    TFormTime window(folder.path().toStdString(), [](const std::string&) { return nullptr; });
    window.show();
    return Save(window, file);
}

// The reason prompt beside the main window, and the state window's stops and OEE.
bool ShootStopReasonsBesideMain(const QString& outputFolder, const std::string& shippedFolder, std::int32_t languageIndex, const QString& suffix)
{
    QTemporaryDir folder;
    if (!PrepareProgramFolder(folder, shippedFolder, languageIndex))
        return false;
    TFormTime window(folder.path().toStdString(), [](const std::string&) { return nullptr; });
    return ShootStopReasons(window, outputFolder, shippedFolder, SAMPLES_FOLDER "Machine.ini", languageIndex, suffix);
}

// The port map window with this machine's devices and a few typical mappings, COM2 in use.
bool ShootPortMap(const QString& file, const std::string& shippedFolder, std::int32_t languageIndex)
{
    QTemporaryDir folder;
    if (!PrepareProgramFolder(folder, shippedFolder, languageIndex))
        return false;
    QFile ports(folder.filePath("Config/Ports.ini"));
    if (!ports.open(QIODevice::WriteOnly))
        return false;
    ports.write("[Ports]\nCOM2=/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0\n"
                "COM3=/dev/ttyACM0\nCOM4=rfc2217://127.0.0.1:4001\n");
    ports.close();
    LineSettings line;
    line.Port = 2;
    PortMapWindow window(folder.path().toStdString(), languageIndex, line, PortMapLink{2});
    window.show();
    window.SelectPort(3);
    return Save(window, file);
}

template <class FunctionPointer, class... Args>
bool Call(const std::string& programFolder, const char* name, Args... args)
{
    const auto library = DynamicLibrary::Load("RS232.dll", programFolder);
    const auto function = library ? library->Find<std::remove_pointer_t<FunctionPointer>>(name) : nullptr;
    if (!function)
        return false;
    function(args...);
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    const QString outputFolder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("screenshots");
    QDir().mkpath(outputFolder);
    const std::string programFolder = ProgramFolder() + "/";
    const char* const languages[] = {"Chinese", "English", "ChineseF"};

    bool allSaved = true;
    for (std::int32_t index = 0; index < 3; ++index) {
        const QString suffix = QString::fromLatin1(languages[index]) + QStringLiteral(".png");
        allSaved &= ShootMainWindow(outputFolder + QStringLiteral("/FormTime_") + suffix, programFolder, index);
        allSaved &= ShootPortMap(outputFolder + QStringLiteral("/PortMap_") + suffix, programFolder, index);
        allSaved &= ShootStopReasonsBesideMain(outputFolder, programFolder, index, suffix);
        std::int32_t settings[6] = {1, 4, 4, 0, 1, 3000};
        allSaved &= Shoot(outputFolder + QStringLiteral("/FormCom_") + suffix, [&] {
            Call<Show_Form_Function>(programFolder, "Show_Form", &settings[0], &settings[1], &settings[2], &settings[3],
                                     &settings[4], &settings[5], programFolder.c_str(), index);
        });
        std::int32_t languageIndex = index;
        allSaved &= Shoot(outputFolder + QStringLiteral("/FormLanguage_") + suffix, [&] {
            Call<Show_Language_Form_Function>(programFolder, "Show_Language_Form", programFolder.c_str(), &languageIndex);
        });
    }
    return allSaved ? 0 : 1;
}
