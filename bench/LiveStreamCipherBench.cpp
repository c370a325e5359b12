// The live stream cipher on full frames: 65519-byte payloads sealed by the phone's cipher and opened
// by the daemon's, against the anchor of the same bytes (type byte and payload, 21 bytes of
// associated data) sealed and opened by one kept `Aes256GcmKey` per direction alone. Rounds of the
// two alternate so that a busy machine slows both alike; figures are medians, as megabytes per second
// of payload and the cipher's rate as a share of the anchor's, which should be at least 0.85. The
// time of one 17-byte ping sealed and opened is reported beside it.

#include "BenchTiming.hpp"
#include "platform/SecureRandom.hpp"
#include "platform/crypto/Aes256GcmKey.hpp"
#include "zentlive/LiveStream.hpp"

#include <cstdio>
#include <vector>

namespace {

using zentrova::platform::Aes256GcmKey;
using zentrova::platform::Bytes;
using zentrova::platform::SecureRandom;
using zentrova::zentlive::LiveFrame;
using zentrova::zentlive::LiveStream;
using zentrova::zentlive::LiveStreamCipher;
using zentrova::zentlive::LiveStreamKeys;

constexpr int framesPerRun = 64;
constexpr int rounds = 7;

volatile std::uint8_t sink;

LiveStreamKeys benchKeys() {
    return {SecureRandom::bytes(32), SecureRandom::bytes(32), SecureRandom::bytes(4), SecureRandom::bytes(4)};
}

} // namespace

int main() {
    const LiveStreamKeys keys = benchKeys();
    const Bytes streamID = SecureRandom::bytes(16);
    const Bytes payload = SecureRandom::bytes(LiveStream::maxPayloadBytes);

    auto phone = std::make_unique<LiveStreamCipher>(LiveStream::Role::phone, keys, streamID);
    auto daemon = std::make_unique<LiveStreamCipher>(LiveStream::Role::daemon, keys, streamID);
    auto ours = [&] {
        for (int i = 0; i < framesPerRun; ++i) {
            auto frame = phone->seal(LiveStream::FrameType::rfb, payload);
            auto opened = daemon->open(frame);
            sink = sink + opened.payload[0];
        }
    };

    Aes256GcmKey sealing(keys.keyP2D);
    Aes256GcmKey opening(keys.keyP2D);
    Bytes plaintext(payload.size() + 1);
    plaintext[0] = 1;
    std::copy(payload.begin(), payload.end(), plaintext.begin() + 1);
    Bytes sealed(plaintext.size() + 16);
    std::uint32_t counter = 0;
    auto anchor = [&] {
        for (int i = 0; i < framesPerRun; ++i, ++counter) {
            const Bytes nonce = LiveFrame::nonce(keys.ivP2D, counter);
            const Bytes aad = LiveFrame::aad(streamID, LiveStream::Direction::phoneToDaemon, counter);
            sealing.sealInto(sealed, nonce, plaintext, aad);
            auto opened = opening.open(nonce, sealed, aad);
            sink = sink + (*opened)[1];
        }
    };

    std::vector<double> oursMs, anchorMs, shares;
    for (int r = 0; r < rounds; ++r) {
        const double o = zentrova::bench::timed(1, 5, ours);
        const double a = zentrova::bench::timed(1, 5, anchor);
        oursMs.push_back(o);
        anchorMs.push_back(a);
        shares.push_back(a / o);
    }
    const double bytes = static_cast<double>(framesPerRun) * static_cast<double>(payload.size());
    const double oursRate = bytes / (zentrova::bench::median(oursMs) / 1000) / 1e6;
    const double anchorRate = bytes / (zentrova::bench::median(anchorMs) / 1000) / 1e6;

    // One empty ping, sealed and opened, on ciphers of its own.
    auto pingPhone = std::make_unique<LiveStreamCipher>(LiveStream::Role::phone, keys, streamID);
    auto pingDaemon = std::make_unique<LiveStreamCipher>(LiveStream::Role::daemon, keys, streamID);
    constexpr int pings = 2000;
    const double pingMs = zentrova::bench::timed(5, 3, [&] {
        for (int i = 0; i < pings; ++i) {
            auto frame = pingPhone->seal(LiveStream::FrameType::ping, {});
            sink = sink + static_cast<std::uint8_t>(pingDaemon->open(frame).type);
        }
    });

    std::printf("Live stream cipher, frames of %zu payload bytes, sealed and opened\n", payload.size());
    std::printf("%-24s %12s %14s %10s\n", "case", "MB/s", "anchor MB/s", "x anchor");
    std::printf("%-24s %12.1f %14.1f %10.2f\n", "65519-byte frames", oursRate, anchorRate,
                zentrova::bench::median(shares));
    std::printf("%-24s %12.2f us per seal and open\n", "17-byte ping", pingMs * 1000 / pings);
    std::printf("budget: at least 0.85 x anchor\n");
    return 0;
}
