// The desk daemon's control documents: every input goes through the decoder and, as a first and as a
// later control frame, through the handshake guard. Nothing may throw, a decoded welcome has a size
// above zero, and the guard only gives a message with an ok verdict.

#include "fuzz/FuzzCheck.hpp"
#include "zentlive/LiveControl.hpp"

using namespace zentrova;
using namespace zentrova::zentlive;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const platform::ByteView bytes(data, size);
    auto message = LiveControl::decodeDaemon(bytes);
    if (message) {
        FUZZ_CHECK(size > 0 && size <= LiveStream::maxControlJSONBytes);
        if (const auto* welcome = message->as<LiveDaemonMessage::Welcome>())
            FUZZ_CHECK(welcome->width > 0 && welcome->height > 0);
    }
    LiveHandshakeGuard first;
    auto outcome = first.onFrame(LiveStream::FrameType::control, bytes);
    FUZZ_CHECK(!outcome.message || outcome.verdict == LiveHandshakeGuard::Verdict::ok);
    FUZZ_CHECK(outcome.message.has_value() == (message && (message->as<LiveDaemonMessage::Welcome>() ||
                                                           message->as<LiveDaemonMessage::Error>())));
    const std::string welcome =
        R"({"v":1,"type":"welcome","desk":{"w":2,"h":2},"quality":"smooth","lease":{"holder":"none","epoch":0,"mine":false,"paused":{"agents":0,"turns":0,"jobs":0}}})";
    LiveHandshakeGuard open;
    FUZZ_CHECK(open.onFrame(LiveStream::FrameType::control, platform::bytesOf(welcome)).message.has_value());
    auto later = open.onFrame(LiveStream::FrameType::control, bytes);
    FUZZ_CHECK(later.message.has_value() == (message && !message->as<LiveDaemonMessage::Welcome>()));
    return 0;
}
