#include "ComPort.h"

#include "SerialDevice.h"

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>

using namespace std::chrono_literals;

std::string TextWithDetail(const std::string& message, const std::string& detail)
{
    return detail.empty() ? message : message + ": " + detail;
}

std::string InSystemWords(const EComPort& error)
{
    const std::string systemWords = std::strerror(error.WinCode());
    if (error.Detail().find(systemWords) != std::string::npos)
        return TextWithDetail(error.Text(), error.Detail());
    std::string text = error.Text() + ": " + systemWords;
    if (!error.Detail().empty())
        text.append(" (").append(error.Detail()).append(")");
    return text;
}

EComPort::EComPort(const std::string& text, int code, std::string detail)
    : std::runtime_error(text + " (win error code: " + std::to_string(code) + ")"),
      text_(text),
      code_(code),
      detail_(std::move(detail))
{
}

namespace {

// The longest a watcher sleeps without looking at the lines. Every device wakes it on a change,
// also one that came between its look at the lines and its wait; the limit remains for a
// terminal driver whose kernel wait can only start after that look (the instant of the call
// itself), so that even such a change is seen in the end.
constexpr auto lineWaitLimit = 1000ms;
constexpr auto retryInterval = 15ms;
constexpr auto closedPortDetail = "the port is closed";
constexpr auto writeTimeoutPerCharacter = 100ms;
constexpr auto writeTimeoutConstant = 1000ms;

enum class Line { Cts, Dsr };

}  // namespace

class TComPort::Impl {
public:
    // One open period of the port. The component, its watcher thread and every hand-over still in
    // the main thread's queue share it, so none of them can reach a component that has closed this
    // period or is gone.
    struct Session {
        std::mutex mutex;
        std::condition_variable wake;
        bool over = false;             // closed, lost or destroyed: the watcher leaves, hand-overs do nothing
        bool handOverWaiting = false;  // the watcher waits until the main thread has run its handler
        Impl* component = nullptr;     // used on the main thread only, and only while !over
        ModemLines told;               // the lines last reported, for a device that tells its news
    };

    Impl(TComPort& owner, DeviceOpener openDevice, MainThreadPost post)
        : owner_(owner), openDevice_(std::move(openDevice)), post_(std::move(post))
    {
    }

    ~Impl()
    {
        // No reports here: the handlers' owner may be half destroyed already.
        if (device_) {
            endSession();
            device_->close();
        }
    }

    bool connected() const { return device_ != nullptr; }

    void open()
    {
        if (device_)
            return;
        std::unique_ptr<SerialDevice> device;
        ModemLines lines;
        try {
            device = openDevice_(owner_.Port);
            if (!device)
                throw SerialDeviceError("no device for " + owner_.Port, ENODEV);
            device->open(owner_);
            lines = device->modemLines();
        } catch (const SerialDeviceError& error) {
            if (device)
                device->close();
            throw EComPort(OpenFailedText, error.code(), error.what());
        }
        device_ = std::move(device);
        session_ = std::make_shared<Session>();
        session_->component = this;

        // The present states go out first and are the baseline the watcher compares against;
        // a handler may close the port again, and then nothing more follows.
        const auto session = session_;
        try {
            report(Line::Cts, lines.cts);
            if (session_ == session)
                report(Line::Dsr, lines.dsr);
        } catch (...) {
            if (session_ == session)
                startWatcher(lines);
            throw;
        }
        if (session_ == session)
            startWatcher(lines);
    }

    void close()
    {
        if (!device_ || closing_)
            return;
        // The watcher stops first, so that nothing follows the off reports.
        endSession();
        closing_ = true;
        try {
            report(Line::Cts, false);
            report(Line::Dsr, false);
        } catch (...) {
            shutDevice();
            throw;
        }
        shutDevice();
    }

    // Runs one device call on the main thread, turning its failure into the component's error.
    // A lost device counts as closed from then on (reporting both lines off first), so that the
    // next Open() opens it anew; the call that found it lost still fails.
    template <class Call>
    auto deviceCall(const char* failure, Call call)
    {
        if (!device_)
            throw EComPort(failure, EBADF, closedPortDetail);
        try {
            return call(*device_);
        } catch (const SerialDeviceError& error) {
            if (error.deviceLost())
                close();
            throw EComPort(failure, error.code(), error.what());
        }
    }

private:
    void report(Line line, bool on)
    {
        // A copy, so that a handler may replace itself while it runs.
        const TComSignalEvent handler = line == Line::Cts ? owner_.OnCTSChange : owner_.OnDSRChange;
        if (handler)
            handler(owner_, on);
    }

    // A device that tells its line news itself needs no watcher: its news is handed over as the
    // watcher's would be.
    void startWatcher(ModemLines baseline)
    {
        session_->told = baseline;
        const auto news = [session = session_, post = post_](ModemLines lines, bool lost) {
            post(lost ? LossHandOver(session) : NewsHandOver(session, lines));
        };
        if (!device_->tellLineChanges(news))
            watcher_ = std::thread(Watch, session_, std::ref(*device_), post_, baseline);
    }

    // Ends the open period: the watcher leaves (giving up a hand-over in flight, or woken from its
    // wait on the device) and whatever it has queued on the main thread will do nothing.
    void endSession()
    {
        {
            std::lock_guard lock(session_->mutex);
            session_->over = true;
        }
        session_->wake.notify_all();
        device_->interruptWait();
        if (watcher_.joinable())
            watcher_.join();
        session_.reset();
    }

