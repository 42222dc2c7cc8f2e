// The library called by a program that is not ours (ExportHost): without a display it must not
// take the host down, and its compression exports take the host's own libmy.so first.
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace {

// Runs the host with the environment less the given variables; returns its exit status, or -1
// when it did not exit normally (a crash, an abort).
int RunHost(const std::string& host, const std::string& library, const std::string& command,
            const std::vector<std::string>& dropped = {})
{
    std::vector<char*> environment;
    for (char** entry = environ; *entry; ++entry) {
        const std::string name = std::string(*entry).substr(0, std::string(*entry).find('='));
        if (std::find(dropped.begin(), dropped.end(), name) == dropped.end())
            environment.push_back(*entry);
    }
    environment.push_back(nullptr);
    std::vector<std::string> arguments{host, library, command};
    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    if (::posix_spawn(&child, host.c_str(), nullptr, nullptr, argv.data(), environment.data()) != 0)
        return -2;
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ForeignHost, WithoutADisplayTheDialogExportsDoNothingAndTheHostGoesOn)
{
    for (const char* command : {"show-form", "show-language-form"})
        EXPECT_EQ(RunHost(EXPORT_HOST_FILE, RS232_LIBRARY_FILE, command, {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}),
                  0)
            << command;
}

// The host's folder, the library's folder, the system: the first libmy.so found is the one used.
TEST(ForeignHost, CompressionLibraryComesFromTheCallersFolderFirst)
{
    const struct {
        const char* name;
        bool realBesideHost;
        bool fakeBesideHost; // loads, but has no entry points of its own
        bool realBesideLibrary;
        int status;
    } cases[] = {
        {"only beside the host", true, false, false, 0},
        {"only beside the library", false, false, true, 0},
        {"the host's copy wins", false, true, true, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TempFolder host;
        const TempFolder library;
        host.copyIn(EXPORT_HOST_FILE, "ExportHost");
        library.copyIn(RS232_LIBRARY_FILE, "libRS232.so");
        if (c.realBesideHost)
            host.copyIn(MY_LIBRARY_FILE, "libmy.so");
        if (c.fakeBesideHost)
            host.copyIn(RS232_LIBRARY_FILE, "libmy.so");
        if (c.realBesideLibrary)
            library.copyIn(MY_LIBRARY_FILE, "libmy.so");
        EXPECT_EQ(RunHost(host.file("ExportHost"), library.file("libRS232.so"), "zip"), c.status);
    }
}

} // namespace
