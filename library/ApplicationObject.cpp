#include "ApplicationObject.h"

#include "EnvironmentValue.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace {

// Window systems by the name Qt's platform plugins go by, and the variable that says one is
// there; nullptr where the plugin needs none.
struct PlatformNeed {
    std::string_view Plugin;
    const char* Variable;
};
constexpr std::array<PlatformNeed, 6> PlatformNeeds{{
    {"offscreen", nullptr},
    {"minimal", nullptr},
    {"vnc", nullptr},
    {"xcb", "DISPLAY"},
    {"wayland", "WAYLAND_DISPLAY"},
    {"wayland-egl", "WAYLAND_DISPLAY"},
}};

bool PluginCanStart(std::string_view plugin)
{
    plugin = plugin.substr(0, plugin.find(':')); // the plugin's own options
    for (const PlatformNeed& need : PlatformNeeds)
        if (need.Plugin == plugin)
            return need.Variable == nullptr || !EnvironmentValue(need.Variable).empty();
    return false;
}

} // namespace

bool WindowSystemReachable()
{
    const std::string chosen = EnvironmentValue("QT_QPA_PLATFORM");
    if (chosen.empty())
        return !EnvironmentValue("DISPLAY").empty() || !EnvironmentValue("WAYLAND_DISPLAY").empty();
    // "wayland;xcb": the first plugin that starts is taken.
    for (std::size_t start = 0; start <= chosen.size();) {
        const std::size_t end = std::min(chosen.find(';', start), chosen.size());
        if (PluginCanStart(chosen.substr(start, end - start)))
            return true;
        start = end + 1;
    }
    return false;
}

LibraryApplication::LibraryApplication()
{
    if (!QCoreApplication::instance() && WindowSystemReachable())
        own_ = std::make_unique<QApplication>(argc_, argv_);
}

LibraryApplication::~LibraryApplication() = default;

bool LibraryApplication::CanShowDialogs() const
{
    return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}
