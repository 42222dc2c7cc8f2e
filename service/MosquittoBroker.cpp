#include "MosquittoBroker.h"

#include <mosquitto.h>
#include <mqtt_protocol.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <stdexcept>
#include <string_view>
#include <sys/epoll.h>
#include <sys/socket.h>

using namespace std::chrono_literals;

namespace {

constexpr int QoS = 1;
constexpr bool Retain = true;
constexpr bool CleanSession = true;
constexpr std::chrono::seconds LongestAnswerTime = 10s;
constexpr std::chrono::seconds KeepAliveTick = 1s;
constexpr std::chrono::milliseconds StopPatience = 500ms;
// What the library says of a connection it cannot even try, which no retry would change.
constexpr std::array<int, 3> ClientFaults{MOSQ_ERR_INVAL, MOSQ_ERR_NOMEM, MOSQ_ERR_NOT_SUPPORTED};
// The system's errors that end a connection before it began.
constexpr std::array<int, 5> ConnectionErrors{ECONNREFUSED, ECONNRESET, ENETUNREACH, EHOSTUNREACH, ETIMEDOUT};

// libmosquitto wants its library set up once per process, before any client, and cleaned up
// after the last one.
void InitialiseLibraryOnce()
{
    static const struct Library {
        int Result = mosquitto_lib_init();
        ~Library() { mosquitto_lib_cleanup(); }
    } library;
    if (library.Result != MOSQ_ERR_SUCCESS)
        throw std::runtime_error(std::string("the MQTT client library cannot start: ") + mosquitto_strerror(library.Result));
}

void Require(int result, const char* what)
{
    if (result != MOSQ_ERR_SUCCESS)
        throw std::runtime_error(std::string("cannot set up the MQTT client's ") + what + ": " + mosquitto_strerror(result));
}

// The refusals an MQTT 3.1.1 broker may answer a CONNECT with (1 to 5), as the MQTT 5 reasons of
// the same meaning, so that a refusal reads alike in both.
constexpr std::array<int, 5> Mqtt5ReasonOfRefusal{MQTT_RC_UNSUPPORTED_PROTOCOL_VERSION, MQTT_RC_CLIENTID_NOT_VALID,
                                                  MQTT_RC_SERVER_UNAVAILABLE, MQTT_RC_BAD_USERNAME_OR_PASSWORD,
                                                  MQTT_RC_NOT_AUTHORIZED};

// A CONNACK's refusal, of either version, in the library's words.
std::string RefusalWords(int code)
{
    if (code >= 1 && code <= static_cast<int>(Mqtt5ReasonOfRefusal.size()))
        code = Mqtt5ReasonOfRefusal[static_cast<std::size_t>(code - 1)];
    return mosquitto_reason_string(code);
}

// "OpenSSL Error[0]: error:0A000086:SSL routines::certificate verify failed": the last part.
std::string OpenSslReason(std::string_view line)
{
    return std::string(line.substr(line.rfind(':') + 1));
}

// The system's error pending on a socket, taken off it; 0 when there is none.
int PendingError(int fd)
{
    int error = 0;
    socklen_t size = sizeof error;
    return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 ? error : 0;
}

} // namespace

