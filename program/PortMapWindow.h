#pragma once
// PortMapWindow: the port map (Config/Ports.ini) as a dialog. It lists COM1 to COM16 with the
// device each stands for and whether that device is there now, marks the port in use, and
// follows devices plugged in and pulled out while it shows. The operator assigns a port one of
// the devices found, a typed path or rfc2217://host:port address, or a simulator started for it;
// "Test a mapping" opens an address with the line settings in force and closes it again. OK
// writes the map (used at the next open of the port), Cancel writes nothing and stops the
// simulators it started. A linked port keeps showing the device it has open, with the new
// mapping that waits for the next open.
//
// The work lives in the plain pieces beneath: the file in PortMapFile.h, the devices in
// SerialDeviceList.h and DeviceEvents.h, the simulator in LocalSimulator.h, the test of a
// mapping in MappingTest.h.

#include "ComPort.h"
#include "DeviceEvents.h"
#include "LanguageKeys.h"
#include "LineSettings.h"
#include "PortMapFile.h"
#include "SerialDeviceList.h"

#include <QDialog>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QListWidget;
class QSocketNotifier;
class QTableWidget;

// The port the main window uses: its number from the line settings, and the address it was
// opened on while it is linked (nothing while it is not).
struct PortMapLink {
    std::int32_t port = 1;
    std::function<std::optional<std::string>()> linkedAddress = [] { return std::nullopt; };
};

// Where the devices come from; tests put a device tree of their own here.
struct PortMapDeviceSources {
    std::function<std::vector<SerialDeviceInfo>()> list = ListSystemSerialDevices;
    // Word of changes; when it throws, the window looks at the devices twice a second instead.
    std::function<std::unique_ptr<DeviceEvents>()> watch = WatchSystemDevices;
    DeviceRoots roots;
};

class PortMapWindow : public QDialog {
    Q_OBJECT

public:
    // programFolder without a trailing separator; line: the settings a test opens with.
    PortMapWindow(std::string programFolder, std::int32_t languageIndex, LineSettings line, PortMapLink link,
                  PortMapDeviceSources devices = {}, QWidget* parent = nullptr);
    ~PortMapWindow() override;

    // The device layer a test of a mapping opens (the address comes as the port name).
    TComPort::DeviceOpener OpenDevice;
    // The simulator to start: the cnc-sim beside the program unless set otherwise.
    std::string SimulatorProgram;

    // The map as edited so far (index 0 is COM1).
    const PortAddresses& Addresses() const { return Map; }
    const std::vector<SerialDeviceInfo>& Devices() const { return Found; }
    void SelectPort(int number);
    int SelectedPort() const;
    // What the window last said (a refusal, a test's outcome), as shown under the buttons.
    QString Message() const;

    // The address field's text into the selected port; a refused address leaves the map as it
    // was and says why.
    void AssignAddress();
    // Starts a simulator and assigns its address to the selected port.
    void StartSimulator();
    // Opens the address field's text with the line settings and reports what happened; never
    // while that address belongs to the linked port.
    void TestMapping();
    // Lists the devices anew and shows each port's state.
    void Refresh();

    // OK: writes the map; when it cannot be saved, says so and stays open.
    void accept() override;
    // Closing any other way than OK also stops the simulators this window started.
    void done(int result) override;

private:
    void BuildControls();
    void SetCaptionsWithAccessKeys();
    void WatchDevices();
    void ShowPort(int number);
    QString StateText(int number) const;
    // The device the link has open on port number; nothing when that port is not linked.
    std::optional<std::string> LinkedDevice(int number) const;
    // The port is linked on another device than its map now names.
    bool WaitsForNextOpen(int number) const;
    QString Text(LanguageKeys::PortMapText which) const;
    void Say(const QString& message);
    // Says why an address cannot work, if it cannot.
    bool RefusedAddress(const std::string& address);
    bool LinkedAddress(const std::string& address) const;

    const std::string ProgramFolder;
    const LineSettings Line;
    const PortMapLink Link;
    const PortMapDeviceSources Sources;
    std::vector<std::string> Texts;
    PortAddresses Map;
    std::vector<SerialDeviceInfo> Found;
    std::vector<std::string> StartedSimulators;
    std::unique_ptr<DeviceEvents> Events;
    QSocketNotifier* EventsNotifier = nullptr;  // goes before Events closes its descriptor

    QTableWidget* PortTable = nullptr;
    QListWidget* DeviceList = nullptr;
    QLineEdit* AddressEdit = nullptr;
    QLabel* MessageLine = nullptr;
};
