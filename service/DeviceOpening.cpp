/*
 * Supplies two ways to open a device without holding up the loop, both ending in the done
 * callback. ThreadOpen makes and opens the device on its own thread and posts the outcome;
 * LoopOpen starts a network device that reports back by itself. OpenOnLoop picks between them by
 * the address.
 */
#include "DeviceOpening.h"

#include "LoopNetworkDevice.h"
#include "Transport.h"

#include <thread>

namespace {

class ThreadOpen : public PendingOpen {
public:
    ThreadOpen(EventLoop& loop, const DeviceMaker& makeDevice, const std::string& address, const TComSettings& settings,
               OpenDone done)
        : given_(std::make_shared<bool>(false))
    {
        // The poster is made here, on the loop, so that the outcome is the link's (EventLoop.h).
        thread_ = std::thread([this, post = loop.PostToLoop(), makeDevice, address, settings, done = std::move(done),
                               given = given_]() mutable {
            EarlyOpen outcome = OpenEarly(makeDevice(address), settings);
            post([this, given, done = std::move(done), outcome = std::move(outcome)]() mutable {
                // The object may be gone by now, so the test goes through the lambda's own copy of
                // the flag and touches no member. The flag is set and read on the loop's thread,
                // so it needs no lock.
                if (*given)
                    return;
                thread_.join();
                done(std::move(outcome));
            });
        });
    }
    // The flag goes up before the join, so an outcome posted in the meantime is dropped. After a
    // delivered outcome the thread has been joined already and is no longer joinable.
    ~ThreadOpen() override
    {
        *given_ = true;
        if (thread_.joinable())
            thread_.join();
    }

private:
    std::shared_ptr<bool> given_;  // set on the loop once this open is given up
    std::thread thread_;
};

class LoopOpen : public PendingOpen {
public:
    LoopOpen(std::shared_ptr<LoopNetworkDevice> device, const TComSettings& settings, OpenDone done)
        : device_(std::move(device))
    {
        device_->start(settings, [this, done = std::move(done)](std::exception_ptr failure) {
            // Set before done hands the device on, so that destroying this object from then on
            // leaves the device open.
            ended_ = true;
            done(failure ? EarlyOpen{nullptr, failure} : EarlyOpen{device_, nullptr});
        });
    }
    // The open, unless it ended: an open device belongs to the port from then on.
    ~LoopOpen() override
    {
        if (!ended_)
            device_->close();
    }

private:
    std::shared_ptr<LoopNetworkDevice> device_;
    bool ended_ = false;
};

}  // namespace

DeviceOpening OpenOnThreads(EventLoop& loop, DeviceMaker makeDevice)
{
    return [&loop, makeDevice = std::move(makeDevice)](const std::string& address, const TComSettings& settings,
                                                       OpenDone done) -> std::unique_ptr<PendingOpen> {
        return std::make_unique<ThreadOpen>(loop, makeDevice, address, settings, std::move(done));
    };
}

DeviceOpening OpenOnLoop(EventLoop& loop, NameResolver& resolver, DeviceMaker makeDevice, NetworkTimeouts timeouts)
{
    return [&loop, &resolver, onThreads = OpenOnThreads(loop, std::move(makeDevice)), timeouts](
               const std::string& address, const TComSettings& settings, OpenDone done) {
        if (TransportOf(address) != Transport::Rfc2217)
            return onThreads(address, settings, std::move(done));
        auto device = std::make_shared<LoopNetworkDevice>(address, loop, resolver, timeouts);
        return std::unique_ptr<PendingOpen>(std::make_unique<LoopOpen>(std::move(device), settings, std::move(done)));
    };
}
