#include "Oee.h"

#include <algorithm>

namespace {

std::optional<double> Ratio(double part, std::int64_t whole)
{
    if (whole <= 0)
        return std::nullopt;
    return part / static_cast<double>(whole);
}

std::int64_t MsOf(const OeeInputs& inputs, StateCategory category)
{
    return inputs.CategoryMs[static_cast<std::size_t>(category)];
}

// As the state window decides it: a machine whose time was all unknown or off has no profile
// of its own, and no utilisation to show.
bool Profiled(const OeeInputs& inputs)
{
    for (std::size_t category = 0; category < StateCategoryCount; ++category) {
        const auto which = static_cast<StateCategory>(category);
        if (which != StateCategory::Unknown && which != StateCategory::Off && inputs.CategoryMs[category] > 0)
            return true;
    }
    return MsOf(inputs, StateCategory::Unknown) == 0;
}

} // namespace

OeeFigures OeeOf(const OeeInputs& inputs)
{
    OeeFigures figures;
    figures.Inputs = inputs;
    const auto running = static_cast<double>(figures.RunningMs());
    figures.Availability = Ratio(running, inputs.PlannedMs);
    if (inputs.IdealCycleMs)
        figures.Performance = Ratio(static_cast<double>(*inputs.IdealCycleMs * inputs.Parts), figures.RunningMs());
    // More scrap told than parts counted is no negative quality: none of them was good.
    figures.Quality = Ratio(static_cast<double>(std::max<std::int64_t>(inputs.Parts - inputs.Scrap, 0)), inputs.Parts);
    if (figures.Availability && figures.Performance && figures.Quality)
        figures.Oee = *figures.Availability * *figures.Performance * *figures.Quality;
    if (Profiled(inputs))
        figures.Utilisation = Ratio(running, inputs.PlannedByCalendar ? inputs.PlannedMs : inputs.LengthMs);
    return figures;
}
