// The first argument of the relay's "update" and "ephemeral" events, as it arrives in a Socket.IO
// frame. The decoder never throws; the first byte picks the event, the rest is the frame's data.

#include "fuzz/FuzzCheck.hpp"
#include "kit/Realtime/RealtimeEventDecoder.hpp"
#include "platform/Json.hpp"
#include "platform/socketio/SocketIOPacket.hpp"

using namespace zentrova;
using namespace zentrova::kit;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const bool ephemeral = data[0] & 1;
    auto packet = platform::SocketIOPacket::decode(fuzz::text(data + 1, size - 1));
    if (!packet || packet->data.empty())
        return 0;
    auto args = platform::json::tryParse(packet->data);
    FUZZ_CHECK(args);
    const platform::Json* payload = args->is_array() && args->size() > 1 ? &(*args)[1] : nullptr;
    if (ephemeral)
        RealtimeEventDecoder::ephemeral(payload);
    else
        RealtimeEventDecoder::update(payload);
    if (auto number = RealtimeEventDecoder::int64(payload))
        FUZZ_CHECK(payload->is_number());
    return 0;
}
