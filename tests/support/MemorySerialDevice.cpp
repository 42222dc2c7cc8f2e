/*
 * Plays a serial device in memory, with one mutex-guarded state that the test's MemoryLine and the
 * port's devices hold together. Device calls check the error codes first, then take queued input
 * or append to the action log; the test's methods set up what those calls meet and read the log
 * back. Changes that can end a line wait are made under the mutex and then announced through the
 * condition variable, so a watcher in another thread wakes and looks again.
 */
#include "MemorySerialDevice.h"

#include <algorithm>
#include <condition_variable>
#include <optional>
#include <utility>

struct MemoryLine::State {
    mutable std::mutex mutex;
    std::condition_variable linesChanged;  // also an interrupted wait
    ModemLines lines;
    // Used up by the one modemLines() call that applies it.
    std::optional<ModemLines> linesAfterNextLook;
    std::string input;
    std::vector<Action> actions;
    bool open = false;
    TComSettings settings;
    bool waitInterrupted = false;
    int openError = 0;
    int callError = 0;
    int lostError = 0;

    // Throws what a failing call throws; the caller holds the mutex.
    void failIfTold(const char* what, bool countsCallErrors) const
    {
        // Tested first, so a loss wins over a call error: with callError 5 and lostError 19, a
        // write throws 19, marked as lost.
        if (lostError != 0)
            throw SerialDeviceError(std::string(what) + ": device lost", lostError, true);
        if (countsCallErrors && callError != 0)
            throw SerialDeviceError(std::string(what) + ": failed", callError);
    }
};

namespace {

// One opening of the line; every call goes to the shared state.
class MemorySerialDevice : public SerialDevice {
public:
    explicit MemorySerialDevice(std::shared_ptr<MemoryLine::State> state) : state_(std::move(state)) {}

    void open(const TComSettings& settings) override
    {
        std::lock_guard lock(state_->mutex);
        // The exchange clears the code while reading it, so one open fails and the following one
        // goes on. A failed open records no action and leaves a lost device lost.
        if (const int code = std::exchange(state_->openError, 0); code != 0)
            throw SerialDeviceError("open: failed", code);
        // Throws before the state below changes, so refused settings leave no Open action and no
        // new lastSettings().
        BitsPerSecond(settings);  // refuses what every device refuses
        // An interrupt left from the previous opening would otherwise end the first wait of this
        // one at once.
        state_->waitInterrupted = false;
        // Opening again is plugging the device back in.
        state_->lostError = 0;
        state_->open = true;
        state_->settings = settings;
        state_->actions.push_back({MemoryLine::Action::Open, {}});
    }

    void close() noexcept override
    {
        std::lock_guard lock(state_->mutex);
        // Closing twice, or without a successful open, records nothing, so each Close in the log
        // belongs to an Open.
        if (!state_->open)
            return;
        state_->open = false;
        state_->actions.push_back({MemoryLine::Action::Close, {}});
    }

    std::size_t write(const char* data, std::size_t size, Clock::time_point) override
    {
        std::lock_guard lock(state_->mutex);
        state_->failIfTold("write", true);
        state_->actions.push_back({MemoryLine::Action::Write, std::string(data, size)});
        return size;
    }

    std::size_t bytesWaiting() override
    {
        std::lock_guard lock(state_->mutex);
        state_->failIfTold("bytesWaiting", true);
        return state_->input.size();
    }

    std::size_t read(char* buffer, std::size_t size) override
    {
        std::lock_guard lock(state_->mutex);
        state_->failIfTold("read", true);
        // Takes what is there without waiting: with "ABCDE" queued and size 3 it returns "ABC" and
        // keeps "DE"; with nothing queued it returns 0.
        const std::size_t count = std::min(size, state_->input.size());
        std::copy_n(state_->input.begin(), count, buffer);
        state_->input.erase(0, count);
        return count;
    }

    void purgeInput() override
    {
        std::lock_guard lock(state_->mutex);
        state_->failIfTold("purgeInput", true);
        state_->input.clear();
        state_->actions.push_back({MemoryLine::Action::PurgeInput, {}});
    }

    void purgeOutput() override
    {
        std::lock_guard lock(state_->mutex);
        state_->failIfTold("purgeOutput", true);
        state_->actions.push_back({MemoryLine::Action::PurgeOutput, {}});
    }

