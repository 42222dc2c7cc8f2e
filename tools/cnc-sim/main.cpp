// cnc-sim: a CNC controller at the other end of the serial link, for trying the program
// without a machine. It serves RFC 2217 on a TCP port (or sits on a serial device path),
// drives CTS and DSR, prints every program frame it receives in readable form, and answers
// every request program with a status reply.
//
// Control lines on standard input: "cts on|off", "dsr on|off", "status HEX|counter",
// "send HEX HEX ..." (data bytes to the program), "suspend", "resume" (RFC 2217 flow
// control), "drop" (cut the client's connection), "quit".

#include "ComPortServer.h"
#include "Controller.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <csignal>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

namespace {

using namespace cncsim;
using Clock = std::chrono::steady_clock;

constexpr const char* Usage =
    "usage: cnc-sim [--listen HOST:PORT | --device PATH] [--port-file PATH]\n"
    "               [--cts on|off] [--dsr on|off] [--status HEX|counter] [--every MS]\n"
    "  --listen HOST:PORT  serve RFC 2217 there (default 127.0.0.1:0, any free port)\n"
    "  --port-file PATH    write the port number there once listening\n"
    "  --device PATH       sit on a serial device instead (its speed and framing are left\n"
    "                      as set, e.g. by stty; CTS/DSR go out as RTS/DTR)\n"
    "  --cts, --dsr        the lines' first states (default on)\n"
    "  --status            a fixed status word, or a counter in the low digits (default)\n"
    "  --every MS          after the first request, send a reply every MS milliseconds\n"
    "Standard input takes: cts on|off, dsr on|off, status HEX|counter, send HEX..., suspend,\n"
    "resume, drop, quit.\n";

struct Options {
    std::string listen = "127.0.0.1:0";
    std::string portFile;
    std::string device;
    bool cts = true;
    bool dsr = true;
    std::optional<std::uint32_t> status;
    std::chrono::milliseconds every{0};
};

void Say(const std::string& line)
{
    std::printf("%s\n", line.c_str());
}

[[noreturn]] void Fail(const std::string& what)
{
    std::fprintf(stderr, "cnc-sim: %s\n", what.c_str());
    std::exit(1);
}

bool ParseOnOff(const std::string& text, bool& value)
{
    if (text != "on" && text != "off")
        return false;
    value = text == "on";
    return true;
}

// "counter", or up to 8 hex digits with or without 0x.
bool ParseStatus(const std::string& text, std::optional<std::uint32_t>& status)
{
    if (text == "counter") {
        status.reset();
        return true;
    }
    const std::string digits = text.rfind("0x", 0) == 0 || text.rfind("0X", 0) == 0 ? text.substr(2) : text;
    if (digits.empty() || digits.size() > 8 || digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        return false;
    status = static_cast<std::uint32_t>(std::stoul(digits, nullptr, 16));
    return true;
}

Options ParseOptions(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (name == "--help" || name == "-h") {
            std::fputs(Usage, stdout);
            std::exit(0);
        }
        if (i + 1 >= argc) {
            std::fputs(Usage, stderr);
            Fail("missing value after " + name);
        }
        const std::string value = argv[++i];
        bool good = true;
        if (name == "--listen")
            options.listen = value;
        else if (name == "--port-file")
            options.portFile = value;
        else if (name == "--device")
            options.device = value;
        else if (name == "--cts")
            good = ParseOnOff(value, options.cts);
        else if (name == "--dsr")
            good = ParseOnOff(value, options.dsr);
        else if (name == "--status")
            good = ParseStatus(value, options.status);
        else if (name == "--every")
            good = !value.empty() && value.find_first_not_of("0123456789") == std::string::npos && value.size() < 9 &&
                   (options.every = std::chrono::milliseconds(std::stol(value))).count() >= 0;
        else
            good = false;
        if (!good) {
            std::fputs(Usage, stderr);
            Fail("bad option " + name + " " + value);
        }
    }
    return options;
}

// The controller's side of the conversation, whatever carries it.
class Controller {
public:
    explicit Controller(const Options& options) : every_(options.every)
    {
        if (options.status)
            status_.setFixed(*options.status);
    }

    // Data from the program: prints each frame, returns the replies to send.
    std::string fromProgram(std::string_view data)
    {
        std::string replies;
        for (const std::string& piece : frames_.feed(data)) {
            Say("rx " + Readable(piece));
            if (IsRequestProgram(piece)) {
                replies += reply();
                nextRepeat_ = every_.count() > 0 ? std::optional(Clock::now() + every_) : std::nullopt;
            }
        }
        return replies;
    }

    // A reply when a repeat is due, else nothing.
    std::string repeatIfDue()
    {
        if (!nextRepeat_ || Clock::now() < *nextRepeat_)
            return {};
        nextRepeat_ = Clock::now() + every_;
        return reply();
    }

