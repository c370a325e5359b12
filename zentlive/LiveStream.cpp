/*
 * Seals and opens the frames of a live stream with AES-256-GCM, and turns bytes into base64url
 * text and back. LiveFrame works without state, from a key, iv, stream id, direction and counter
 * that the caller supplies; LiveStreamCipher picks these by its role and keeps a counter for each
 * direction. Both go through the same two helpers, so one can open what the other sealed. The
 * counter is not sent, so the receiving end has to open frames in the order in which they were
 * sealed. Refusals made by this code are thrown as LiveStreamError, whose kind selects the
 * WebSocket close code.
 */
#include "zentlive/LiveStream.hpp"

#include "platform/Base64.hpp"
#include "platform/crypto/Aes256GcmKey.hpp"
#include "platform/crypto/SecureWipe.hpp"

#include <algorithm>
#include <array>

namespace zentrova::zentlive {

using platform::Bytes;
using platform::ByteView;

std::optional<LiveStream::FrameType> LiveStream::frameType(std::uint8_t raw) {
    // The range has to match the values of FrameType: 0 and everything from 4 up give nothing
    // instead of an enum value without a name.
    if (raw >= 1 && raw <= 3)
        return static_cast<FrameType>(raw);
    return std::nullopt;
}

std::optional<LiveStream::Direction> LiveStream::direction(std::uint8_t raw) {
    if (raw == 1 || raw == 2)
        return static_cast<Direction>(raw);
    return std::nullopt;
}

// The base class is initialised before the members, so the message is built from `why` before
// `text` takes it over by move.
LiveStreamError::LiveStreamError(Kind k, std::string why)
    : Error(why.empty() ? "live stream error" : "live stream: " + why)
    , kind(k)
    , text(std::move(why)) {}

LiveStreamError LiveStreamError::badInput(std::string text) {
    return LiveStreamError(Kind::badInput, std::move(text));
}
LiveStreamError LiveStreamError::authFailed() {
    return LiveStreamError(Kind::authFailed, {});
}
LiveStreamError LiveStreamError::protocolViolation() {
    return LiveStreamError(Kind::protocolViolation, {});
}
LiveStreamError LiveStreamError::counterExhausted() {
    return LiveStreamError(Kind::counterExhausted, {});
}
LiveStreamError LiveStreamError::destroyed() {
    return LiveStreamError(Kind::destroyed, {});
}

int LiveStreamError::closeCode() const {
    switch (kind) {
    case Kind::authFailed:
        return 4201;
    case Kind::protocolViolation:
        return 4203;
    case Kind::counterExhausted:
        return 4205;
    // These two have no code of their own and share 1011, the WebSocket code for an internal
    // error.
    case Kind::badInput:
    case Kind::destroyed:
        break;
    }
    return 1011;
}

// Maps the two characters that differ and drops the padding. The bytes FB FF encode as "+/8=" and
// come out as "-_8".
std::string liveBase64URL(ByteView bytes) {
    std::string text = platform::Base64::encode(bytes);
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '+')
            out += '-';
        else if (c == '/')
            out += '_';
        else if (c != '=')
            out += c;
    }
    return out;
}

std::optional<Bytes> liveBytesFromBase64URL(std::string_view text) {
    std::string standard;
    // The three extra characters leave room for the padding added after the loop.
    standard.reserve(text.size() + 3);
    for (char c : text) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                           c == '+' || c == '/' || c == '=';
        if (c == '-')
            standard += '+';
        else if (c == '_')
            standard += '/';
        else if (plain)
            standard += c;
        else
            return std::nullopt; // the lenient reader below would skip white space
    }
    // Puts back the padding that the unpadded form leaves out: "-_8" has become "+/8" and now
    // becomes "+/8=".
    while (standard.size() % 4 != 0)
        standard += '=';
    return platform::Base64::decodeLenient(standard);
}

