#include "TerminationSignals.h"

#include <array>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The handler may only write to a file descriptor; the event loop reads the other end.
int signalPipe[2] = {-1, -1};

// The byte is the signal's number: a service tells SIGHUP (read the configuration again) from
// the signals that end it.
void OnSignal(int signal)
{
    const auto byte = static_cast<char>(signal);
    [[maybe_unused]] const ssize_t ignored = ::write(signalPipe[0], &byte, 1);
}

}  // namespace

int TerminationSignalDescriptor()
{
    if (signalPipe[0] >= 0)
        return signalPipe[1];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0)
        return -1;
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : std::array{SIGTERM, SIGINT, SIGHUP})
        ::sigaction(signal, &action, nullptr);
    return signalPipe[1];
}

int AcknowledgeTerminationSignal()
{
    char byte = 0;
    return ::read(signalPipe[1], &byte, 1) == 1 ? byte : 0;
}