    void shutDevice()
    {
        device_->close();
        device_.reset();
        closing_ = false;
    }

    // The watcher thread: sleeps on the device until a line changes and hands each change to the
    // main thread, one at a time, waiting until its handler has run. A lost device is handed over
    // as such, and the watcher leaves without waiting: the main thread closes the port, which
    // joins this thread. The device's wait is interrupted when the period ends.
    static void Watch(std::shared_ptr<Session> session, SerialDevice& device, MainThreadPost post, ModemLines last)
    {
        for (;;) {
            ModemLines now = last;
            try {
                now = device.waitForLineChange(last, lineWaitLimit);
            } catch (const SerialDeviceError& error) {
                if (error.deviceLost()) {
                    post(LossHandOver(session));
                    return;
                }
                // Anything short of a lost device may pass: look again a little later.
                std::unique_lock lock(session->mutex);
                if (session->wake.wait_for(lock, retryInterval, [&] { return session->over; }))
                    return;
                continue;
            }
            std::unique_lock lock(session->mutex);
            if (session->over)
                return;
            if (now.cts != last.cts && !HandOver(lock, session, post, Line::Cts, now.cts))
                return;
            last.cts = now.cts;
            if (now.dsr != last.dsr && !HandOver(lock, session, post, Line::Dsr, now.dsr))
                return;
            last.dsr = now.dsr;
        }
    }

    // Posts one change and waits until its handler has run; false when the period ended meanwhile.
    static bool HandOver(std::unique_lock<std::mutex>& lock, const std::shared_ptr<Session>& session,
                         const MainThreadPost& post, Line line, bool on)
    {
        session->handOverWaiting = true;
        lock.unlock();
        post(ChangeHandOver(session, line, on));
        lock.lock();
        session->wake.wait(lock, [&] { return !session->handOverWaiting || session->over; });
        return !session->over;
    }

    // The component of a period still running, or none; on the main thread.
    static Impl* ComponentOf(Session& session)
    {
        std::lock_guard lock(session.mutex);
        return session.over ? nullptr : session.component;
    }

    static std::function<void()> ChangeHandOver(std::shared_ptr<Session> session, Line line, bool on)
    {
        return [session, line, on] {
            // Whatever the handler does (throw, close the port), the watcher learns it has run.
            struct Done {
                Session& session;
                ~Done()
                {
                    {
                        std::lock_guard lock(session.mutex);
                        session.handOverWaiting = false;
                    }
                    session.wake.notify_all();
                }
            } done{*session};
            if (Impl* component = ComponentOf(*session))
                component->report(line, on);
        };
    }

    // Reports the lines that differ from the last told, CTS first; a handler may end the period.
    static std::function<void()> NewsHandOver(std::shared_ptr<Session> session, ModemLines lines)
    {
        return [session, lines] {
            Impl* component = ComponentOf(*session);
            if (component && lines.cts != session->told.cts) {
                session->told.cts = lines.cts;
                component->report(Line::Cts, lines.cts);
            }
            component = ComponentOf(*session);
            if (component && lines.dsr != session->told.dsr) {
                session->told.dsr = lines.dsr;
                component->report(Line::Dsr, lines.dsr);
            }
        };
    }

    static std::function<void()> LossHandOver(std::shared_ptr<Session> session)
    {
        return [session] {
            if (Impl* component = ComponentOf(*session))
                component->close();
        };
    }

    TComPort& owner_;
    DeviceOpener openDevice_;
    MainThreadPost post_;
    std::unique_ptr<SerialDevice> device_;
    std::shared_ptr<Session> session_;  // set while open
    std::thread watcher_;
    bool closing_ = false;  // the off reports of Close() are running
};

TComPort::TComPort(DeviceOpener openDevice, MainThreadPost postToMainThread)
    : impl_(std::make_unique<Impl>(*this, std::move(openDevice), std::move(postToMainThread)))
{
}

TComPort::~TComPort() = default;

bool TComPort::Connected() const
{
    return impl_->connected();
}

void TComPort::Open()
{
    impl_->open();
}

void TComPort::Close()
{
    impl_->close();
}

int TComPort::WriteStr(const std::string& text)
{
    const auto deadline = SerialDevice::Clock::now() +
                          writeTimeoutPerCharacter * static_cast<std::int64_t>(text.size()) + writeTimeoutConstant;
    return static_cast<int>(impl_->deviceCall(WriteFailedText, [&](SerialDevice& device) {
        return device.write(text.data(), text.size(), deadline);
    }));
}

void TComPort::ClearBuffer(bool Input, bool Output)
{
    impl_->deviceCall(PurgeFailedText, [&](SerialDevice& device) {
        if (Input)
            device.purgeInput();
        if (Output)
            device.purgeOutput();
    });
}

int TComPort::InputCount()
{
    return static_cast<int>(
        impl_->deviceCall(CountFailedText, [](SerialDevice& device) { return device.bytesWaiting(); }));
}

int TComPort::Read(void* Buffer, int Count)
{
    return static_cast<int>(impl_->deviceCall(ReadFailedText, [&](SerialDevice& device) {
        return device.read(static_cast<char*>(Buffer), Count > 0 ? static_cast<std::size_t>(Count) : 0);
    }));
}
