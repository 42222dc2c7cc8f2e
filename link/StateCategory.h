#pragma once
// What kind of state a machine is in. Every rule that counts time (utilisation, the report's
// categories, MTConnect's execution) goes by the category, so it is an enum everywhere inside
// and becomes text only where it leaves the program: the profile file, the history database,
// MQTT, SHDR and exported files, all with the names below.
//
// Unknown is the category of the generic state a machine has while no profile of its own is
// loaded: the program sees replies but cannot tell what they mean, so that time counts as
// neither running nor stopped.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

enum class StateCategory : std::uint8_t { Running, Hold, Idle, Setup, Alarm, Emergency, Off, Unknown };
inline constexpr std::size_t StateCategoryCount = 8;

// The category's name as files and payloads spell it: "running", "hold", ...
std::string_view StateCategoryName(StateCategory category);
// The category of a name as spelt exactly; none for any other text.
std::optional<StateCategory> StateCategoryNamed(std::string_view name);
// The category of a name read back from a store: a name this program does not know (written by
// a newer one) reads as Unknown.
StateCategory StoredStateCategory(std::string_view name);