    std::optional<Clock::time_point> nextRepeat() const { return nextRepeat_; }

    void newConnection()
    {
        frames_.clear();
        nextRepeat_.reset();
    }

    void setStatus(std::optional<std::uint32_t> word)
    {
        if (word)
            status_.setFixed(*word);
        else
            status_.setCounting();
    }

private:
    std::string reply()
    {
        const std::uint32_t word = status_.next();
        const std::string frame = ReplyFrame(word, status_.sequence());
        char note[32];
        std::snprintf(note, sizeof note, " (status 0x%08X)", word);
        Say("tx " + Readable(frame) + note);
        return frame;
    }

    StatusWord status_;
    FrameCollector frames_;
    std::chrono::milliseconds every_;
    std::optional<Clock::time_point> nextRepeat_;
};

// What carries the bytes: a TCP client speaking RFC 2217, or a serial device.
class Transport {
public:
    virtual ~Transport() = default;
    // Adds the descriptors to watch; handle() gets the same entries back after poll().
    virtual void watch(std::vector<pollfd>& fds) = 0;
    virtual void handle(const pollfd* fds, Controller& controller) = 0;
    virtual void sendData(const std::string& data) = 0;
    // bits: telnet::ModemCts / ModemDsr
    virtual void setLines(std::uint8_t lines) = 0;
    virtual void flowControl(bool suspend) = 0;
    virtual void drop() = 0;
    // The longest poll() may wait, beside the controller's own timer (-1: no limit).
    virtual int pollLimit() const { return -1; }
};

// Bytes waiting to go out on a non-blocking descriptor.
class Outbox {
public:
    void add(const std::string& bytes) { pending_ += bytes; }
    bool empty() const { return pending_.empty(); }
    void clear() { pending_.clear(); }
    // Returns false when the descriptor has failed.
    bool flush(int fd)
    {
        while (!pending_.empty()) {
            const ssize_t n = ::write(fd, pending_.data(), pending_.size());
            if (n < 0)
                return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
            pending_.erase(0, static_cast<std::size_t>(n));
        }
        return true;
    }

private:
    std::string pending_;
};

class ServerTransport : public Transport {
public:
    ServerTransport(const Options& options, std::uint8_t lines) : lines_(lines)
    {
        const auto colon = options.listen.rfind(':');
        if (colon == std::string::npos)
            Fail("--listen needs HOST:PORT");
        std::string host = options.listen.substr(0, colon);
        if (host.size() > 1 && host.front() == '[' && host.back() == ']')
            host = host.substr(1, host.size() - 2);
        const std::string port = options.listen.substr(colon + 1);
        addrinfo hints{};
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_flags = AI_PASSIVE;
        addrinfo* found = nullptr;
        if (const int status = getaddrinfo(host.c_str(), port.c_str(), &hints, &found))
            Fail("cannot use " + options.listen + ": " + gai_strerror(status));
        std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> addresses(found, freeaddrinfo);
        listener_ = ::socket(found->ai_family, found->ai_socktype | SOCK_CLOEXEC, found->ai_protocol);
        const int on = 1;
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (listener_ < 0 || ::bind(listener_, found->ai_addr, found->ai_addrlen) != 0 || ::listen(listener_, 4) != 0)
            Fail("cannot listen on " + options.listen + ": " + std::strerror(errno));
        sockaddr_storage bound{};
        socklen_t length = sizeof bound;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&bound), &length);
        char boundPort[16];
        getnameinfo(reinterpret_cast<sockaddr*>(&bound), length, nullptr, 0, boundPort, sizeof boundPort, NI_NUMERICSERV);
        if (!options.portFile.empty())
            WritePortFile(options.portFile, boundPort);
        Say("listening " + options.listen.substr(0, colon) + ":" + boundPort);
    }

    ~ServerTransport() override
    {
        closeClient();
        ::close(listener_);
    }

    void watch(std::vector<pollfd>& fds) override
    {
        fds.push_back({client_, static_cast<short>(POLLIN | (outbox_.empty() ? 0 : POLLOUT)), 0});
        fds.push_back({listener_, POLLIN, 0});
    }

    void handle(const pollfd* fds, Controller& controller) override
    {
        if (client_ >= 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR)))
            readClient(controller);
        if (fds[1].revents & POLLIN)
            accept(controller);
        flush();
    }

    void sendData(const std::string& data) override
    {
        if (client_ < 0)
            return;
        outbox_.add(ComPortServer::dataToClient(data));
        flush();
    }

    void setLines(std::uint8_t lines) override
    {
        lines_ = lines;
        if (!session_)
            return;
        ComPortServer::Output out;
        session_->setLines(lines, out);
        outbox_.add(out.toClient);
        flush();
    }

    void flowControl(bool suspend) override
    {
        if (client_ < 0)
            return;
        outbox_.add(ComPortServer::flowControl(suspend));
        flush();
    }

    void drop() override
    {
        if (client_ < 0)
            return;
        // A reset rather than an orderly close, as when a cable or a server dies.
        const linger hard{1, 0};
        ::setsockopt(client_, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        closeClient();
        Say("dropped");
    }

private:
    static void WritePortFile(const std::string& path, const std::string& port)
    {
        // Written beside and renamed, so a reader never sees half a number.
        const std::string temporary = path + ".tmp";
        std::ofstream(temporary) << port << "\n";
        if (std::rename(temporary.c_str(), path.c_str()) != 0)
            Fail("cannot write " + path + ": " + std::strerror(errno));
    }

    void accept(Controller& controller)
    {
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0)
            return;
        if (client_ >= 0) {
            closeClient();
            Say("replaced");
        }
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        client_ = fd;
        session_ = std::make_unique<ComPortServer>(lines_);
        controller.newConnection();
        Say("connected");
        outbox_.add(session_->greeting());
    }

    void readClient(Controller& controller)
    {
        char buffer[4096];
        const ssize_t n = ::recv(client_, buffer, sizeof buffer, 0);
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            return;
        if (n <= 0) {
            closeClient();
            Say("disconnected");
            return;
        }
        ComPortServer::Output out;
        session_->receive({buffer, static_cast<std::size_t>(n)}, out);
        for (const auto& note : out.notes)
            Say(note);
        outbox_.add(out.toClient);
        if (!out.data.empty())
            outbox_.add(ComPortServer::dataToClient(controller.fromProgram(out.data)));
    }

    void flush()
    {
        if (client_ >= 0 && !outbox_.flush(client_)) {
            closeClient();
            Say("disconnected");
        }
    }

    void closeClient()
    {
        if (client_ >= 0)
            ::close(client_);
        client_ = -1;
        session_.reset();
        outbox_.clear();
    }

    int listener_ = -1;
    int client_ = -1;
    std::unique_ptr<ComPortServer> session_;
    Outbox outbox_;
    std::uint8_t lines_;
};

