// The machine profile over arbitrary file text, and its value parsers over arbitrary values.
// Besides the sanitizers' reports it checks what the profile promises: a file with problems
// gives the generic profile; a good one has a state for every word; every value read writes back
// as text that reads the same; the profile written to a file, fresh or over the one it came
// from, reads back as it was; and the file reader reads just what the text reader reads.
#include "FuzzCheck.h"

#include "MachineProfile.h"
#include "MachineProfileFile.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace {

// What parse makes of text, or nothing when it refuses it as a bad value.
template <class Parse>
auto Parsed(Parse parse, std::string_view text) -> std::optional<decltype(parse(text))>
{
    try {
        return parse(text);
    } catch (const EProfileValue&) {
        return std::nullopt;
    }
}

void CheckValueRoundTrips(std::string_view text)
{
    if (const auto condition = Parsed(ParseCondition, text))
        Check(ParseCondition(ConditionText(*condition)) == *condition, "a condition does not read back as written");
    if (const auto state = Parsed(ParseStateValue, text))
        Check(ParseStateValue(StateValue(*state)) == *state, "a state does not read back as written");
    const auto shiftOf = [](std::string_view value) { return ParseShiftValue(7, value); };
    if (const auto shift = Parsed(shiftOf, text))
        Check(shiftOf(ShiftValue(*shift)) == *shift, "a shift does not read back as written");
    if (const auto number = ProfileKeyNumber(text))
        Check(ProfileKeyNumber(std::to_string(*number)) == number, "a key number does not read back as written");
}

// A state and a shift the editor could hold, made of the input: each either writes as text that
// reads back the same or is refused with a message.
void CheckMadeValues(FuzzedDataProvider& input)
{
    MachineStateDefinition state;
    state.Condition.SetMask = input.ConsumeIntegral<std::uint32_t>();
    state.Condition.ClearMask = input.ConsumeIntegral<std::uint32_t>() & ~state.Condition.SetMask;
    state.Category = static_cast<StateCategory>(input.ConsumeIntegralInRange<int>(0, static_cast<int>(StateCategory::Off)));
    state.Colour = input.ConsumeIntegralInRange<std::uint32_t>(0, 0xFFFFFF);
    state.Name = input.ConsumeRandomLengthString(64);
    if (const auto written = Parsed([&](std::string_view) { return StateValue(state); }, {}))
        Check(ParseStateValue(*written) == state, "a state made by the editor does not read back as written");
    const ShiftTimes shift{3, input.ConsumeIntegralInRange(0, 24 * 60 - 1), input.ConsumeIntegralInRange(0, 24 * 60 - 1)};
    Check(ParseShiftValue(3, ShiftValue(shift)) == shift, "a shift made by the editor does not read back as written");
}

MachineProfileReading WrittenAndRead(const std::string& path, const MachineProfile& profile)
{
    WriteMachineProfile(path, profile);
    return ReadMachineProfile(path);
}

// The profile as the file holds it, written to a fresh file and over the file it came from, and
// the generic profile written over that file: each reads back as written, without problems.
void CheckWrittenBack(std::string_view text, const MachineProfile& profile)
{
    const std::string fresh = ScratchFile("Fresh.ini");
    std::filesystem::remove(fresh);
    Check(WrittenAndRead(fresh, profile).Profile == profile, "the profile written to a fresh file reads back otherwise");
    const std::string edited = ScratchFile("Machine.ini");
    WriteWholeFile(edited, text);
    const MachineProfileReading over = WrittenAndRead(edited, profile);
    Check(over.Problems.empty() && over.Profile == profile, "the profile written over its own file reads back otherwise");
    const MachineProfileReading generic = WrittenAndRead(edited, GenericMachineProfile());
    Check(generic.Problems.empty() && generic.Profile == GenericMachineProfile(),
          "the generic profile written over a good file reads back otherwise" +
              (generic.Problems.empty() ? std::string() : ": " + generic.Problems.front()));
}

void CheckProfile(std::string_view text)
{
    const std::string path = ScratchFile("Read.ini");
    WriteWholeFile(path, text);
    const MachineProfileReading reading = ReadMachineProfileText(text, path);
    const MachineProfileReading fromFile = ReadMachineProfile(path);
    Check(fromFile.Profile == reading.Profile && fromFile.Problems == reading.Problems, "the file reads otherwise than its text");
    // Names that are not UTF-8 are problems that leave the rest of the profile loaded.
    if (!reading.Loaded) {
        Check(reading.Profile == GenericMachineProfile(), "a file with problems gives a profile other than the generic one");
        return;
    }
    const MachineProfile& profile = reading.Profile;
    Check(CoversEveryWord(profile.States), "a good file leaves a word without a state");
    for (const MachineStateDefinition& state : profile.States)
        Check(ParseStateValue(StateValue(state)) == state, "a state of the file does not read back as written");
    for (const ShiftTimes& shift : profile.Shifts)
        Check(ParseShiftValue(shift.Number, ShiftValue(shift)) == shift, "a shift of the file does not read back as written");
    // The editor writes over a file only when it read without problems; a line left out of a
    // loaded profile is such a problem.
    if (reading.Problems.empty())
        CheckWrittenBack(text, profile);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    CheckValueRoundTrips(text);
    FuzzedDataProvider input(data, size);
    CheckMadeValues(input);
    CheckProfile(text);
    return 0;
}
