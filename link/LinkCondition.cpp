/*
 * Gives each link condition its fixed word by indexing a compile-time table with the enum's value.
 */
#include "LinkCondition.h"

#include "EnumTable.h"

#include <array>

namespace {

struct ConditionRow {
    LinkCondition Index;
    std::string_view Text;
};

constexpr std::array<ConditionRow, LinkConditionCount> Conditions{{
    {LinkCondition::PortClosed, "port-closed"},
    {LinkCondition::Waiting, "waiting"},
    {LinkCondition::Polling, "polling"},
    {LinkCondition::Stale, "stale"},
    {LinkCondition::Lost, "lost"},
    {LinkCondition::Refused, "refused"},
    {LinkCondition::Closed, "closed"},
}};
// A left-out row leaves the last one zero-filled: Index 0 at position 6 stops the build.
static_assert(InEnumOrder(Conditions));

} // namespace

std::string_view LinkConditionText(LinkCondition condition)
{
    // Unchecked index: condition must be a declared enumerator.
    return RowOf(Conditions, condition).Text;
}
