/*
 * Translates categories to names and back through a single table, so both directions agree on the
 * spelling.
 */
#include "StateCategory.h"

#include "EnumTable.h"

#include <algorithm>
#include <array>

namespace {

struct CategoryRow {
    StateCategory Index;
    std::string_view Name;
};

// A new category needs a row here as well as a higher StateCategoryCount: a row left out would be
// zero-filled and carry the index of Running.
constexpr std::array<CategoryRow, StateCategoryCount> Categories{{
    {StateCategory::Running, "running"},
    {StateCategory::Hold, "hold"},
    {StateCategory::Idle, "idle"},
    {StateCategory::Setup, "setup"},
    {StateCategory::Alarm, "alarm"},
    {StateCategory::Emergency, "emergency"},
    {StateCategory::Off, "off"},
    {StateCategory::Unknown, "unknown"},
}};
static_assert(InEnumOrder(Categories));

} // namespace

std::string_view StateCategoryName(StateCategory category)
{
    return RowOf(Categories, category).Name;
}

std::optional<StateCategory> StateCategoryNamed(std::string_view name)
{
    // Compares whole names with case, so "Running" finds no row.
    const auto row = std::ranges::find(Categories, name, &CategoryRow::Name);
    if (row == Categories.end())
        return std::nullopt;
    return row->Index;
}

StateCategory StoredStateCategory(std::string_view name)
{
    return StateCategoryNamed(name).value_or(StateCategory::Unknown);
}
