#pragma once
// The broker connection over libmosquitto: one client with its own network thread, connecting
// in the background, reconnecting with a growing back-off (1 s doubling to 30 s) for as long as
// it runs, and leaving a retained last will for the broker to publish if the service dies, which
// it also publishes itself when it stops. Messages are retained and QoS 1.
//
// The events happen on the client's network thread; each is handed to the receiver's thread
// through the post it gave (the event loop's, as the ports' line events are), and runs there.

#include "StateBoard.h"

#include <functional>
#include <string>

struct mosquitto;

class MosquittoBroker : public BrokerClient {
public:
    // Hands a task to the receiver's thread; must not block the caller.
    using Post = std::function<void(std::function<void()> task)>;

    struct Events {
        std::function<void()> Connected;
        std::function<void(const std::string& reason)> Disconnected;
        std::function<void()> Delivered;  // one message acknowledged
    };

    struct Message {
        std::string Topic;
        std::string Payload;
    };

    // Throws std::runtime_error when the client cannot be made.
    MosquittoBroker(std::string host, int port, Message will, Post post, Events events);
    ~MosquittoBroker() override;
    MosquittoBroker(const MosquittoBroker&) = delete;
    MosquittoBroker& operator=(const MosquittoBroker&) = delete;

    // Tries to connect. Once an attempt has got under way (the result is ""), the network
    // thread runs and reconnects by itself from then on; an attempt that failed at once (the
    // result is its text) is the caller's to repeat.
    std::string Connect();
    PublishResult Publish(const std::string& topic, const std::string& payload) override;
    // Publishes the last will itself, disconnects cleanly (so the broker need not) and ends the
    // network thread.
    void Stop();

private:
    void HandOver(std::function<void()> event) const { post_(std::move(event)); }
    void Disconnected(std::string reason) const
    {
        HandOver([event = events_.Disconnected, reason = std::move(reason)] { event(reason); });
    }

    std::string host_;
    int port_;
    Message will_;
    Post post_;
    Events events_;
    mosquitto* client_ = nullptr;
    bool running_ = false;
};
