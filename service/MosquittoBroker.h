#pragma once
// The broker connection over libmosquitto, driven by the service's event loop: no thread of the
// library's own. The loop watches the client's socket (for writing only while the client has
// something to send), and a timer every second lets the client keep the connection alive.
//
// The client connects, and reconnects after any failure, with the service's back-off (1 s
// doubling to 30 s, LinkTiming.h) for as long as it runs. Each attempt looks the broker's name up
// first, off the loop (NameResolver.h), and tries its addresses in turn; a broker that takes the
// connection and gives no answer within AnswerTime() is given up on like one that refused. A
// protocol error, a refused login or a failed TLS handshake only ends that attempt.
//
// It leaves a retained last will for the broker to publish if the service dies, which it also
// publishes itself when it stops. Messages are retained and QoS 1. Events reach the receiver
// through the loop's queue, never from inside the library's calls.

#include "BrokerSettings.h"
#include "BrokerTls.h"
#include "EventLoop.h"
#include "NameResolver.h"
#include "StateBoard.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct mosquitto;

class MosquittoBroker : public BrokerClient {
public:
    struct Events {
        std::function<void()> Connected;
        std::function<void(const std::string& reason)> Disconnected;  // a connection ended
        std::function<void(const std::string& reason)> Unreachable;   // an attempt failed; the next follows the back-off
        std::function<void()> Delivered;                              // one message acknowledged
    };

    struct Message {
        std::string Topic;
        std::string Payload;
    };

    // Throws std::runtime_error when the client cannot be made: the library refuses to start, or
    // a TLS file cannot be used. resolver looks the broker's name up; it outlives the client.
    MosquittoBroker(EventLoop& loop, NameResolver& resolver, const BrokerSettings& settings, Message will, Events events);
    ~MosquittoBroker() override;
    MosquittoBroker(const MosquittoBroker&) = delete;
    MosquittoBroker& operator=(const MosquittoBroker&) = delete;

    // Starts the first attempt. Throws std::runtime_error, then or from the loop later, when the
    // library refuses what no retry would change.
    void Start();
    PublishResult Publish(const std::string& topic, const std::string& payload) override;
    // Once the loop has stopped: publishes the last will itself and disconnects cleanly (so the
    // broker need not) once the broker has acknowledged every message, waiting at most half a
    // second in all.
    void Stop();

    // How long a broker has to answer a connection: the keepalive, at most 10 s.
    std::chrono::seconds AnswerTime() const;

private:
    enum class Phase { Waiting, LookingUp, Connecting, Connected, Stopped };

    void LookUp();
    void LookedUp(const ResolvedName& answer);
    void ConnectNext();
    void OnSocket(std::uint32_t events);
    void OnConnack(int code);
    void OnLost(int result, int systemError);
    void Drop(const std::string& reason);
    void AttemptFailed(const std::string& reason);
    void Retry(std::chrono::milliseconds delay);
    std::string AttemptFailure(int result, int systemError);
    std::string HangUpReason(int systemError);
    std::string ResultWords(int result, int systemError) const;
    void Watch(int fd);
    void Unwatch();
    void WatchWrites();
    void KeepAlive();
    void Settle(EventLoop::Clock::time_point deadline, bool untilAcknowledged);
    void Tell(std::function<void()> event) { loop_.Post(std::move(event)); }

    EventLoop& loop_;
    BrokerSettings settings_;
    Message will_;
    Events events_;
    std::unique_ptr<BrokerTls> tls_;
    mosquitto* client_ = nullptr;
    Phase phase_ = Phase::Waiting;
    NameResolver& resolver_;
    NameResolver::Ticket lookup_ = 0;   // the broker's name being looked up
    std::vector<std::string> addresses_;  // of the broker's name, from the latest look-up
    std::size_t nextAddress_ = 0;
    int failures_ = 0;                 // attempts failed in a row
    long unacknowledged_ = 0;          // messages handed to the client the broker has not acknowledged
    int watched_ = -1;                 // the client's socket, while the loop watches it
    bool watchingWrites_ = false;
    std::string refusal_;              // the broker's CONNACK refusal, in words
    std::string libraryError_;         // the newest error the library logged during the attempt
    int connectError_ = 0;             // the system's error the library met while connecting
    EventLoop::TimerId answerTimer_ = 0;
    EventLoop::TimerId keepAliveTimer_ = 0;
    EventLoop::TimerId retryTimer_ = 0;
};
