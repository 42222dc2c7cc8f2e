/*
 * Checks what is announced to Home Assistant for a controller: an id built from the service's
 * topic prefix and the controller's name, then the three discovery messages that use it. The id
 * goes into the config topics, the unique ids and the device identifier, so two controllers
 * sharing one would be taken for the same device.
 */
#include "HomeAssistant.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

TEST(HomeAssistant, ObjectIdsAreSafeAndNeverShared)
{
    // "Lathe 3" and "Lathe_3" read alike once the space becomes an underscore, the two Chinese
    // names have no allowed character at all, and the 200 letters must be cut to fit 64.
    const std::string names[] = {"m1", "M1", "Lathe 3", "Lathe_3", "Lathe-3", "车床", "车车", std::string(200, 'x')};
    std::set<std::string> ids;
    for (const std::string& name : names) {
        const std::string id = HomeAssistantObjectId("shop", name);
        EXPECT_EQ(id.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-"),
                  std::string::npos)
            << id;
        EXPECT_LE(id.size(), 64u) << name;
        ids.insert(id);
    }
    EXPECT_EQ(ids.size(), std::size(names)) << "names that read the same once made safe still differ";
    EXPECT_TRUE(HomeAssistantObjectId("shop", "Lathe 3").starts_with("Lathe_3_"));
    EXPECT_NE(HomeAssistantObjectId("shop", "m1"), HomeAssistantObjectId("hall", "m1")) << "two services, one name";
}

TEST(HomeAssistant, OneDeviceWithASensorForStateLinkAndStatus)
{
    // The quotes in the name must be escaped inside the JSON, in topics as well as in the device's
    // name, while the slash in the prefix stays as it is.
    const std::string id = HomeAssistantObjectId("plant/shop", "Lathe \"3\"");
    const auto configs = HomeAssistantConfigs("homeassistant", "plant/shop", "Lathe \"3\"");
    ASSERT_EQ(configs.size(), 3u);
    const std::string entities[] = {"state", "link", "status"};
    const std::string names[] = {"State", "Link", "Status"};
    for (std::size_t i = 0; i < configs.size(); ++i) {
        EXPECT_EQ(configs[i].first, "homeassistant/sensor/" + id + "/" + entities[i] + "/config");
        EXPECT_EQ(configs[i].second,
                  R"({"name":")" + names[i] + R"(","unique_id":")" + id + "_" + entities[i] +
                      R"(","state_topic":"plant/shop/Lathe \"3\"/)" + entities[i] +
                      R"(","json_attributes_topic":"plant/shop/Lathe \"3\"/json",)"
                      R"("availability_topic":"plant/shop/service","payload_available":"online",)"
                      R"("payload_not_available":"offline","device":{"identifiers":["cnc-timer-link_)" +
                      id + R"("],"name":"Lathe \"3\""}})");
    }
}

} // namespace
