/*
 * Checks a device's description on its way to and from JSON. The constructor shortens long names,
 * whereas decode keeps the received values as they are and throws on missing or unusable fields.
 */
#include "kit/Auth/DeviceDescriptor.hpp"

#include "platform/Json.hpp"

#include <gtest/gtest.h>

using namespace zentrova::kit;
using zentrova::platform::OrderedJson;

TEST(DeviceDescriptorTest, NamesAreCutToFortyCharactersNotBytes) {
    std::string name(41, 'x');
    EXPECT_EQ(DeviceDescriptor("d", DeviceDescriptor::Kind::macApp, name, std::nullopt).name,
              std::string(40, 'x'));
    std::string emoji;
    for (int i = 0; i < 41; ++i)
        emoji +=
            "\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x92\xbb"; // one person at a computer, three code points
    // Each emoji takes 4 + 3 + 4 = 11 bytes, so 40 of the 41 are 440 of 451 bytes. Cutting by
    // bytes or code points would keep fewer and could split one apart.
    auto kept = DeviceDescriptor("d", DeviceDescriptor::Kind::phone, emoji, std::nullopt).name;
    EXPECT_EQ(kept, emoji.substr(0, emoji.size() / 41 * 40));
}

TEST(DeviceDescriptorTest, WireFormLeavesOutAnUnknownVersion) {
    // Comparing the dumped text also fixes the order of the keys, which a comparison of JSON
    // values might not.
    EXPECT_EQ(DeviceDescriptor("d-1", DeviceDescriptor::Kind::macApp, "Studio", std::nullopt).encode().dump(),
              R"({"id":"d-1","kind":"mac_app","name":"Studio"})");
    EXPECT_EQ(
        DeviceDescriptor("d-2", DeviceDescriptor::Kind::cli, "ci", std::string("1.2.3")).encode().dump(),
        R"({"id":"d-2","kind":"cli","name":"ci","appVersion":"1.2.3"})");
}

TEST(DeviceDescriptorTest, ReadsTheWireFormAsItStands) {
    using zentrova::platform::Json;
    auto long41 = std::string(41, 'n');
    auto read = DeviceDescriptor::decode(Json{{"id", "d"}, {"kind", "phone"}, {"name", long41}});
    EXPECT_EQ(read.name, long41) << "values read from the wire are not cut";
    EXPECT_EQ(read.kind, DeviceDescriptor::Kind::phone);
    EXPECT_FALSE(read.appVersion);
    // In turn: no id, an unknown kind, no name, and an id that is a number. Just appVersion may be
    // missing, as the read above shows.
    const Json bad[] = {
        Json{{"kind", "phone"}, {"name", "n"}},
        Json{{"id", "d"}, {"kind", "tablet"}, {"name", "n"}},
        Json{{"id", "d"}, {"kind", "mac_app"}},
        Json{{"id", 1}, {"kind", "mac_app"}, {"name", "n"}},
    };
    for (const auto& json : bad)
        EXPECT_THROW(DeviceDescriptor::decode(json), zentrova::platform::JsonError) << json.dump();
}
