#include "DeviceTransport.h"

#include "Controller.h"
#include "TelnetCodec.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace cncsim {

DeviceTransport::DeviceTransport(const std::string& path, std::uint8_t lines, Log& log) : log_(log), path_(path)
{
    fd_ = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0)
        throw std::runtime_error("cannot open " + path_ + ": " + std::strerror(errno));
    termios settings{};
    if (::tcgetattr(fd_, &settings) == 0) {
        // Raw bytes both ways; speed, size and parity stay as the device has them.
        settings.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
        settings.c_oflag &= ~OPOST;
        settings.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
        settings.c_cflag |= CLOCAL | CREAD;
        settings.c_cc[VMIN] = 1;
        settings.c_cc[VTIME] = 0;
        ::tcsetattr(fd_, TCSANOW, &settings);
    }
    setLines(lines);
}

DeviceTransport::~DeviceTransport()
{
    ::close(fd_);
}

void DeviceTransport::watch(std::vector<pollfd>& fds)
{
    // A hung-up device reports POLLHUP at once for ever: leave it out until the pause is over.
    fds.push_back({hungUp_ ? -1 : fd_, static_cast<short>(POLLIN | (outbox_.empty() ? 0 : POLLOUT)), 0});
}

void DeviceTransport::handle(const pollfd* fds, Controller& controller, Clock::time_point now)
{
    if (hungUp_) {
        hungUp_ = false;  // look again after the pause
        return;
    }
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
        char buffer[4096];
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n > 0) {
            queue(controller.fromProgram({buffer, static_cast<std::size_t>(n)}, now));
        } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
            // Nobody at the other end (yet, or any more): look again after a pause.
            if (!saidHungUp_)
                log_.say("device hung up");
            saidHungUp_ = hungUp_ = true;
            return;
        }
        saidHungUp_ = false;
    }
    outbox_.flush(fd_);
}

void DeviceTransport::sendData(std::string_view data)
{
    queue(data);
    outbox_.flush(fd_);
}

void DeviceTransport::queue(std::string_view bytes)
{
    if (outbox_.add(bytes))
        return;
    log_.say("dropped " + std::to_string(outbox_.size() + bytes.size()) + " bytes the device did not take");
    outbox_.clear();
}

void DeviceTransport::setLines(std::uint8_t lines)
{
    // Through a null-modem cable our RTS is the program's CTS and our DTR its DSR.
    const int rts = TIOCM_RTS, dtr = TIOCM_DTR;
    const bool cts = lines & telnet::ModemCts, dsr = lines & telnet::ModemDsr;
    if (::ioctl(fd_, cts ? TIOCMBIS : TIOCMBIC, &rts) != 0 || ::ioctl(fd_, dsr ? TIOCMBIS : TIOCMBIC, &dtr) != 0)
        log_.say(std::string("lines not settable on this device: ") + std::strerror(errno));
}

void DeviceTransport::flowControl(bool)
{
    log_.say("flow control messages need --listen");
}

void DeviceTransport::drop()
{
    log_.say("drop needs --listen");
}

}  // namespace cncsim
