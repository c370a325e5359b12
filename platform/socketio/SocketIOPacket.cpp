/*
 * Turns WebSocket text into Engine.IO and Socket.IO packets and back. Incoming text is peeled in
 * layers: the outer digit first, then the inner header, then the JSON data, which has to parse
 * before a packet is returned. Malformed input gives an empty optional. The two inner decoders
 * share one header parser and differ only in whether they hand back the data as text or as a
 * parsed value.
 */
#include "platform/socketio/SocketIOPacket.hpp"

#include "platform/BulkJson.hpp"
#include "platform/Json.hpp"

#include <algorithm>

namespace zentrova::platform {

std::string EngineIOPacket::encode() const {
    return std::to_string(static_cast<int>(type)) + data;
}

std::optional<EngineIOPacket> EngineIOPacket::decode(std::string_view text) {
    if (text.empty() || text[0] < '0' || text[0] > '6')
        return std::nullopt;
    return EngineIOPacket{static_cast<Type>(text[0] - '0'), std::string(text.substr(1))};
}

std::optional<EngineIOHandshake> EngineIOHandshake::decode(std::string_view data) {
    auto parsed = json::tryParse(data);
    if (!parsed || !parsed->is_object())
        return std::nullopt;
    auto sid = json::tolerantString(*parsed, "sid");
    if (!sid)
        return std::nullopt;
    EngineIOHandshake handshake;
    handshake.sid = *sid;
    auto ping = [&](const char* key, std::int64_t& out) {
        // A value of 0 or less leaves the default in place, while 100,000,000 ms is cut to
        // 86,400,000 ms.
        if (auto value = json::tolerantInt(*parsed, key); value && *value > 0)
            out = std::clamp(*value, shortestPingMs, longestPingMs);
    };
    ping("pingInterval", handshake.pingIntervalMs);
    ping("pingTimeout", handshake.pingTimeoutMs);
    return handshake;
}

std::chrono::milliseconds EngineIOHandshake::pingWindow() const {
    // Clamped again for handshakes built by hand; two values of at most a day cannot overflow.
    return std::chrono::milliseconds(std::clamp(pingIntervalMs, shortestPingMs, longestPingMs) +
                                     std::clamp(pingTimeoutMs, shortestPingMs, longestPingMs));
}

std::string SocketIOPacket::encode() const {
    // Event 2 with id 7 becomes 27["update",1]; in namespace /chat it is 2/chat,7["update",1]. The
    // default namespace is left out.
    std::string out = std::to_string(static_cast<int>(type));
    if (nsp != "/" && !nsp.empty())
        out += nsp + ",";
    if (id)
        out += std::to_string(*id);
    out += data;
    return out;
}

namespace {

// The packet's type, namespace and id; `at` is left where the data begins. Nothing for a packet
// this channel cannot carry.
std::optional<SocketIOPacket> socketIOHeader(std::string_view text, std::size_t& at) {
    if (text.empty() || text[0] < '0' || text[0] > '6')
        return std::nullopt;
    SocketIOPacket packet;
    packet.type = static_cast<SocketIOPacket::Type>(text[0] - '0');
    at = 1;
    if (packet.type == SocketIOPacket::Type::binaryEvent || packet.type == SocketIOPacket::Type::binaryAck)
        return std::nullopt; // binary attachments are not used on this channel
    if (at < text.size() && text[at] == '/') {
        auto comma = text.find(',', at);
        // Without a comma the rest is all namespace, so 0/chat has neither id nor data.
        if (comma == std::string_view::npos) {
            packet.nsp = std::string(text.substr(at));
            at = text.size();
            return packet;
        }
        packet.nsp = std::string(text.substr(at, comma - at));
        at = comma + 1;
    }
    std::size_t digits = at;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9')
        ++digits;
    if (digits > at) {
        // At most 15 digits stay far below the limit of a 64-bit integer, so stoll cannot go out
        // of range.
        if (digits - at > 15)
            return std::nullopt;
        packet.id = std::stoll(std::string(text.substr(at, digits - at)));
        at = digits;
    }
    return packet;
}

} // namespace

std::optional<SocketIOPacket> SocketIOPacket::decode(std::string_view text) {
    std::size_t at = 0;
    auto packet = socketIOHeader(text, at);
    if (!packet)
        return std::nullopt;
    packet->data = std::string(text.substr(at));
    // The parse is only a check here; the packet keeps the text.
    if (!packet->data.empty() && !json::tryParseBulk(packet->data))
        return std::nullopt;
    return packet;
}

std::optional<SocketIOPacket> SocketIOPacket::decode(std::string_view text, std::optional<Json>& parsedData) {
    // Cleared first, so a failed decode or a packet without data cannot leave the caller with an
    // earlier value.
    parsedData.reset();
    std::size_t at = 0;
    auto packet = socketIOHeader(text, at);
    if (!packet)
        return std::nullopt;
    const auto data = text.substr(at);
    if (!data.empty()) {
        auto parsed = json::tryParseBulk(data);
        if (!parsed)
            return std::nullopt;
        parsedData = std::move(parsed);
    }
    return packet;
}

} // namespace zentrova::platform
