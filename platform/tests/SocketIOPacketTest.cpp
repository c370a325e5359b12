/*
 * Checks the text form of Socket.IO packets and of the Engine.IO packets that carry them, with no
 * connection involved. Decoding is tried on valid and malformed frames, and encoding is checked
 * layer by layer, a Socket.IO packet becoming the data of an Engine.IO message. The open packet's
 * ping timing is followed from its JSON to the bounded numbers a client would use.
 */
#include "platform/socketio/SocketIOPacket.hpp"

#include <gtest/gtest.h>

using namespace zentrova::platform;

TEST(SocketIOPacketTest, DecodesTheFramesOfTheDefaultNamespace) {
    struct Case {
        const char* text;
        SocketIOPacket::Type type;
        std::optional<std::int64_t> id;
        std::string nsp;
        std::string data;
    };
    using T = SocketIOPacket::Type;
    // The first digit is the type, the digits after it the id, and the rest the data:
    // 212["rpc-call"] is type 2 with id 12. A namespace stands between type and id and ends at a
    // comma, as in 2/admin,3["x"]; without one it is "/".
    for (const auto& c :
         {Case{"0", T::connect, std::nullopt, "/", ""},
          Case{R"(0{"sid":"abc"})", T::connect, std::nullopt, "/", R"({"sid":"abc"})"},
          Case{R"(2["update",{"a":1}])", T::event, std::nullopt, "/", R"(["update",{"a":1}])"},
          Case{R"(212["rpc-call"])", T::event, 12, "/", R"(["rpc-call"])"},
          Case{R"(37[{"ok":true}])", T::ack, 7, "/", R"([{"ok":true}])"},
          Case{R"(4{"message":"device_revoked"})", T::connectError, std::nullopt, "/",
               R"({"message":"device_revoked"})"},
          Case{"1", T::disconnect, std::nullopt, "/", ""},
          Case{R"(2/admin,3["x"])", T::event, 3, "/admin", R"(["x"])"}}) {
        auto packet = SocketIOPacket::decode(c.text);
        ASSERT_TRUE(packet) << c.text;
        EXPECT_EQ(packet->type, c.type) << c.text;
        EXPECT_EQ(packet->id, c.id) << c.text;
        EXPECT_EQ(packet->nsp, c.nsp) << c.text;
        EXPECT_EQ(packet->data, c.data) << c.text;
    }
    // Refused in turn: no type, an unknown type, broken JSON, a binary event, and a 16-digit id,
    // which is turned down although it would fit in 64 bits.
    for (const char* bad : {"", "9", "2[oops", R"(51-["bin"])", "31234567890123456[]"})
        EXPECT_FALSE(SocketIOPacket::decode(bad)) << bad;
}

TEST(SocketIOPacketTest, EncodesAcknowledgedEventsAndTheOpenHandshake) {
    SocketIOPacket packet{SocketIOPacket::Type::event, "/", 5, R"(["ping"])"};
    EngineIOPacket message{EngineIOPacket::Type::message, packet.encode()};
    // Read from the left: 4 for the message, 2 for the event, 5 for the id. The default namespace
    // is not written.
    EXPECT_EQ(message.encode(), R"(425["ping"])");
    SocketIOPacket connect{SocketIOPacket::Type::connect, "/", std::nullopt, R"({"token":"t"})"};
    EXPECT_EQ(connect.encode(), R"(0{"token":"t"})");
    auto open = EngineIOPacket::decode(R"(0{"sid":"s","pingInterval":300,"pingTimeout":200,"upgrades":[]})");
    ASSERT_TRUE(open);
    auto handshake = EngineIOHandshake::decode(open->data);
    ASSERT_TRUE(handshake);
    EXPECT_EQ(handshake->pingIntervalMs, 300);
    EXPECT_EQ(handshake->pingTimeoutMs, 200);
    // With neither a sid nor a pingTimeout there is no handshake at all, whereas the unusable
    // timings in the next test still give one.
    EXPECT_FALSE(EngineIOHandshake::decode(R"({"pingInterval":1})"));
}

TEST(SocketIOPacketTest, PingTimingOfTheOpenPacketStaysWithinADay) {
    using namespace std::chrono_literals;
    struct Case {
        const char* data;
        std::int64_t interval;
        std::int64_t timeout;
    };
    // 24 * 60 * 60 * 1000 ms. Larger values are cut to this, so 86400001 becomes 86400000. Zero,
    // negative numbers, text and numbers beyond the signed 64-bit range give the defaults of 25000
    // and 20000 instead.
    const std::int64_t day = 86'400'000;
    for (const auto& c : {
             Case{R"({"sid":"s","pingInterval":9223372036854775807,"pingTimeout":1})", day, 1},
             Case{R"({"sid":"s","pingInterval":10000000000000,"pingTimeout":10000000000000})", day, day},
             Case{R"({"sid":"s","pingInterval":86400000,"pingTimeout":86400001})", day, day},
             Case{R"({"sid":"s","pingInterval":0,"pingTimeout":-5})", 25'000, 20'000},
             Case{R"({"sid":"s","pingInterval":18446744073709551615,"pingTimeout":"7"})", 25'000, 20'000},
             Case{R"({"sid":"s","pingInterval":1,"pingTimeout":2})", 1, 2},
         }) {
        auto handshake = EngineIOHandshake::decode(c.data);
        ASSERT_TRUE(handshake) << c.data;
        EXPECT_EQ(handshake->pingIntervalMs, c.interval) << c.data;
        EXPECT_EQ(handshake->pingTimeoutMs, c.timeout) << c.data;
    }
    // Filled in without decode, so its bounds were never applied; pingWindow has to limit each
    // part itself, giving 24 h + 24 h.
    EngineIOHandshake byHand;
    byHand.pingIntervalMs = INT64_MAX;
    byHand.pingTimeoutMs = INT64_MAX;
    EXPECT_EQ(byHand.pingWindow(), 48h);
}