MosquittoBroker::MosquittoBroker(EventLoop& loop, NameResolver& resolver, const BrokerSettings& settings, Message will,
                                 Events events, BackOff backOff)
    : loop_(loop), settings_(settings), will_(std::move(will)), events_(std::move(events)), backOff_(std::move(backOff)),
      resolver_(resolver)
{
    InitialiseLibraryOnce();
    if (settings_.Tls)
        tls_ = std::make_unique<BrokerTls>(settings_);
    client_ = mosquitto_new(settings_.ClientId.empty() ? nullptr : settings_.ClientId.c_str(), CleanSession, this);
    if (!client_)
        throw std::runtime_error(std::string("cannot make an MQTT client: ") + std::strerror(errno));
    SpeakMqtt(MQTT_PROTOCOL_V5);
    Require(mosquitto_will_set(client_, will_.Topic.c_str(), static_cast<int>(will_.Payload.size()),
                               will_.Payload.data(), QoS, Retain),
            "last will");
    if (!settings_.User.empty())
        Require(mosquitto_username_pw_set(client_, settings_.User.c_str(),
                                          settings_.Password.empty() ? nullptr : settings_.Password.c_str()),
                "login");
    if (tls_) {
        Require(mosquitto_int_option(client_, MOSQ_OPT_SSL_CTX_WITH_DEFAULTS, 0), "TLS settings");
        Require(mosquitto_void_option(client_, MOSQ_OPT_SSL_CTX, tls_->Context()), "TLS context");
    }
    // Called inside the library's calls, on the loop: each only notes what happened.
    mosquitto_connect_v5_callback_set(client_, [](mosquitto*, void* self, int code, int, const mosquitto_property*) {
        static_cast<MosquittoBroker*>(self)->OnConnack(code);
    });
    mosquitto_disconnect_callback_set(client_, [](mosquitto*, void* self, int result) {
        static_cast<MosquittoBroker*>(self)->OnLost(result, errno);
    });
    mosquitto_publish_v5_callback_set(client_, [](mosquitto*, void* self, int messageId, int reasonCode,
                                                  const mosquitto_property*) {
        static_cast<MosquittoBroker*>(self)->OnAcknowledged(messageId, reasonCode);
    });
    mosquitto_subscribe_callback_set(client_, [](mosquitto*, void* self, int messageId, int count, const int* granted) {
        static_cast<MosquittoBroker*>(self)->OnSubscribed(messageId, count > 0 ? granted[0] : MQTT_RC_UNSPECIFIED);
    });
    mosquitto_message_callback_set(client_, [](mosquitto*, void* self, const mosquitto_message* message) {
        auto& broker = *static_cast<MosquittoBroker*>(self);
        if (!broker.events_.Received)
            return;
        Message received{message->topic, std::string(static_cast<const char*>(message->payload),
                                                     static_cast<std::size_t>(message->payloadlen)),
                         message->retain};
        broker.Tell([event = broker.events_.Received, received = std::move(received)] { event(received); });
    });
    mosquitto_log_callback_set(client_, [](mosquitto*, void* self, int level, const char* line) {
        if (level == MOSQ_LOG_ERR && std::string_view(line).starts_with("OpenSSL Error"))
            static_cast<MosquittoBroker*>(self)->libraryError_ = OpenSslReason(line);
    });
}

MosquittoBroker::~MosquittoBroker()
{
    resolver_.Cancel(std::exchange(lookup_, 0));
    loop_.Cancel(retryTimer_);
    Unwatch();
    mosquitto_destroy(client_);
}

std::chrono::seconds MosquittoBroker::AnswerTime() const
{
    return std::min(settings_.Keepalive, LongestAnswerTime);
}

void MosquittoBroker::SpeakMqtt(int version)
{
    Require(mosquitto_int_option(client_, MOSQ_OPT_PROTOCOL_VERSION, version), "MQTT version");
    mqtt5_ = version == MQTT_PROTOCOL_V5;
}

void MosquittoBroker::Start()
{
    LookUp();
}

void MosquittoBroker::LookUp()
{
    phase_ = Phase::LookingUp;
    lookup_ = resolver_.Look(settings_.Host, settings_.Port, [this](const ResolvedName& answer) { LookedUp(answer); });
}

void MosquittoBroker::LookedUp(const ResolvedName& answer)
{
    lookup_ = 0;
    addresses_.clear();
    for (const ResolvedName::Address& address : answer.addresses)
        if (std::string host = NumericHost(address); !host.empty() && std::ranges::find(addresses_, host) == addresses_.end())
            addresses_.push_back(std::move(host));
    nextAddress_ = 0;
    if (addresses_.empty())
        AttemptFailed("cannot look up " + settings_.Host + ": " + LookupFailureWords(answer));
    else
        ConnectNext();
}

void MosquittoBroker::ConnectNext()
{
    const std::string& address = addresses_.at(nextAddress_++);
    refusal_.clear();
    mqtt5Refused_ = false;
    libraryError_.clear();
    if (tls_)
        tls_->TakeRefusal();
    phase_ = Phase::Connecting;
    errno = 0;
    const int result = mosquitto_connect_async(client_, address.c_str(), settings_.Port,
                                               static_cast<int>(settings_.Keepalive.count()));
    // The library's first write may meet the refusal and pass over it: it is kept for the hang-up.
    connectError_ = std::ranges::find(ConnectionErrors, errno) != ConnectionErrors.end() ? errno : 0;
    if (std::ranges::find(ClientFaults, result) != ClientFaults.end())
        throw std::runtime_error("the MQTT client cannot connect to " + address + ": " + mosquitto_strerror(result));
    if (result != MOSQ_ERR_SUCCESS) {
        AttemptFailed(AttemptFailure(result, errno));
        return;
    }
    Watch(mosquitto_socket(client_));
    answerTimer_ = loop_.At(EventLoop::Clock::now() + AnswerTime(), [this] {
        answerTimer_ = 0;
        Drop("no answer within " + std::to_string(AnswerTime().count()) + " s");
    });
}