class DeviceTransport : public Transport {
public:
    DeviceTransport(const Options& options, std::uint8_t lines) : path_(options.device)
    {
        fd_ = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0)
            Fail("cannot open " + path_ + ": " + std::strerror(errno));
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
        Say("device " + path_);
        setLines(lines);
    }

    ~DeviceTransport() override { ::close(fd_); }

    void watch(std::vector<pollfd>& fds) override
    {
        // A hung-up device reports POLLHUP at once for ever: leave it out until the pause is over.
        fds.push_back({hungUp_ ? -1 : fd_, static_cast<short>(POLLIN | (outbox_.empty() ? 0 : POLLOUT)), 0});
    }

    void handle(const pollfd* fds, Controller& controller) override
    {
        if (hungUp_) {
            hungUp_ = false;  // look again after the pause
            return;
        }
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            char buffer[4096];
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n > 0) {
                outbox_.add(controller.fromProgram({buffer, static_cast<std::size_t>(n)}));
            } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                // Nobody at the other end (yet, or any more): look again after a pause.
                if (!saidHungUp_)
                    Say("device hung up");
                saidHungUp_ = hungUp_ = true;
                return;
            }
            saidHungUp_ = false;
        }
        outbox_.flush(fd_);
    }

    int pollLimit() const override { return hungUp_ ? 100 : -1; }

    void sendData(const std::string& data) override
    {
        outbox_.add(data);
        outbox_.flush(fd_);
    }

    void setLines(std::uint8_t lines) override
    {
        // Through a null-modem cable our RTS is the program's CTS and our DTR its DSR.
        const int rts = TIOCM_RTS, dtr = TIOCM_DTR;
        const bool cts = lines & telnet::ModemCts, dsr = lines & telnet::ModemDsr;
        if (::ioctl(fd_, cts ? TIOCMBIS : TIOCMBIC, &rts) != 0 || ::ioctl(fd_, dsr ? TIOCMBIS : TIOCMBIC, &dtr) != 0)
            Say(std::string("lines not settable on this device: ") + std::strerror(errno));
    }

    void flowControl(bool) override { Say("flow control messages need --listen"); }
    void drop() override { Say("drop needs --listen"); }

private:
    std::string path_;
    int fd_ = -1;
    Outbox outbox_;
    bool hungUp_ = false;
    bool saidHungUp_ = false;
};

