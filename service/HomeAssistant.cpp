/*
 * Builds the messages by which Home Assistant discovers a controller's sensors, as topic and JSON
 * payload pairs that the caller has to send. The object id is worked out first, and the discovery
 * topics, the unique ids and the device's identifier are built on it. One device object goes into
 * every configuration, which is what groups the sensors under one device.
 */
#include "HomeAssistant.h"

#include "JsonWriter.h"
#include "StateBoard.h"

#include <array>
#include <cstdint>
#include <cstdio>

namespace {

// The sensors of a controller: the leaf of the topic each reads, and its name.
struct Sensor {
    std::string_view Leaf;
    std::string_view Name;
};

// The header's count sets the size: an entry too many does not compile, one too few leaves a
// sensor with empty texts.
constexpr std::array<Sensor, HomeAssistantSensors> Sensors{{{"state", "State"}, {"link", "Link"}, {"status", "Status"}}};

// Enough of the name to recognise the device by in Home Assistant's entity ids.
constexpr std::size_t ObjectIdNameBytes = 48;

std::uint32_t Fnv1a(std::string_view text)
{
    std::uint32_t hash = 2166136261u;
    for (const char byte : text) {
        // Through unsigned char, as a signed char above 127 would spread its sign over the hash's
        // upper bits.
        hash ^= static_cast<unsigned char>(byte);
        hash *= 16777619u;
    }
    return hash;
}

bool IsSafe(char byte)
{
    return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
           byte == '_' || byte == '-';
}

} // namespace

std::string HomeAssistantObjectId(std::string_view topicPrefix, std::string_view name)
{
    std::string id;
    // Works on bytes, so a two-byte UTF-8 letter becomes "__"; "Mill 1" gives "Mill_1".
    for (const char byte : name.substr(0, ObjectIdNameBytes))
        id += IsSafe(byte) ? byte : '_';
    // The hash takes the whole name, so names that differ only after the cut still get different
    // ids.
    std::string base(topicPrefix);
    base += '/';
    base += name;
    // Exactly '_', 8 digits and the closing NUL.
    char hash[10];
    std::snprintf(hash, sizeof hash, "_%08x", static_cast<unsigned>(Fnv1a(base)));
    id += hash;
    return id;
}

std::vector<std::pair<std::string, std::string>> HomeAssistantConfigs(std::string_view discoveryPrefix,
                                                                      std::string_view topicPrefix,
                                                                      const std::string& name)
{
    const std::string objectId = HomeAssistantObjectId(topicPrefix, name);
    JsonObject device;
    device.Strings("identifiers", {"cnc-timer-link_" + objectId}).String("name", name);
    std::string stateBase(topicPrefix);
    stateBase += '/';
    stateBase += name;
    stateBase += '/';
    std::vector<std::pair<std::string, std::string>> configs;
    for (const Sensor& sensor : Sensors) {
        std::string topic(discoveryPrefix);
        topic += "/sensor/";
        topic += objectId;
        topic += '/';
        topic += sensor.Leaf;
        topic += "/config";
        JsonObject config;
        config.String("name", sensor.Name)
            .String("unique_id", objectId + "_" + std::string(sensor.Leaf))
            .String("state_topic", stateBase + std::string(sensor.Leaf))
            .String("json_attributes_topic", stateBase + "json")
            .String("availability_topic", ServiceTopic(topicPrefix))
            .String("payload_available", ServiceOnline)
            .String("payload_not_available", ServiceOffline)
            .Object("device", device);
        configs.emplace_back(std::move(topic), config.Text());
    }
    return configs;
}
