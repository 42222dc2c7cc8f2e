#include "MosquittoBroker.h"

#include "LinkTiming.h"

#include <mosquitto.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace {

constexpr int QoS = 1;
constexpr bool Retain = true;
constexpr int KeepAliveSeconds = 30;

// libmosquitto wants its library set up once per process, before any client, and cleaned up
// after the last one.
void InitialiseLibraryOnce()
{
    static const struct Library {
        Library() { mosquitto_lib_init(); }
        ~Library() { mosquitto_lib_cleanup(); }
    } library;
}

} // namespace

MosquittoBroker::MosquittoBroker(std::string host, int port, Message will, Post post, Events events)
    : host_(std::move(host)), port_(port), will_(std::move(will)), post_(std::move(post)), events_(std::move(events))
{
    InitialiseLibraryOnce();
    client_ = mosquitto_new(nullptr, true, this);
    if (!client_)
        throw std::runtime_error("cannot make an MQTT client");
    mosquitto_will_set(client_, will_.Topic.c_str(), static_cast<int>(will_.Payload.size()), will_.Payload.data(), QoS,
                       Retain);
    mosquitto_reconnect_delay_set(client_, static_cast<unsigned>(FirstRelinkDelay.count()),
                                  static_cast<unsigned>(LongestRelinkDelay.count()), true);
    // On the network thread: each event only travels on.
    mosquitto_connect_callback_set(client_, [](mosquitto*, void* self, int result) {
        const auto& broker = *static_cast<const MosquittoBroker*>(self);
        if (result == 0)
            broker.HandOver(broker.events_.Connected);
        else
            broker.Disconnected(std::string("refused: ") + mosquitto_connack_string(result));
    });
    mosquitto_disconnect_callback_set(client_, [](mosquitto*, void* self, int result) {
        static_cast<const MosquittoBroker*>(self)->Disconnected(result == 0 ? "disconnected" : mosquitto_strerror(result));
    });
    mosquitto_publish_callback_set(client_, [](mosquitto*, void* self, int) {
        const auto& broker = *static_cast<const MosquittoBroker*>(self);
        broker.HandOver(broker.events_.Delivered);
    });
}

MosquittoBroker::~MosquittoBroker()
{
    if (running_)
        mosquitto_loop_stop(client_, true);
    mosquitto_destroy(client_);
}

std::string MosquittoBroker::Connect()
{
    // The client's thread retries only a connection that once got under way; a refusal at the
    // first attempt ends it, so it starts after one.
    const int result = mosquitto_connect_async(client_, host_.c_str(), port_, KeepAliveSeconds);
    if (result != MOSQ_ERR_SUCCESS)
        return result == MOSQ_ERR_ERRNO ? std::strerror(errno) : mosquitto_strerror(result);
    const int started = mosquitto_loop_start(client_);
    if (started != MOSQ_ERR_SUCCESS)
        throw std::runtime_error(std::string("cannot start the MQTT client: ") + mosquitto_strerror(started));
    running_ = true;
    return {};
}

PublishResult MosquittoBroker::Publish(const std::string& topic, const std::string& payload)
{
    // What the client says of the message itself; anything else (no connection, no memory)
    // passes, and the message waits for it to pass.
    static constexpr std::array<int, 4> RefusalsOfTheMessage{MOSQ_ERR_INVAL, MOSQ_ERR_PAYLOAD_SIZE,
                                                             MOSQ_ERR_MALFORMED_UTF8, MOSQ_ERR_OVERSIZE_PACKET};
    const int result = mosquitto_publish(client_, nullptr, topic.c_str(), static_cast<int>(payload.size()),
                                         payload.data(), QoS, Retain);
    if (result == MOSQ_ERR_SUCCESS)
        return {};
    if (std::ranges::find(RefusalsOfTheMessage, result) != RefusalsOfTheMessage.end())
        return {PublishResult::Refused, mosquitto_strerror(result)};
    return {PublishResult::Later, {}};
}

void MosquittoBroker::Stop()
{
    if (!running_)
        return;
    Publish(will_.Topic, will_.Payload);
    mosquitto_disconnect(client_);
    mosquitto_loop_stop(client_, false);
    running_ = false;
}