// Hex bytes such as "12 ff 14" or "12ff14".
std::optional<std::string> ParseHexBytes(const std::string& text)
{
    std::string digits;
    for (char c : text)
        if (c != ' ')
            digits += c;
    if (digits.empty() || digits.size() % 2 != 0 || digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        return std::nullopt;
    std::string bytes;
    for (std::size_t i = 0; i < digits.size(); i += 2)
        bytes += static_cast<char>(std::stoi(digits.substr(i, 2), nullptr, 16));
    return bytes;
}

class Simulator {
public:
    explicit Simulator(const Options& options)
        : controller_(options), cts_(options.cts), dsr_(options.dsr)
    {
        if (options.device.empty())
            transport_ = std::make_unique<ServerTransport>(options, lines());
        else
            transport_ = std::make_unique<DeviceTransport>(options, lines());
        Say(linesNote());
    }

    // Runs until quit or a termination signal.
    void run(int signals)
    {
        std::string input;
        bool stdinOpen = true;
        for (;;) {
            std::vector<pollfd> fds = {{signals, POLLIN, 0}, {stdinOpen ? STDIN_FILENO : -1, POLLIN, 0}};
            transport_->watch(fds);
            if (::poll(fds.data(), fds.size(), pollTimeout()) < 0 && errno != EINTR)
                Fail(std::string("poll: ") + std::strerror(errno));
            if (fds[0].revents & POLLIN) {
                Say("stopping");
                return;
            }
            if (fds[1].revents & (POLLIN | POLLHUP)) {
                char buffer[1024];
                const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
                if (n <= 0)
                    stdinOpen = false;  // run on without a control input
                else
                    input.append(buffer, static_cast<std::size_t>(n));
                for (auto end = input.find('\n'); end != std::string::npos; end = input.find('\n')) {
                    const std::string line = input.substr(0, end);
                    input.erase(0, end + 1);
                    if (!control(line))
                        return;
                }
            }
            transport_->handle(fds.data() + 2, controller_);
            if (const std::string repeat = controller_.repeatIfDue(); !repeat.empty())
                transport_->sendData(repeat);
        }
    }

private:
    std::uint8_t lines() const
    {
        return static_cast<std::uint8_t>((cts_ ? telnet::ModemCts : 0) | (dsr_ ? telnet::ModemDsr : 0));
    }

    std::string linesNote() const
    {
        return std::string("lines cts ") + (cts_ ? "on" : "off") + " dsr " + (dsr_ ? "on" : "off");
    }

    int pollTimeout() const
    {
        int timeout = transport_->pollLimit();
        if (const auto next = controller_.nextRepeat()) {
            const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*next - Clock::now()).count();
            const int repeat = static_cast<int>(std::max<long long>(0, wait));
            timeout = timeout < 0 ? repeat : std::min(timeout, repeat);
        }
        return timeout;
    }

    // Returns false on "quit".
    bool control(std::string line)
    {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
            line.pop_back();
        std::istringstream words(line);
        std::string command, argument;
        words >> command;
        std::getline(words >> std::ws, argument);
        bool good = true;
        if (command.empty()) {
            return true;
        } else if (command == "quit") {
            Say("stopping");
            return false;
        } else if (command == "cts" || command == "dsr") {
            good = ParseOnOff(argument, command == "cts" ? cts_ : dsr_);
            if (good) {
                transport_->setLines(lines());
                Say(linesNote());
            }
        } else if (command == "status") {
            std::optional<std::uint32_t> word;
            good = ParseStatus(argument, word);
            if (good) {
                controller_.setStatus(word);
                Say("status " + argument);
            }
        } else if (command == "send") {
            const auto bytes = ParseHexBytes(argument);
            good = bytes.has_value();
            if (good) {
                transport_->sendData(*bytes);
                Say("sent " + Readable(*bytes));
            }
        } else if (command == "suspend" || command == "resume") {
            transport_->flowControl(command == "suspend");
            Say(command);
        } else if (command == "drop") {
            transport_->drop();
        } else {
            good = false;
        }
        if (!good)
            Say("error: cannot do \"" + line + "\"");
        return true;
    }

    Controller controller_;
    bool cts_;
    bool dsr_;
    std::unique_ptr<Transport> transport_;
};

}  // namespace

int main(int argc, char** argv)
{
    const Options options = ParseOptions(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::signal(SIGPIPE, SIG_IGN);
    sigset_t stopping;
    sigemptyset(&stopping);
    sigaddset(&stopping, SIGINT);
    sigaddset(&stopping, SIGTERM);
    sigprocmask(SIG_BLOCK, &stopping, nullptr);
    const int signals = ::signalfd(-1, &stopping, SFD_CLOEXEC);
    if (signals < 0)
        Fail(std::string("signalfd: ") + std::strerror(errno));
    Simulator(options).run(signals);
    return 0;
}