// A socket the broker hung up on, and that the library has not closed, is given up here: the
// library may wait on it for a handshake that cannot come.
void MosquittoBroker::OnSocket(std::uint32_t events)
{
    const int fd = watched_;
    const bool hungUp = (events & (EPOLLHUP | EPOLLERR)) != 0;
    const int pendingError = hungUp ? PendingError(fd) : 0;
    const int hangUpError = pendingError != 0 ? pendingError : connectError_;
    int result = MOSQ_ERR_SUCCESS;
    if (events & (EPOLLIN | EPOLLHUP | EPOLLERR))
        result = mosquitto_loop_read(client_, 1);
    const int systemError = errno;
    if (watched_ == fd && result == MOSQ_ERR_SUCCESS && (events & EPOLLOUT))
        result = mosquitto_loop_write(client_, 1);
    if (watched_ != fd)
        return;
    if (mosquitto_socket(client_) != fd)
        OnLost(result == MOSQ_ERR_SUCCESS ? MOSQ_ERR_CONN_LOST : result, systemError);
    else if (hungUp)
        Drop(HangUpReason(hangUpError));
    else
        WatchWrites();
}

// The library closes the connection next after a refusal. A broker of MQTT 3.1.1 refuses 5 with
// its own "unacceptable protocol version", which the library hands on as MQTT 5's.
void MosquittoBroker::OnConnack(int code)
{
    if (code == MQTT_RC_UNSUPPORTED_PROTOCOL_VERSION && mqtt5_) {
        mqtt5Refused_ = true;
        return;
    }
    if (code != 0) {
        refusal_ = RefusalWords(code);
        return;
    }
    loop_.Cancel(std::exchange(answerTimer_, 0));
    phase_ = Phase::Connected;
    connectedAt_ = EventLoop::Clock::now();
    connectError_ = 0;
    // Only now: until the broker answered, the answer timer stands for the keepalive.
    keepAliveTimer_ = loop_.At(EventLoop::Clock::now() + KeepAliveTick, [this] { KeepAlive(); });
    Tell(events_.Connected);
    pendingSubscriptions_.clear();
    for (const std::string& filter : filters_)
        SendSubscription(filter);
}

void MosquittoBroker::Subscribe(const std::string& filter)
{
    if (mosquitto_sub_topic_check(filter.c_str()) != MOSQ_ERR_SUCCESS || mosquitto_validate_utf8(filter.c_str(), static_cast<int>(filter.size())) != MOSQ_ERR_SUCCESS)
        throw std::invalid_argument("not a topic filter a broker takes: " + filter);
    filters_.push_back(filter);
    if (phase_ == Phase::Connected)
        SendSubscription(filter);
}

// Sent at once or, should the library not take it now, at the next connection.
void MosquittoBroker::SendSubscription(const std::string& filter)
{
    int messageId = 0;
    if (mosquitto_subscribe(client_, &messageId, filter.c_str(), QoS) == MOSQ_ERR_SUCCESS)
        pendingSubscriptions_[messageId] = filter;
    WatchWrites();
}

// The broker's answer to a subscription: the QoS granted, or a refusal (0x80 and up).
void MosquittoBroker::OnSubscribed(int messageId, int grantedQoS)
{
    const auto pending = pendingSubscriptions_.find(messageId);
    if (pending == pendingSubscriptions_.end())
        return;
    const std::string filter = std::move(pending->second);
    pendingSubscriptions_.erase(pending);
    if (grantedQoS < MQTT_RC_UNSPECIFIED || !events_.SubscribeRefused)
        return;
    Tell([event = events_.SubscribeRefused,
          refusal = Refusal{filter, mosquitto_reason_string(grantedQoS), grantedQoS == MQTT_RC_NOT_AUTHORIZED}] {
        event(refusal);
    });
}

