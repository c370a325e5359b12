#include "platform/socketio/SocketIOPacket.hpp"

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
    std::string out = std::to_string(static_cast<int>(type));
    if (nsp != "/" && !nsp.empty())
        out += nsp + ",";
    if (id)
        out += std::to_string(*id);
    out += data;
    return out;
}

std::optional<SocketIOPacket> SocketIOPacket::decode(std::string_view text) {
    if (text.empty() || text[0] < '0' || text[0] > '6')
        return std::nullopt;
    SocketIOPacket packet;
    packet.type = static_cast<Type>(text[0] - '0');
    std::size_t at = 1;
    if (packet.type == Type::binaryEvent || packet.type == Type::binaryAck)
        return std::nullopt; // binary attachments are not used on this channel
    if (at < text.size() && text[at] == '/') {
        auto comma = text.find(',', at);
        if (comma == std::string_view::npos) {
            packet.nsp = std::string(text.substr(at));
            return packet;
        }
        packet.nsp = std::string(text.substr(at, comma - at));
        at = comma + 1;
    }
    std::size_t digits = at;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9')
        ++digits;
    if (digits > at) {
        if (digits - at > 15)
            return std::nullopt;
        packet.id = std::stoll(std::string(text.substr(at, digits - at)));
        at = digits;
    }
    packet.data = std::string(text.substr(at));
    if (!packet.data.empty() && !json::tryParse(packet.data))
        return std::nullopt;
    return packet;
}

} // namespace zentrova::platform
