// Frames from the relay: every input is opened by a daemon-role cipher of fixed keys, by the stateless
// opener and, sealed first as a payload, round-tripped. Only stream errors may leave, a failed open
// never moves the counter, and what opens has a known type and at most 65519 payload bytes.

#include "fuzz/FuzzCheck.hpp"
#include "zentlive/LiveStream.hpp"

using namespace zentrova;
using namespace zentrova::zentlive;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const platform::ByteView frame(data, size);
    const LiveStreamKeys keys{platform::Bytes(32, 1), platform::Bytes(32, 2), {1, 2, 3, 4}, {5, 6, 7, 8}};
    const platform::Bytes streamID(16, 9);
    LiveStreamCipher daemon(LiveStream::Role::daemon, keys, streamID);
    try {
        auto opened = daemon.open(frame);
        FUZZ_CHECK(opened.payload.size() <= LiveStream::maxPayloadBytes);
        FUZZ_CHECK(daemon.nextRecvCounter() == 1);
    } catch (const LiveStreamError&) {
        FUZZ_CHECK(daemon.nextRecvCounter() == 0);
    }
    try {
        (void)LiveFrame::open(keys.keyD2P, keys.ivD2P, streamID, LiveStream::Direction::daemonToPhone, 0,
                              frame);
    } catch (const LiveStreamError&) {
    }
    LiveStreamCipher phone(LiveStream::Role::phone, keys, streamID);
    if (size <= LiveStream::maxPayloadBytes) {
        LiveStreamCipher receiver(LiveStream::Role::daemon, keys, streamID);
        auto sealed = phone.seal(LiveStream::FrameType::rfb, frame);
        FUZZ_CHECK(sealed.size() == size + 17);
        FUZZ_CHECK(receiver.open(sealed).payload == platform::Bytes(frame.begin(), frame.end()));
    }
    return 0;
}