// The broker's answer to a message: taken, or refused with its reason (MQTT 5 only).
void MosquittoBroker::OnAcknowledged(int messageId, int reasonCode)
{
    const auto message = unacknowledged_.find(messageId);
    if (message == unacknowledged_.end())
        return;
    const std::string topic = std::move(message->second);
    unacknowledged_.erase(message);
    Tell(events_.Delivered);
    if (reasonCode < MQTT_RC_UNSPECIFIED) {
        refusedTopics_.erase(topic);
        return;
    }
    if (!refusedTopics_.insert(topic).second)
        return;
    Tell([event = events_.PublishRefused,
          refusal = Refusal{topic, mosquitto_reason_string(reasonCode), reasonCode == MQTT_RC_NOT_AUTHORIZED}] {
        event(refusal);
    });
}

// The library closed its socket, or found it closed. result is the library's, or the reason of
// the broker's DISCONNECT (MQTT 5; 128 and up).
void MosquittoBroker::OnLost(int result, int systemError)
{
    if (phase_ == Phase::Stopped) {
        Tell([event = events_.Disconnected] { event("disconnected"); });
        return;
    }
    if (watched_ < 0)
        return;  // given up already
    if (phase_ != Phase::Connected)
        Drop(AttemptFailure(result, systemError));
    else
        Drop(ResultWords(result, systemError), result == MQTT_RC_SESSION_TAKEN_OVER);
}

// Stops watching the socket; the library closes it at the next attempt at the latest.
void MosquittoBroker::Drop(const std::string& reason, bool sessionTakenOver)
{
    Unwatch();
    if (phase_ != Phase::Connected) {
        AttemptFailed(reason);
        return;
    }
    if (!sessionTakenOver && EventLoop::Clock::now() - connectedAt_ >= LastingConnection())
        failures_ = 0;
    Tell([event = events_.Disconnected, reason] { event(reason); });
    Retry(backOff_(++failures_));
}

// A broker that refused MQTT 5 is asked again at once, over 3.1.1.
void MosquittoBroker::AttemptFailed(const std::string& reason)
{
    if (std::exchange(mqtt5Refused_, false)) {
        SpeakMqtt(MQTT_PROTOCOL_V311);
        --nextAddress_;
        Retry(0ms);
        return;
    }
    if (nextAddress_ < addresses_.size()) {
        Retry(0ms);
        return;
    }
    Tell([event = events_.Unreachable, reason] { event(reason); });
    Retry(backOff_(++failures_));
}

// The next address of the latest look-up, or a fresh look-up once they are all tried.
void MosquittoBroker::Retry(std::chrono::milliseconds delay)
{
    phase_ = Phase::Waiting;
    retryTimer_ = loop_.At(EventLoop::Clock::now() + delay, [this] {
        retryTimer_ = 0;
        if (nextAddress_ < addresses_.size())
            ConnectNext();
        else
            LookUp();
    });
}

// A library result in words; systemError is the system's error that came with it.
std::string MosquittoBroker::ResultWords(int result, int systemError) const
{
    if (result == MOSQ_ERR_ERRNO)
        return std::strerror(systemError);
    if (result == MOSQ_ERR_KEEPALIVE)  // which the library has no words for
        return "no answer within the keepalive of " + std::to_string(settings_.Keepalive.count()) + " s";
    if (result == MQTT_RC_SESSION_TAKEN_OVER)
        return std::string(mosquitto_reason_string(result)) + ": another client connected with the client id " +
               settings_.ClientId;
    if (result >= MQTT_RC_UNSPECIFIED)
        return std::string("the broker disconnected: ") + mosquitto_reason_string(result);
    return mosquitto_strerror(result);
}

// Why the broker hung up a connection the library still holds.
std::string MosquittoBroker::HangUpReason(int systemError)
{
    if (systemError != 0)
        return std::strerror(systemError);
    if (phase_ != Phase::Connected && (!libraryError_.empty() || !tls_))
        return AttemptFailure(MOSQ_ERR_CONN_LOST, 0);
    return "the broker closed the connection";
}

// Why an attempt failed: the broker's refusal, the TLS handshake's, or the library's result. A
// TLS listener closes a plain connection without a word.
std::string MosquittoBroker::AttemptFailure(int result, int systemError)
{
    if (!refusal_.empty())
        return "refused the login: " + refusal_;
    if (!tls_ && result == MOSQ_ERR_CONN_LOST)
        return "The connection was lost before the broker answered; it may want TLS (mqtts://)";
    if (tls_) {
        if (const std::string refusal = tls_->TakeRefusal(); !refusal.empty())
            return "TLS handshake failed: the broker's certificate was refused (" + refusal + ")";
        if (!libraryError_.empty())
            return "TLS handshake failed: " + libraryError_;
    }
    return ResultWords(result, systemError);
}

