/*
 * Settles the machine's name, its profile and a notice together, falling back in steps when the
 * file has problems: first the profile last recorded for that machine, then the generic one. The
 * notice is empty when the file loaded or is merely absent.
 */
#include "ProfileChoice.h"

#include "StateHistory.h"
#include "ValueText.h"

#include <stdexcept>

namespace {

// A history that cannot be read knows nothing: the choice goes on without it.
template <class Read>
auto FromHistory(Read read) -> decltype(read())
{
    // Only runtime errors count as an unreadable history; other exceptions pass through.
    try {
        return read();
    } catch (const std::runtime_error&) {
        return std::nullopt;
    }
}

std::string NameOf(const MachineProfile& profile, const std::string& computerName)
{
    return profile.Name.empty() ? computerName : profile.Name;
}

} // namespace

ProfileInForce ChooseProfile(const MachineProfileReading& reading, const std::string& profilePath,
                             const std::string& historyPath, const std::string& computerName)
{
    // A missing file is no mistake: the machine has no profile of its own yet.
    if (reading.Loaded || reading.Problems.empty())
        return {NameOf(reading.Profile, computerName), reading.Profile, ""};
    std::string machine = reading.NameInFile.value_or("");
    // The name must be settled first, since the recorded profile is looked up by it. The file's
    // own name wins, then the last recorded machine, then the computer's.
    if (machine.empty())
        machine = FromHistory([&] { return LastRecordedMachine(historyPath); }).value_or(computerName);
    const std::string notLoaded = "THE MACHINE PROFILE " + profilePath + " DID NOT LOAD; " + machine + " is recorded ";
    if (const auto last = FromHistory([&] { return LastRecordedProfile(historyPath, machine); })) {
        // The recorded text is parsed anew and may fail too, which leads on to the generic
        // profile.
        MachineProfileReading kept = ReadMachineProfileText(last->Text, historyPath + " (the profile last loaded)");
        if (kept.Loaded)
            return {machine, std::move(kept.Profile),
                    notLoaded + "with the profile that last loaded, of " + LocalTime(FromUtcMs(last->SinceMs)).substr(0, 16) +
                        ", until the file is mended."};
    }
    return {machine, GenericMachineProfile(),
            notLoaded + "with the generic profile, whose time counts as unknown, until the file is mended."};
}
