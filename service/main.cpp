// cnc-timer-link: links to many controllers at once, without windows, and publishes their
// states to an MQTT broker (LinkService.h; its threads: EventLoop.h). Logs go to standard
// error, one line per event, for the journal; stamped with their time when it is not the
// journal (LogStamp.h).

#include "BoardUsers.h"
#include "DescriptorBudget.h"
#include "LinkService.h"
#include "LogStamp.h"
#include "MachineStateTracker.h"
#include "ServiceConfig.h"
#include "ValueText.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <iostream>
#include <termios.h>
#include <unistd.h>
#include <string>
#include <vector>

namespace {

// Set once, before main runs, so each call of Log only tests a flag.
const bool StampLogLines = !StandardErrorIsTheJournal();

void Log(const std::string& line)
{
    using namespace std::chrono;
    if (!StampLogLines) {
        std::fprintf(stderr, "%s\n", line.c_str());
        return;
    }
    const std::int64_t now = UtcMs(CoarseWallNow());
    std::fprintf(stderr, "%s\n", StampedLine(now, line).c_str());
}

// The password of --add-board-user: one line of standard input, not echoed at a terminal.
std::string ReadPassword()
{
    termios saved{};
    // The terminal branch needs tcgetattr to succeed as well, because saved is what the end of the
    // function puts back. With piped input there is no prompt and no terminal setting is touched.
    const bool terminal = ::isatty(STDIN_FILENO) && ::tcgetattr(STDIN_FILENO, &saved) == 0;
    if (terminal) {
        std::fputs("Password: ", stderr);
        termios quiet = saved;
        // Only the copy loses its echo flag; saved keeps the settings as they were found.
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    std::string password;
    // At end of input without a line the password stays empty and is passed on that way.
    std::getline(std::cin, password);
    if (terminal) {
        ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        std::fputs("\n", stderr);
    }
    // getline removes only the line feed, so input "abc\r\n" arrives as "abc\r" and becomes "abc"
    // here.
    if (password.ends_with('\r'))
        password.pop_back();
    return password;
}

int AddUser(const ServiceCommand& command)
{
    try {
        // The password is read while the arguments are evaluated, so the prompt comes before
        // AddBoardUser starts, and an exception from either call ends in the handler below.
        AddBoardUser(command.Config.Board.UsersFile, command.BoardUser, command.BoardRole, ReadPassword());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "cnc-timer-link: --add-board-user: %s\n", error.what());
        return 2;
    }
    std::printf("%s: %s is a board %s\n", command.Config.Board.UsersFile.c_str(), command.BoardUser.c_str(),
                command.BoardRole.c_str());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // The program name is left out. The vector lives until main returns, because the service's
    // callback below refers to it.
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    ServiceCommand command;
    try {
        command = ParseServiceCommand(arguments);
    } catch (const EServiceConfig& error) {
        std::fprintf(stderr, "cnc-timer-link: %s\n", error.what());
        return 2;
    }
    if (command.Action == ServiceAction::ShowHelp) {
        std::fputs(ServiceUsage().c_str(), stdout);
        return 0;
    }
    if (command.Action == ServiceAction::AddBoardUser)
        return AddUser(command);
    if (command.Action == ServiceAction::ShowVersion) {
        std::printf("cnc-timer-link %s\n", CNC_TIMER_VERSION);
        return 0;
    }
    try {
        // An empty text means the descriptors suffice. The check comes before the service is
        // built, so a failure ends with status 2 and no link opened.
        if (const std::string problem = EnsureDescriptorsFor(command.Config); !problem.empty()) {
            Log("cnc-timer-link: " + ControllerCount(command.Config.Controllers.size()) + ": " + problem);
            return 2;
        }
        // The callback parses the same arguments again and hands back a fresh configuration each
        // time it is called.
        LinkService(command.Config, Log, [&arguments] { return ParseServiceCommand(arguments).Config; }).Run();
        return 0;
    } catch (const std::exception& error) {
        Log(std::string("cnc-timer-link: ") + error.what());
        return 1;
    }
}
