#include "PortConfiguration.h"

#include <array>
#include <cstdint>
#include <string_view>

namespace {

// One entry of a settings list: what the component is set to, and its piece of the line text.
template <typename Setting>
struct Choice {
    Setting setting;
    std::string_view text;
};

struct BaudSetting {
    TBaudRate rate;
    int customRate;  // used only with brCustom
};

// The component has no named rate for 28800, so that entry goes through the custom rate.
constexpr std::array<Choice<BaudSetting>, 7> BaudChoices{{
    {{br9600, 0}, "-9600"},
    {{br14400, 0}, "-14400"},
    {{br19200, 0}, "-19200"},
    {{brCustom, 28800}, "-28800"},
    {{br38400, 0}, "-38400"},
    {{br57600, 0}, "-57600"},
    {{br115200, 0}, "-115200"},
}};

constexpr std::array<Choice<TParityBits>, 5> ParityChoices{{
    {prNone, "-N"},
    {prOdd, "-O"},
    {prEven, "-E"},
    {prMark, "-M"},
    {prSpace, "-S"},
}};

constexpr std::array<Choice<TDataBits>, 2> DataBitsChoices{{
    {dbSeven, "-7"},
    {dbEight, "-8"},
}};

constexpr std::array<Choice<TStopBits>, 2> StopBitsChoices{{
    {sbOneStopBit, "-1"},
    {sbTwoStopBits, "-2"},
}};

template <typename Setting, std::size_t Count>
constexpr std::int32_t ChoiceCount(const std::array<Choice<Setting>, Count>&)
{
    return static_cast<std::int32_t>(Count);
}

// Applies the entry that index names and appends its text; an index outside the table does
// neither.
template <typename Setting, std::size_t Count, typename Apply>
void ApplyChoice(const std::array<Choice<Setting>, Count>& choices, std::int32_t index,
                 Apply apply, std::string& lineText)
{
    if (index < 0 || static_cast<std::size_t>(index) >= Count)
        return;
    const Choice<Setting>& choice = choices[static_cast<std::size_t>(index)];
    apply(choice.setting);
    lineText += choice.text;
}

}  // namespace

const std::array<ListedLineSetting, 4> ListedLineSettings{{
    {"Baud", &LineSettings::Baud, ChoiceCount(BaudChoices)},
    {"Parity", &LineSettings::Parity, ChoiceCount(ParityChoices)},
    {"DataBits", &LineSettings::DataBits, ChoiceCount(DataBitsChoices)},
    {"StopBits", &LineSettings::StopBits, ChoiceCount(StopBitsChoices)},
}};

std::string ConfigurePort(TComPort& port, const LineSettings& settings)
{
    port.Port = "COM" + std::to_string(settings.Port);
    std::string lineText = port.Port;

    ApplyChoice(BaudChoices, settings.Baud, [&port](const BaudSetting& baud) {
        port.BaudRate = baud.rate;
        if (baud.rate == brCustom)
            port.CustomBaudRate = baud.customRate;
    }, lineText);
    ApplyChoice(ParityChoices, settings.Parity, [&port](TParityBits bits) { port.Parity.Bits = bits; },
                lineText);
    ApplyChoice(DataBitsChoices, settings.DataBits, [&port](TDataBits bits) { port.DataBits = bits; },
                lineText);
    ApplyChoice(StopBitsChoices, settings.StopBits, [&port](TStopBits bits) { port.StopBits = bits; },
                lineText);
    return lineText;
}
