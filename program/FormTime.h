#pragma once
// TFormTime: the main window. It owns the serial port, the poll timer, the line settings and
// the reply ring, and wires the commands to them; the work itself lives in the plain C++ pieces
// beside it (settings file, port configuration, program frames, reply ring).

#include "CloseRequests.h"
#include "ComPort.h"
#include "LineSettings.h"
#include "ReplyRing.h"

#include <QMainWindow>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QAction;
class QLabel;
class QTimer;
namespace Ui {
class FormTime;
}

// The CTS-on and DSR-on flags; written only by the port's two line-state handlers.
struct LineStatus {
    bool CTS = false;
    bool DSR = false;
};

class TFormTime : public QMainWindow {
    Q_OBJECT

public:
    // programFolder: the folder that holds the program, without a trailing separator; settings
    // and language files are found there. openDevice: the device layer behind ComPort.
    TFormTime(std::string programFolder, TComPort::DeviceOpener openDevice, QWidget* parent = nullptr);
    ~TFormTime() override;

    TComPort ComPort;
    QTimer* Timer1;

    const LineSettings& CurrentLineSettings() const { return Line; }
    std::int32_t CurrentLanguageIndex() const { return LanguageIndex; }
    const LineStatus& CurrentLineStatus() const { return Status; }
    const ReplyRing& Replies() const { return Ring; }

    // The pause between MDI blocks; tests replace it to watch the waits.
    std::function<void(std::chrono::milliseconds)> MdiWait;

    // Commands and event handlers.
    void FormCreate();
    void FormClose();
    void ActionExitExecute();
    void ActionSetupExecute();
    void ActionLanguageExecute();
    void ButtonLinkClick();
    void Timer1Timer();
    void ComPortCTSChange(bool OnOff);
    void ComPortDSRChange(bool OnOff);

    // Operations.
    void ReadEnvironment();
    void WriteEnvironment();
    void ApplyLanguage(std::int32_t languageIndex);
    void ApplyLineSettings();
    void OpenComPort();
    void CloseComPort();
    void SendClearProgram();
    void SendRequestProgram(std::string request);
    void SendMdiBlock(std::string block);
    // Sends each block in turn and waits the MDI interval after every one, the last included.
    void SendMdiBlocks(const std::vector<std::string>& blocks);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildStatusPanels();
    void BindCommands();
    void RefreshMenuItems();
    std::string ProgramFolderWithSeparator() const;
    template <class Function, class... Arguments>
    void CallLibraryExport(const char* exportName, Arguments... arguments);

    std::unique_ptr<Ui::FormTime> ui;
    std::vector<QLabel*> Panels;
    const std::string ProgramFolder;
    LineSettings Line;
    std::int32_t LanguageIndex = 1;
    LineStatus Status;
    ReplyRing Ring;
    CloseRequests Requests{*this};
};
