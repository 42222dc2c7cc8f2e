/*
 * Checks LinkHealthOf against a table of facts and the verdict expected for each. The rows also
 * fix which fact wins: an open port with DSR off is the cause even when an older failure is
 * stored, and the stored text comes through only when the port is closed or its line is not known.
 */
#include "LinkHealth.h"

#include <gtest/gtest.h>

namespace {

constexpr MachineStateId Running = 0;
// The first flag says whether the port is open, the second whether DSR is on.
const LinkLineFacts OpenDsrOff{true, false};
const LinkLineFacts OpenDsrOn{true, true};
const LinkLineFacts Closed{false, false};

TEST(LinkHealth, TellsWhatIsWrongAndWhy)
{
    // A number given with a healthy state is dropped, 1 becoming 0, while NoReply passes its 42
    // on.
    const struct {
        const char* name;
        LinkHealthFacts facts;
        LinkHealth expected;
    } cases[] = {
        {"before the first Link", {false, NoLinkState, std::nullopt, 0, ""}, {LinkHealthKind::NotLinked, 0, NoLinkCause::None, ""}},
        {"a state of the machine", {true, Running, OpenDsrOn, 1, "old failure"}, {LinkHealthKind::Healthy, 0, NoLinkCause::None, ""}},
        {"replies stopped", {true, NoReplyState, OpenDsrOn, 42, ""}, {LinkHealthKind::NoReply, 42, NoLinkCause::None, ""}},
        {"DSR off on an open port", {true, NoLinkState, OpenDsrOff, 0, "old failure"}, {LinkHealthKind::NoLink, 0, NoLinkCause::DsrOff, ""}},
        {"port closed after a failure", {true, NoLinkState, Closed, 0, "Unable to open com port"},
         {LinkHealthKind::NoLink, 0, NoLinkCause::LastError, "Unable to open com port"}},
        {"line not known, a failure", {true, NoLinkState, std::nullopt, 0, "lost"}, {LinkHealthKind::NoLink, 0, NoLinkCause::LastError, "lost"}},
        {"port closed, nothing reported", {true, NoLinkState, Closed, 0, ""}, {LinkHealthKind::NoLink, 0, NoLinkCause::None, ""}},
    };
    for (const auto& test : cases)
        EXPECT_EQ(LinkHealthOf(test.facts), test.expected) << test.name;
}

}  // namespace
