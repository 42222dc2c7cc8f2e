#include "ControllerLink.h"

#include "LinkTiming.h"
#include "PortConfiguration.h"
#include "PortMap.h"
#include "PreOpenedDevice.h"
#include "ProgramFrames.h"

namespace {

// Ticks of every link with the same interval share their wake-ups: deadlines lie on one grid.
EventLoop::Clock::time_point NextOnGrid(std::chrono::milliseconds interval)
{
    static const auto epoch = EventLoop::Clock::now();
    const auto now = EventLoop::Clock::now();
    return epoch + ((now - epoch) / interval + 1) * interval;
}

} // namespace

ControllerLink::ControllerLink(const ControllerSettings& settings, EventLoop& loop, StateBoard& board, Log log)
    : settings_(settings),
      loop_(loop),
      log_(std::move(log)),
      session_([this](const std::string&) { return std::move(openedDevice_); },
               [&loop](std::function<void()> task) { loop.Post(std::move(task)); }),
      tracker_(settings.Name, board)
{
    ConfigurePort(session_.Port(), settings_.Line);
    session_.SetObserver(&tracker_);
    // Sent from the loop, not from inside the line event: a failing send closes the port.
    session_.OnCTSChange = [this](bool) { loop_.Post([this] { SendRequestWhenClear(); }); };
    tracker_.OnChange = [this](LinkCondition condition) {
        if (condition == LinkCondition::Polling)
            Report("polling");
        else if (condition == LinkCondition::Waiting)
            Report("waiting for replies");
    };
}

ControllerLink::~ControllerLink()
{
    if (opening_.joinable())
        opening_.join();
    loop_.Cancel(timer_);
    session_.OnCTSChange = nullptr;
    tracker_.OnChange = nullptr;
    session_.SetObserver(nullptr);
    Close();
}

void ControllerLink::Start()
{
    Link();
}

void ControllerLink::Link()
{
    timer_ = 0;
    opening_ = std::thread([this, settings = TComSettings(session_.Port())] {
        openedDevice_ = std::make_unique<PreOpenedDevice>(DeviceForAddress(settings_.Address), settings);
        loop_.Post([this] { Opened(); });
    });
}

// On the loop again, with the device the opening thread left for the port's Open().
void ControllerLink::Opened()
{
    opening_.join();
    requestSent_ = true; // not from the CTS report inside Open(): DSR is reported after it
    try {
        session_.Open();
    } catch (const EComPort& error) {
        Fail(LinkCondition::Refused, TextWithDetail(error.what(), error.Detail()));
        return;
    }
    tracker_.Opened();
    requestSent_ = false;
    SendRequestWhenClear();
    ScheduleTick();
}

void ControllerLink::SendRequestWhenClear()
{
    if (requestSent_ || !session_.Status().CTS || !session_.Port().Connected())
        return;
    requestSent_ = true;
    try {
        session_.SendRequestProgram(LinkRequestText());
    } catch (const EComPort& error) {
        Fail(LinkCondition::Lost, TextWithDetail(error.what(), error.Detail()));
    }
}

void ControllerLink::Tick()
{
    timer_ = 0;
    if (!session_.Port().Connected()) {
        const std::string failure = tracker_.LastFailure();
        Fail(LinkCondition::Lost, failure.empty() ? "the device was lost" : failure);
        return;
    }
    try {
        session_.Tick();
    } catch (const EComPort& error) {
        Fail(LinkCondition::Lost, TextWithDetail(error.what(), error.Detail()));
        return;
    }
    tracker_.Ticked();
    ScheduleTick();
    failures_ = 0;
}

void ControllerLink::ScheduleTick()
{
    timer_ = loop_.At(NextOnGrid(settings_.PollInterval), [this] { Tick(); });
}

void ControllerLink::Fail(LinkCondition condition, const std::string& text)
{
    loop_.Cancel(timer_);
    Close();
    tracker_.Failed(condition, text);
    ++failures_;
    const auto delay = RelinkDelay(failures_);
    Report("link " + std::string(LinkConditionText(condition)) + ": " + text + "; relinking in " +
           std::to_string(delay.count() / 1000) + " s");
    timer_ = loop_.At(EventLoop::Clock::now() + delay, [this] { Link(); });
}

// A port that fails even to close is shut all the same; the failure is worth a line, not more.
void ControllerLink::Close()
{
    try {
        session_.Close();
    } catch (const EComPort& error) {
        Report("closing: " + TextWithDetail(error.what(), error.Detail()));
    }
}

// One line per event; the same event again (a device that keeps refusing) is not repeated.
void ControllerLink::Report(const std::string& event)
{
    if (event == lastEvent_)
        return;
    lastEvent_ = event;
    log_(settings_.Name + ": " + event);
}
