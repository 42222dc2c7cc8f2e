/*
 * Checks how ConfigurePort turns the indices of LineSettings into the settings of a TComPort and
 * into a line text. An index outside its table leaves the port's setting as it was and drops that
 * piece from the text. The second test holds the public list of settings to the same tables, so
 * that whoever checks an index by Choices agrees with ConfigurePort.
 */
#include "PortConfiguration.h"

#include "SerialDevice.h"

#include <gtest/gtest.h>

namespace {

struct ExpectedPort {
    std::string port;
    TBaudRate baudRate;
    int customBaudRate;
    TParityBits parity;
    TDataBits dataBits;
    TStopBits stopBits;
};

TEST(PortConfigurationTest, SettingsReachTheComponentAndTheLineText)
{
    // Every case starts from a port that last got these settings, so a setting left alone
    // shows as the value last applied: 115200 baud, odd parity, eight data bits, one stop bit.
    const LineSettings previous{3, 6, 1, 1, 0, 3000};
    const LineSettings defaults;
    // Changes one field of the defaults through a pointer to member, so a case differs from the
    // first in that setting alone.
    const auto with = [&defaults](std::int32_t LineSettings::*field, std::int32_t value) {
        LineSettings settings = defaults;
        settings.*field = value;
        return settings;
    };
    // Baud index 7 shows both effects: the text loses its rate and the port keeps 115200 from the
    // previous settings. The port number has no table, so -4 gives COM-4, where the dash is the
    // minus sign.
    const struct {
        const char* name;
        LineSettings settings;
        std::string text;
        ExpectedPort port;
    } cases[] = {
        {"defaults", defaults, "COM1-38400-E-7-2", {"COM1", br38400, 0, prEven, dbSeven, sbTwoStopBits}},
        {"other entries", {2, 1, 0, 1, 0, 600}, "COM2-14400-N-8-1",
         {"COM2", br14400, 0, prNone, dbEight, sbOneStopBit}},
        {"28800 through the custom rate", with(&LineSettings::Baud, 3), "COM1-28800-E-7-2",
         {"COM1", brCustom, 28800, prEven, dbSeven, sbTwoStopBits}},
        {"baud index past the table", with(&LineSettings::Baud, 7), "COM1-E-7-2",
         {"COM1", br115200, 0, prEven, dbSeven, sbTwoStopBits}},
        {"negative baud index", with(&LineSettings::Baud, -1), "COM1-E-7-2",
         {"COM1", br115200, 0, prEven, dbSeven, sbTwoStopBits}},
        {"space parity", with(&LineSettings::Parity, 4), "COM1-38400-S-7-2",
         {"COM1", br38400, 0, prSpace, dbSeven, sbTwoStopBits}},
        {"parity index past the table", with(&LineSettings::Parity, 5), "COM1-38400-7-2",
         {"COM1", br38400, 0, prOdd, dbSeven, sbTwoStopBits}},
        {"data-bits index 2", with(&LineSettings::DataBits, 2), "COM1-38400-E-2",
         {"COM1", br38400, 0, prEven, dbEight, sbTwoStopBits}},
        {"stop-bits index 2", with(&LineSettings::StopBits, 2), "COM1-38400-E-7",
         {"COM1", br38400, 0, prEven, dbSeven, sbOneStopBit}},
        {"port 12", with(&LineSettings::Port, 12), "COM12-38400-E-7-2",
         {"COM12", br38400, 0, prEven, dbSeven, sbTwoStopBits}},
        {"port number unchecked", with(&LineSettings::Port, -4), "COM-4-38400-E-7-2",
         {"COM-4", br38400, 0, prEven, dbSeven, sbTwoStopBits}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new port for each case, so the custom rate of 28800 cannot carry over to the next. The
        // opener yields no device, and none is needed, as configuring does not connect.
        TComPort port([](const std::string&) { return std::unique_ptr<SerialDevice>(); },
                      [](std::function<void()>) {});
        ConfigurePort(port, previous);
        EXPECT_EQ(ConfigurePort(port, c.settings), c.text);
        EXPECT_EQ(port.Port, c.port.port);
        EXPECT_EQ(port.BaudRate, c.port.baudRate);
        EXPECT_EQ(port.CustomBaudRate, c.port.customBaudRate);
        EXPECT_EQ(port.Parity.Bits, c.port.parity);
        EXPECT_EQ(port.DataBits, c.port.dataBits);
        EXPECT_EQ(port.StopBits, c.port.stopBits);
        EXPECT_FALSE(port.Connected());
    }
}

// What others read of the lists (the service's configuration checks its indices by them) is
// what ConfigurePort chooses from: every index below Choices adds its piece to the line text.
TEST(PortConfigurationTest, TheListedSettingsCountTheChoicesConfigurePortHas)
{
    TComPort port([](const std::string&) { return std::unique_ptr<SerialDevice>(); }, [](std::function<void()>) {});
    // With the four indices at -1 the text is down to the port name, the shortest it can be for
    // port 1.
    const std::size_t allLeftOut = ConfigurePort(port, {1, -1, -1, -1, -1, 3000}).size();
    for (const ListedLineSetting& setting : ListedLineSettings) {
        SCOPED_TRACE(std::string(setting.Name));
        // The other indices stay at -1, so a longer text can come from this setting alone.
        LineSettings settings{1, -1, -1, -1, -1, 3000};
        for (std::int32_t index = 0; index < setting.Choices; ++index) {
            settings.*setting.Index = index;
            EXPECT_GT(ConfigurePort(port, settings).size(), allLeftOut) << index;
        }
        // Catches a count that is too small, as the loop catches one too large. Baud has indices 0
        // to 6: with Choices at 6 this line would still add 115200, and with 8 the loop would find
        // nothing added for 7.
        settings.*setting.Index = setting.Choices;
        EXPECT_EQ(ConfigurePort(port, settings).size(), allLeftOut);
    }
}

}  // namespace
