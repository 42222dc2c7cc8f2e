/*
 * Checks the trial opening of a mapped address against a serial line held in memory.
 * TestMappedAddress gets the line's opener, opens the address, takes CTS and DSR and closes again;
 * a failure comes back in the result, not as an exception.
 */
#include "MappingTest.h"

#include "MemorySerialDevice.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

using Action = MemoryLine::Action;

TEST(MappingTest, OpensTheAddressWithTheLineSettingsReportsTheLinesAtOpenAndClosesIt)
{
    const struct {
        bool cts;
        bool dsr;
    } cases[] = {{false, false}, {true, false}, {false, true}, {true, true}};
    LineSettings settings;
    // Index 0 is 9600 baud, which the settings seen by the line must show below.
    settings.Baud = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "CTS " << c.cts << ", DSR " << c.dsr);
        // A new line for each case, so its actions hold one open and one close.
        const auto line = MemoryLine::Create();
        line->setCTS(c.cts);
        line->setDSR(c.dsr);
        const MappingTestResult result = TestMappedAddress(line->opener(), settings, "/dev/ttyUSB3");
        EXPECT_TRUE(result.opened);
        EXPECT_EQ(result.cts, c.cts);
        EXPECT_EQ(result.dsr, c.dsr) << "the off reports of the close do not count";
        EXPECT_EQ(result.message, "");
        EXPECT_EQ(line->actions(), (std::vector<Action>{{Action::Open, ""}, {Action::Close, ""}}));
        EXPECT_EQ(line->lastSettings().Port, "/dev/ttyUSB3");
        EXPECT_EQ(line->lastSettings().BaudRate, br9600);
    }
}

TEST(MappingTest, AFailedOpenIsAResultWithTheComponentsMessageAndTheDevicesWords)
{
    const auto line = MemoryLine::Create();
    // Both inputs are on, so the false values expected below cannot come from the line's levels.
    line->setCTS(true);
    line->setDSR(true);
    line->failOpenWith(ENOENT);
    const MappingTestResult result = TestMappedAddress(line->opener(), LineSettings{}, "/dev/ttyUSB3");
    EXPECT_FALSE(result.opened);
    EXPECT_FALSE(result.cts);
    EXPECT_FALSE(result.dsr);
    EXPECT_EQ(result.message, "Unable to open com port (win error code: 2)");
    EXPECT_EQ(result.detail, "open: failed");
    EXPECT_FALSE(line->isOpen());
}

}  // namespace
