#pragma once
// Home Assistant's MQTT discovery for the service's controllers: each controller is one device
// with three sensors (its state, link and status topics), announced by retained configuration
// messages at <ha-prefix>/sensor/<object id>/<entity>/config. The device is available while
// <prefix>/service says online.

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The sensors of a controller's device: state, link and status.
inline constexpr std::size_t HomeAssistantSensors = 3;

// The controller's name with every byte but [a-zA-Z0-9_-] made '_' (and cut to a sensible
// length), then '_' and 8 hex digits of a hash of "<prefix>/<name>": names that read the same
// once made safe, or the same name under two prefixes, still get ids of their own.
std::string HomeAssistantObjectId(std::string_view topicPrefix, std::string_view name);

// (topic, payload) of each of the controller's configuration messages. An empty payload on the
// same topics removes the device.
std::vector<std::pair<std::string, std::string>> HomeAssistantConfigs(std::string_view discoveryPrefix,
                                                                      std::string_view topicPrefix,
                                                                      const std::string& name);
