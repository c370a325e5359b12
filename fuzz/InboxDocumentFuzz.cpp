// The inbox documents other computers and devices store in the relay, and the notification rules the
// relay returns. The first byte picks the form: a sealed document (base64 text opened with a fixed
// key, as a ring, read marks or deleted marks), a ring's JSON, or the rules' JSON. What reads writes
// JSON that reads back the same.

#include "fuzz/FuzzCheck.hpp"
#include "kit/Crypto/Box.hpp"
#include "kit/Crypto/BoxKeyPair.hpp"
#include "kit/Inbox/AgentInboxCodec.hpp"
#include "kit/Notify/NotifyRules.hpp"
#include "platform/Json.hpp"

#include <array>

using namespace zentrova;
using namespace zentrova::kit;

namespace {

const BoxKeyPair& keys() {
    static const std::array<std::uint8_t, 32> seed{9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9,
                                                   9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
    static const BoxKeyPair pair = Box::keyPair(seed);
    return pair;
}

platform::ByteView bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

void ringJSON(std::string_view text) {
    AgentInboxRing ring;
    try {
        ring = AgentInboxCodec::decodeRingJSON(bytes(text));
    } catch (const Error&) {
        return;
    }
    if (ring.messages.size() > AgentInboxRing::maxMessages)
        return;
    const std::string written = AgentInboxCodec::ringJSON(ring);
    FUZZ_CHECK(AgentInboxCodec::decodeRingJSON(bytes(written)) == ring);
}

void rules(std::string_view text) {
    auto parsed = platform::json::tryParse(text);
    if (!parsed || !parsed->is_object())
        return;
    const NotifyRules decoded = NotifyRules::decode(*parsed);
    FUZZ_CHECK(NotifyRules::decode(decoded.encode()) == decoded);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const auto in = fuzz::text(data + 1, size - 1);
    try {
        switch (data[0] % 5) {
        case 0:
            AgentInboxCodec::decodeRing(in, keys().secretKey);
            break;
        case 1:
            AgentInboxCodec::decodeReadState(in, keys().secretKey);
            break;
        case 2:
            AgentInboxCodec::decodeDeletedState(in, keys().secretKey);
            break;
        case 3:
            ringJSON(in);
            break;
        default:
            rules(in);
            break;
        }
    } catch (const Error&) {
    }
    return 0;
}
