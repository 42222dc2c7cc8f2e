#pragma once
// Overall equipment effectiveness of a period, decided here once for every window, payload and
// report: availability = running / planned, performance = ideal cycle x parts / running,
// quality = (parts - scrap) / parts, OEE their product; utilisation = running / planned when
// the profile has a calendar or breaks, else running / the recorded length, as the state
// window shows it (none for a machine whose time was all unknown or off, as there). Ratios are
// fractions (0.873), not percent. More scrap told than parts counted is a quality of 0. A ratio
// whose divisor is zero or unknown (no ideal cycle) is none.

#include "MachineProfile.h"
#include "StateCategory.h"

#include <array>
#include <cstdint>
#include <optional>

struct OeeInputs {
    std::int64_t LengthMs = 0;   // of the period, up to now for the current one
    std::int64_t PlannedMs = 0;  // PlannedMilliseconds
    std::array<std::int64_t, StateCategoryCount> CategoryMs{};  // indexed by StateCategory
    std::int64_t NoRecordMs = 0;                                // part of Off's
    std::int64_t Parts = 0;
    std::int64_t Scrap = 0;
    std::optional<std::int64_t> IdealCycleMs;
    std::optional<std::int64_t> LastCycleMs;
    std::optional<std::int64_t> AverageCycleMs;
    bool PlannedByCalendar = false;  // the profile has breaks or a calendar
};

struct OeeFigures {
    OeeInputs Inputs;
    std::optional<double> Availability;
    std::optional<double> Performance;
    std::optional<double> Quality;
    std::optional<double> Oee;
    std::optional<double> Utilisation;
    std::int64_t RunningMs() const { return Inputs.CategoryMs[static_cast<std::size_t>(StateCategory::Running)]; }
};

OeeFigures OeeOf(const OeeInputs& inputs);
