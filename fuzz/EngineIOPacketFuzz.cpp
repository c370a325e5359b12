// Engine.IO frames as the relay sends them, and the open packet's handshake inside.

#include "fuzz/FuzzCheck.hpp"
#include "platform/socketio/SocketIOPacket.hpp"

using namespace zentrova::platform;

// Decodes the input as one Engine.IO packet, which must encode back to exactly the input's bytes,
// then tries its data as a handshake whatever the packet's type.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto in = zentrova::fuzz::text(data, size);
    auto packet = EngineIOPacket::decode(in);
    if (!packet)
        return 0;
    FUZZ_CHECK(packet->encode() == in);
    if (auto handshake = EngineIOHandshake::decode(packet->data)) {
        for (auto ms : {handshake->pingIntervalMs, handshake->pingTimeoutMs})
            FUZZ_CHECK(ms >= EngineIOHandshake::shortestPingMs && ms <= EngineIOHandshake::longestPingMs);
        // The window must count in milliseconds and add both fields unrounded: 300 and 200 would
        // give 500.
        FUZZ_CHECK(handshake->pingWindow().count() == handshake->pingIntervalMs + handshake->pingTimeoutMs);
    }
    return 0;
}
