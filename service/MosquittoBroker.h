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
// The back-off starts again from its first pause only after a connection that lasted
// (LastingConnection(): up for a keepalive at least), so that a broker that takes the login and
// then drops the connection, or a client of the same id that takes the session over, is
// retried at growing pauses rather than every second. A session taken over never counts as
// lasting: taking it back at once would only throw the other client off in turn.
//
// It speaks MQTT 5, and MQTT 3.1.1 to a broker that refuses 5 (from then on, for this client).
// Over MQTT 5 the broker answers each message with a reason, and one it refused (its ACL lets
// the service's user not write the topic) is told once per topic, until the broker takes a
// message on the topic again; over 3.1.1 a broker drops such messages without a word.
//
// It leaves a retained last will for the broker to publish if the service dies, which it also
// publishes itself when it stops. Messages are retained and QoS 1. Events reach the receiver
// through the loop's queue, never from inside the library's calls.
//
// The topic filters subscribed to are kept, and subscribed to again at every connection (the
// session is clean); each message that arrives on them is told, with whether the broker kept it
// retained. A subscription the broker refuses (its ACL lets the service's user not read the
// filter) is told at each connection it is refused at.

#include "BrokerSettings.h"
#include "BrokerTls.h"
#include "EventLoop.h"
#include "LinkTiming.h"
#include "NameResolver.h"
#include "StateBoard.h"

#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

struct mosquitto;

class MosquittoBroker : public BrokerClient {
public:
    // A message the broker would not take, over MQTT 5: its topic and the broker's reason in the
    // library's words ("Not authorized"). Unauthorized: the broker's ACL lets the service's user
    // not write the topic, which granting it mends.
    struct Refusal {
        std::string Topic;
        std::string Reason;
        bool Unauthorized = false;
    };

    // The pause before the next attempt after the given number of failures in a row (1 for the first).
    using BackOff = std::function<std::chrono::milliseconds(int failures)>;

    struct Message {
        std::string Topic;
        std::string Payload;
        bool Retained = false;  // received: the broker kept it, and hands it to every new subscriber
    };

    struct Events {
        std::function<void()> Connected;
        std::function<void(const std::string& reason)> Disconnected;  // a connection ended
        std::function<void(const std::string& reason)> Unreachable;   // an attempt failed; the next follows the back-off
        std::function<void()> Delivered;                              // one message acknowledged, taken or refused
        std::function<void(const Refusal& refusal)> PublishRefused;   // once per topic until one is taken again
        std::function<void(const Message& message)> Received;         // a message on a filter subscribed to
        std::function<void(const Refusal& refusal)> SubscribeRefused; // Topic is the filter
    };

    // Throws std::runtime_error when the client cannot be made: the library refuses to start, or
    // a TLS file cannot be used. resolver looks the broker's name up; it outlives the client.
    MosquittoBroker(EventLoop& loop, NameResolver& resolver, const BrokerSettings& settings, Message will, Events events,
                    BackOff backOff = RelinkDelay);
    ~MosquittoBroker() override;
    MosquittoBroker(const MosquittoBroker&) = delete;
    MosquittoBroker& operator=(const MosquittoBroker&) = delete;

    // Starts the first attempt. Throws std::runtime_error, then or from the loop later, when the
    // library refuses what no retry would change.
    void Start();
    PublishResult Publish(const std::string& topic, const std::string& payload) override;
    // Subscribes to filter (QoS 1) now, when connected, and at every connection from then on.
    // Throws std::invalid_argument for a filter no broker takes ("shop/#/x", not UTF-8).
    void Subscribe(const std::string& filter);
    // Once the loop has stopped: publishes the last will itself and disconnects cleanly (so the
    // broker need not) once the broker has acknowledged every message, waiting at most half a
    // second in all.
    void Stop();

    // How long a broker has to answer a connection: the keepalive, at most 10 s.
    std::chrono::seconds AnswerTime() const;
    // How long a connection must have been up for the back-off to start again: the keepalive.
    std::chrono::seconds LastingConnection() const { return settings_.Keepalive; }
    // Whether the client speaks MQTT 5 to the broker, which tells refused messages; false once
    // the broker refused it for 3.1.1.
    bool SpeaksMqtt5() const { return mqtt5_; }

private:
    enum class Phase { Waiting, LookingUp, Connecting, Connected, Stopped };

    void LookUp();
    void LookedUp(const ResolvedName& answer);
    void ConnectNext();
    void OnSocket(std::uint32_t events);
    void OnConnack(int code);
    void OnAcknowledged(int messageId, int reasonCode);
    void OnSubscribed(int messageId, int grantedQoS);
    void SendSubscription(const std::string& filter);
    void OnLost(int result, int systemError);
    void Drop(const std::string& reason, bool sessionTakenOver = false);
    void AttemptFailed(const std::string& reason);
    void Retry(std::chrono::milliseconds delay);
    std::string AttemptFailure(int result, int systemError);
    std::string HangUpReason(int systemError);
    std::string ResultWords(int result, int systemError) const;
    void SpeakMqtt(int version);
    void Watch(int fd);
    void Unwatch();
    void WatchWrites();
    void KeepAlive();
    void Settle(EventLoop::Clock::time_point deadline, bool untilAcknowledged);
    // Events reach the owner through the loop, and never after the client is gone.
    void Tell(std::function<void()> event)
    {
        loop_.Post([alive = std::weak_ptr<const bool>(alive_), event = std::move(event)] {
            if (!alive.expired())
                event();
        });
    }

    EventLoop& loop_;
    BrokerSettings settings_;
    Message will_;
    Events events_;
    BackOff backOff_;
    std::unique_ptr<BrokerTls> tls_;
    mosquitto* client_ = nullptr;
    std::shared_ptr<const bool> alive_ = std::make_shared<const bool>(true);
    Phase phase_ = Phase::Waiting;
    NameResolver& resolver_;
    NameResolver::Ticket lookup_ = 0;   // the broker's name being looked up
    std::vector<std::string> addresses_;  // of the broker's name, from the latest look-up
    std::size_t nextAddress_ = 0;
    int failures_ = 0;                 // attempts failed and connections that did not last, in a row
    EventLoop::Clock::time_point connectedAt_;
    bool mqtt5_ = true;
    bool mqtt5Refused_ = false;        // the broker refused MQTT 5 in the attempt under way
    std::unordered_map<int, std::string> unacknowledged_;  // by message id, the topics of messages the broker has not acknowledged
    std::set<std::string> refusedTopics_;  // refused and told, none taken since
    std::vector<std::string> filters_;     // subscribed to, in the order asked
    std::unordered_map<int, std::string> pendingSubscriptions_;  // by message id, the filters not yet granted
    int watched_ = -1;                 // the client's socket, while the loop watches it
    bool watchingWrites_ = false;
    std::string refusal_;              // the broker's CONNACK refusal, in words
    std::string libraryError_;         // the newest error the library logged during the attempt
    int connectError_ = 0;             // the system's error the library met while connecting
    EventLoop::TimerId answerTimer_ = 0;
    EventLoop::TimerId keepAliveTimer_ = 0;
    EventLoop::TimerId retryTimer_ = 0;
};
