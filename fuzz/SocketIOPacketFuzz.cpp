// Socket.IO packets inside Engine.IO messages; a decoded packet encodes to text that decodes the same.

#include "fuzz/FuzzCheck.hpp"
#include "platform/socketio/SocketIOPacket.hpp"

using namespace zentrova::platform;

namespace {

bool same(const SocketIOPacket& a, const SocketIOPacket& b) {
    return a.type == b.type && a.nsp == b.nsp && a.id == b.id && a.data == b.data;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto packet = SocketIOPacket::decode(zentrova::fuzz::text(data, size));
    if (!packet)
        return 0;
    auto again = SocketIOPacket::decode(packet->encode());
    FUZZ_CHECK(again);
    FUZZ_CHECK(same(*packet, *again));
    return 0;
}