void MosquittoBroker::Watch(int fd)
{
    watched_ = fd;
    watchingWrites_ = mosquitto_want_write(client_);
    loop_.Watch(fd, EPOLLIN | (watchingWrites_ ? EPOLLOUT : 0u), [this](std::uint32_t events) { OnSocket(events); });
}

void MosquittoBroker::Unwatch()
{
    if (watched_ < 0)
        return;
    loop_.Unwatch(std::exchange(watched_, -1));
    loop_.Cancel(std::exchange(keepAliveTimer_, 0));
    loop_.Cancel(std::exchange(answerTimer_, 0));
}

void MosquittoBroker::WatchWrites()
{
    if (watched_ < 0)
        return;
    const bool wanted = mosquitto_want_write(client_);
    if (wanted == watchingWrites_)
        return;
    watchingWrites_ = wanted;
    loop_.ChangeWatch(watched_, EPOLLIN | (wanted ? EPOLLOUT : 0u));
}

// Pings a quiet broker, and gives up on one that did not answer within the keepalive.
void MosquittoBroker::KeepAlive()
{
    keepAliveTimer_ = 0;
    const int fd = watched_;
    mosquitto_loop_misc(client_);
    if (watched_ != fd)
        return;
    if (mosquitto_socket(client_) != fd) {
        OnLost(MOSQ_ERR_KEEPALIVE, 0);
        return;
    }
    WatchWrites();
    keepAliveTimer_ = loop_.At(EventLoop::Clock::now() + KeepAliveTick, [this] { KeepAlive(); });
}

PublishResult MosquittoBroker::Publish(const std::string& topic, const std::string& payload)
{
    // What the client says of the message itself; anything else (no connection, no memory)
    // passes, and the message waits for it to pass.
    static constexpr std::array<int, 4> RefusalsOfTheMessage{MOSQ_ERR_INVAL, MOSQ_ERR_PAYLOAD_SIZE,
                                                             MOSQ_ERR_MALFORMED_UTF8, MOSQ_ERR_OVERSIZE_PACKET};
    int messageId = 0;
    const int result = mosquitto_publish(client_, &messageId, topic.c_str(), static_cast<int>(payload.size()),
                                         payload.data(), QoS, Retain);
    WatchWrites();
    if (result == MOSQ_ERR_SUCCESS) {
        unacknowledged_[messageId] = topic;
        return {};
    }
    if (std::ranges::find(RefusalsOfTheMessage, result) != RefusalsOfTheMessage.end())
        return {PublishResult::Refused, mosquitto_strerror(result)};
    return {PublishResult::Later, {}};
}

void MosquittoBroker::Stop()
{
    const bool connected = phase_ == Phase::Connected;
    phase_ = Phase::Stopped;
    resolver_.Cancel(std::exchange(lookup_, 0));
    loop_.Cancel(std::exchange(retryTimer_, 0));
    Unwatch();
    if (!connected)
        return;
    Publish(will_.Topic, will_.Payload);
    const auto deadline = EventLoop::Clock::now() + StopPatience;
    // Every message acknowledged first: a socket closed with acknowledgements unread is reset,
    // and the broker would lose what it had not read yet (the links' last states, the will).
    Settle(deadline, true);
    mosquitto_disconnect(client_);
    Settle(deadline, false);
}

// Writes what the client holds and, when asked, reads until the broker has acknowledged every
// message, waiting on the socket itself: the loop no longer runs.
void MosquittoBroker::Settle(EventLoop::Clock::time_point deadline, bool untilAcknowledged)
{
    while (mosquitto_socket(client_) >= 0) {
        const bool writing = mosquitto_want_write(client_);
        const bool reading = untilAcknowledged && !unacknowledged_.empty();
        if (!writing && !reading)
            return;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - EventLoop::Clock::now());
        pollfd ready{mosquitto_socket(client_), static_cast<short>((writing ? POLLOUT : 0) | (reading ? POLLIN : 0)), 0};
        if (left <= 0ms || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0)
            return;
        if (ready.revents & POLLOUT)
            mosquitto_loop_write(client_, 1);
        if (ready.revents & (POLLIN | POLLHUP | POLLERR))
            mosquitto_loop_read(client_, 1);
    }
}
