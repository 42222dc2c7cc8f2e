#include "LinkHealth.h"

LinkHealth LinkHealthOf(const LinkHealthFacts& facts)
{
    if (!facts.Recording)
        return {LinkHealthKind::NotLinked, 0, NoLinkCause::None, ""};
    if (facts.Current == NoReplyState)
        return {LinkHealthKind::NoReply, facts.SecondsSinceReply, NoLinkCause::None, ""};
    if (facts.Current != NoLinkState)
        return {};
    // An open port with DSR off is the controller's side: that says more than an older failure.
    if (facts.Line && facts.Line->PortOpen && !facts.Line->Dsr)
        return {LinkHealthKind::NoLink, 0, NoLinkCause::DsrOff, ""};
    if (!facts.LastError.empty())
        return {LinkHealthKind::NoLink, 0, NoLinkCause::LastError, facts.LastError};
    return {LinkHealthKind::NoLink, 0, NoLinkCause::None, ""};
}