    ModemLines modemLines() override
    {
        ModemLines looked;
        {
            std::lock_guard lock(state_->mutex);
            state_->failIfTold("modemLines", false);
            looked = state_->lines;
            // The caller gets the lines from before this change. If it then waits with them as
            // seen, the wait finds a difference and returns at once, which tests a change falling
            // between look and wait.
            if (const auto next = std::exchange(state_->linesAfterNextLook, std::nullopt))
                state_->lines = *next;
        }
        state_->linesChanged.notify_all();
        return looked;
    }

    ModemLines waitForLineChange(ModemLines seen, std::chrono::milliseconds) override
    {
        // Never ends for the limit: a component that needed the limit to see a change would
        // hang its test instead of passing it late.
        std::unique_lock lock(state_->mutex);
        // The condition is tested before sleeping, so a change, loss or interrupt that came
        // earlier is not missed.
        state_->linesChanged.wait(lock, [&] {
            return state_->waitInterrupted || state_->lostError != 0 || state_->lines != seen;
        });
        // A loss throws here, while an interrupt returns the current lines, which may equal seen.
        // The interrupt flag stays set until the next open, so further waits return at once too.
        state_->failIfTold("waitForLineChange", false);
        return state_->lines;
    }

    void interruptWait() noexcept override
    {
        {
            std::lock_guard lock(state_->mutex);
            state_->waitInterrupted = true;
        }
        state_->linesChanged.notify_all();
    }

private:
    std::shared_ptr<MemoryLine::State> state_;
};

}  // namespace

MemoryLine::MemoryLine() : state_(std::make_shared<State>()) {}

std::shared_ptr<MemoryLine> MemoryLine::Create()
{
    return std::shared_ptr<MemoryLine>(new MemoryLine());
}

TComPort::DeviceOpener MemoryLine::opener()
{
    // Captures the shared state rather than this, so the opener and its devices stay usable after
    // the MemoryLine is gone.
    return [state = state_](const std::string&) { return std::make_unique<MemorySerialDevice>(state); };
}

void MemoryLine::setCTS(bool on)
{
    {
        std::lock_guard lock(state_->mutex);
        state_->lines.cts = on;
    }
    state_->linesChanged.notify_all();
}

void MemoryLine::setDSR(bool on)
{
    {
        std::lock_guard lock(state_->mutex);
        state_->lines.dsr = on;
    }
    state_->linesChanged.notify_all();
}

void MemoryLine::changeLinesAfterNextLook(ModemLines lines)
{
    std::lock_guard lock(state_->mutex);
    state_->linesAfterNextLook = lines;
}

void MemoryLine::receive(const std::string& bytes)
{
    std::lock_guard lock(state_->mutex);
    // Wakes nobody, since queued input is not part of what waitForLineChange() waits for.
    state_->input += bytes;
}

void MemoryLine::failOpenWith(int code)
{
    std::lock_guard lock(state_->mutex);
    state_->openError = code;
}

void MemoryLine::failCallsWith(int code)
{
    std::lock_guard lock(state_->mutex);
    state_->callError = code;
}

void MemoryLine::loseDevice(int code)
{
    {
        std::lock_guard lock(state_->mutex);
        state_->lostError = code;
    }
    state_->linesChanged.notify_all();
}

std::vector<MemoryLine::Action> MemoryLine::actions() const
{
    std::lock_guard lock(state_->mutex);
    return state_->actions;
}

std::string MemoryLine::written() const
{
    std::lock_guard lock(state_->mutex);
    std::string bytes;
    // Only Write actions carry bytes, so the others add nothing. After clearActions() this starts
    // again from empty.
    for (const Action& action : state_->actions)
        bytes += action.bytes;
    return bytes;
}

void MemoryLine::clearActions()
{
    std::lock_guard lock(state_->mutex);
    state_->actions.clear();
}

bool MemoryLine::isOpen() const
{
    std::lock_guard lock(state_->mutex);
    return state_->open;
}

TComSettings MemoryLine::lastSettings() const
{
    std::lock_guard lock(state_->mutex);
    // Kept from the last successful open; closing does not reset them.
    return state_->settings;
}
