#pragma once
// The text framing of Engine.IO 4 and Socket.IO 5 as carried over a WebSocket: one Engine.IO packet
// per WebSocket message (a type digit and its data), and the Socket.IO packet inside an Engine.IO
// message (a type digit, an optional namespace, an optional acknowledgement id, JSON data).

#include "platform/JsonFwd.hpp"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace zentrova::platform {

struct EngineIOPacket {
    enum class Type { open = 0, close = 1, ping = 2, pong = 3, message = 4, upgrade = 5, noop = 6 };
    Type type = Type::noop;
    std::string data;

    std::string encode() const;
    /// Nothing for an empty text or an unknown type digit.
    static std::optional<EngineIOPacket> decode(std::string_view text);
};

/// What the server's open packet says about the session.
struct EngineIOHandshake {
    /// The server's ping timing is taken within these bounds, so that the deadlines built from it
    /// stay far inside what a clock can hold.
    static constexpr std::int64_t shortestPingMs = 1;
    static constexpr std::int64_t longestPingMs = 24LL * 60 * 60 * 1000;

    std::string sid;
    std::int64_t pingIntervalMs = 25'000;
    std::int64_t pingTimeoutMs = 20'000;
    /// Nothing when the open packet's data is not a JSON object with a text "sid". A ping value that
    /// is missing, not an integer or not positive keeps its default; one longer than a day is a day.
    static std::optional<EngineIOHandshake> decode(std::string_view data);
    /// How long the client waits for the server's next ping: the interval plus the timeout.
    std::chrono::milliseconds pingWindow() const;
};

struct SocketIOPacket {
    enum class Type {
        connect = 0,
        disconnect = 1,
        event = 2,
        ack = 3,
        connectError = 4,
        binaryEvent = 5,
        binaryAck = 6
    };
    Type type = Type::event;
    std::string nsp = "/";
    std::optional<std::int64_t> id;
    /// The JSON text of the data ("" when the packet has none).
    std::string data;

    std::string encode() const;
    /// Nothing when the text is not a well-formed packet.
    static std::optional<SocketIOPacket> decode(std::string_view text);
    /// As `decode`, but the data is parsed only once and handed over in `parsedData` (nothing when
    /// the packet has none); `data` stays empty.
    static std::optional<SocketIOPacket> decode(std::string_view text, std::optional<Json>& parsedData);
};

} // namespace zentrova::platform