namespace {

// Shifts instead of a memory copy keep the byte order the same on every host: 258 is written as 00
// 00 01 02.
void liveStreamPutBigEndian(Bytes& out, std::uint32_t value) {
    out.push_back(static_cast<std::uint8_t>(value >> 24));
    out.push_back(static_cast<std::uint8_t>(value >> 16));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

/// Type byte and payload, sealed under `key` into a new frame.
Bytes liveSealWith(platform::Aes256GcmKey& key, ByteView nonce, ByteView aad, LiveStream::FrameType type,
                   ByteView payload) {
    // The plaintext is built in the frame's own buffer and sealed in place (OpenSSL allows the same
    // buffer in and out), so a full frame costs one copy of its payload.
    Bytes frame(payload.size() + 1 + LiveStream::tagBytes);
    // The type is encrypted along with the payload, so it cannot be read off the frame. A payload
    // of 10 bytes makes a frame of 1 + 10 + 16 = 27 bytes.
    frame[0] = static_cast<std::uint8_t>(type);
    std::copy(payload.begin(), payload.end(), frame.begin() + 1);
    key.sealInto(frame, nonce, ByteView(frame).first(payload.size() + 1), aad);
    return frame;
}

/// The checked type and payload of a frame, or throws as LiveFrame::open does.
LiveOpenedFrame liveOpenWith(platform::Aes256GcmKey& key, ByteView nonce, ByteView aad, ByteView frame) {
    std::optional<Bytes> plaintext;
    try {
        // The cipher can refuse by an exception or by an empty result; both become authFailed, so
        // callers handle one error.
        plaintext = key.open(nonce, frame, aad);
    } catch (const std::exception&) {
        throw LiveStreamError::authFailed();
    }
    if (!plaintext)
        throw LiveStreamError::authFailed();
    if (plaintext->empty())
        throw LiveStreamError::protocolViolation();
    auto type = LiveStream::frameType((*plaintext)[0]);
    if (!type) {
        // This plaintext reaches no caller, so it is wiped before its memory is released.
        platform::SecureWipe::bytes(*plaintext);
        throw LiveStreamError::protocolViolation();
    }
    plaintext->erase(plaintext->begin());
    return {*type, std::move(*plaintext)};
}

// The limits are what sealing can produce: 1 + 0 + 16 = 17 bytes for an empty payload and 1 +
// 65519 + 16 = 65536 for the largest.
void liveCheckFrameLength(ByteView frame) {
    if (frame.size() < LiveStream::minFrameBytes || frame.size() > LiveStream::maxFrameBytes)
        throw LiveStreamError::protocolViolation();
}

// The largest counter that fits the four bytes in the nonce; checking against it first keeps the
// casts to 32 bits lossless.
constexpr std::uint64_t liveLastCounter = LiveStream::counterLimit - 1;

} // namespace

Bytes LiveFrame::aad(ByteView streamID, LiveStream::Direction direction, std::uint32_t counter) {
    Bytes out(streamID.begin(), streamID.end());
    out.push_back(static_cast<std::uint8_t>(direction));
    liveStreamPutBigEndian(out, counter);
    return out;
}

// A 4-byte iv gives 4 + 4 + 4 = 12 bytes, the usual GCM nonce. Within one key and iv only the
// counter varies.
Bytes LiveFrame::nonce(ByteView iv, std::uint32_t counter) {
    Bytes out(iv.begin(), iv.end());
    out.insert(out.end(), 4, 0);
    liveStreamPutBigEndian(out, counter);
    return out;
}

// The caller must not use a counter twice with the same key and iv: GCM loses both secrecy and
// authenticity when a nonce recurs, and nothing here remembers earlier counters.
Bytes LiveFrame::seal(ByteView key, ByteView iv, ByteView streamID, LiveStream::Direction direction,
                      std::uint64_t counter, LiveStream::FrameType type, ByteView payload) {
    if (counter > liveLastCounter)
        throw LiveStreamError::counterExhausted();
    if (payload.size() > LiveStream::maxPayloadBytes)
        throw LiveStreamError::badInput("payload too large");
    const auto c = static_cast<std::uint32_t>(counter);
    platform::Aes256GcmKey aes(key); // a key of another size fails here with the cipher's own error
    return liveSealWith(aes, nonce(iv, c), aad(streamID, direction, c), type, payload);
}

LiveOpenedFrame LiveFrame::open(ByteView key, ByteView iv, ByteView streamID, LiveStream::Direction direction,
                                std::uint64_t counter, ByteView frame) {
    if (counter > liveLastCounter)
        throw LiveStreamError::counterExhausted();
    // Comes before the key is built, so a frame of impossible length is a protocolViolation even
    // when the key is unusable too.
    liveCheckFrameLength(frame);
    const auto c = static_cast<std::uint32_t>(counter);
    std::unique_ptr<platform::Aes256GcmKey> aes;
    try {
        aes = std::make_unique<platform::Aes256GcmKey>(key);
    } catch (const std::exception&) {
        throw LiveStreamError::authFailed();
    }
    return liveOpenWith(*aes, nonce(iv, c), aad(streamID, direction, c), frame);
}

LiveStreamCipher::LiveStreamCipher(LiveStream::Role role, LiveStreamKeys keys, Bytes streamID)
    : role_(role)
    , streamID_(std::move(streamID))
    , keys_(std::move(keys)) {
    const bool phone = role_ == LiveStream::Role::phone;
    // Keys of another size make no AES key: such a cipher fails every seal with the cipher's error
    // and every open with authFailed, as the stateless functions do.
    try {
        // The phone seals with P2D and opens with D2P, the daemon the other way round. The two
        // keys are tried separately, so a bad one leaves the other direction working.
        sealKey_ = std::make_unique<platform::Aes256GcmKey>(phone ? keys_.keyP2D : keys_.keyD2P);
    } catch (const std::exception&) {
        // No seal key: every seal fails, as said above.
    }
    try {
        openKey_ = std::make_unique<platform::Aes256GcmKey>(phone ? keys_.keyD2P : keys_.keyP2D);
    } catch (const std::exception&) {
        // No open key: every open fails as authFailed, as said above.
    }
}

LiveStreamCipher::~LiveStreamCipher() {
    destroy();
}

Bytes LiveStreamCipher::seal(LiveStream::FrameType type, ByteView payload) {
    std::lock_guard guard(lock_);
    if (destroyed_)
        throw LiveStreamError::destroyed();
    const bool phone = role_ == LiveStream::Role::phone;
    const Bytes& key = phone ? keys_.keyP2D : keys_.keyD2P;
    const Bytes& iv = phone ? keys_.ivP2D : keys_.ivD2P;
    const auto direction =
        phone ? LiveStream::Direction::phoneToDaemon : LiveStream::Direction::daemonToPhone;
    if (sendCounter_ > liveLastCounter)
        throw LiveStreamError::counterExhausted();
    if (payload.size() > LiveStream::maxPayloadBytes)
        throw LiveStreamError::badInput("payload too large");
    if (!sealKey_)
        platform::Aes256GcmKey refused(key); // throws the cipher's own error for the key's size
    const auto c = static_cast<std::uint32_t>(sendCounter_);
    Bytes frame = liveSealWith(*sealKey_, LiveFrame::nonce(iv, c), LiveFrame::aad(streamID_, direction, c),
                               type, payload);
    // Reached only when sealing succeeded, so a refused payload uses up no number and the peer's
    // expected counter still matches.
    ++sendCounter_;
    return frame;
}

LiveOpenedFrame LiveStreamCipher::open(ByteView frame) {
    std::lock_guard guard(lock_);
    if (destroyed_)
        throw LiveStreamError::destroyed();
    const bool phone = role_ == LiveStream::Role::phone;
    const Bytes& iv = phone ? keys_.ivD2P : keys_.ivP2D;
    const auto direction =
        phone ? LiveStream::Direction::daemonToPhone : LiveStream::Direction::phoneToDaemon;
    if (recvCounter_ > liveLastCounter)
        throw LiveStreamError::counterExhausted();
    liveCheckFrameLength(frame);
    if (!openKey_)
        throw LiveStreamError::authFailed();
    const auto c = static_cast<std::uint32_t>(recvCounter_);
    LiveOpenedFrame opened =
        liveOpenWith(*openKey_, LiveFrame::nonce(iv, c), LiveFrame::aad(streamID_, direction, c), frame);
    // A frame that fails leaves the counter where it was, so the expected frame can still be
    // opened later. If that frame is lost for good, the ones after it fail as well, because no
    // number is skipped.
    ++recvCounter_;
    return opened;
}

std::uint64_t LiveStreamCipher::nextSendCounter() const {
    std::lock_guard guard(lock_);
    return sendCounter_;
}

std::uint64_t LiveStreamCipher::nextRecvCounter() const {
    std::lock_guard guard(lock_);
    return recvCounter_;
}

// Advice only: sealing and opening go on past the threshold, which leaves 1024 counters before
// counterExhausted.
bool LiveStreamCipher::needsRekey() const {
    std::lock_guard guard(lock_);
    return sendCounter_ >= LiveStream::rekeyThreshold || recvCounter_ >= LiveStream::rekeyThreshold;
}

bool LiveStreamCipher::isDestroyed() const {
    std::lock_guard guard(lock_);
    return destroyed_;
}

// Moving the send counter back under live keys would repeat nonces.
void LiveStreamCipher::advanceCountersForTesting(std::uint64_t send, std::uint64_t recv) {
    std::lock_guard guard(lock_);
    sendCounter_ = send;
    recvCounter_ = recv;
}

void LiveStreamCipher::destroy() {
    std::lock_guard guard(lock_);
    if (destroyed_)
        return;
    destroyed_ = true;
    // Freeing the AES contexts clears their key schedules; the raw secrets are overwritten in place.
    sealKey_.reset();
    openKey_.reset();
    // Wiped before the assignments below, since assign may move to a new buffer and release the
    // old one with its contents.
    for (Bytes* secret : {&keys_.keyP2D, &keys_.keyD2P, &keys_.ivP2D, &keys_.ivD2P})
        platform::SecureWipe::bytes(*secret);
    keys_.keyP2D.assign(LiveStream::keyBytes, 0);
    keys_.keyD2P.assign(LiveStream::keyBytes, 0);
    keys_.ivP2D.assign(4, 0);
    keys_.ivD2P.assign(4, 0);
}

} // namespace zentrova::zentlive
