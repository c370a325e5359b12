#pragma once
// The encrypted frame stream of a live desk. One frame is one binary relay message: AES-256-GCM of a
// type byte and the payload, followed by the tag, with no header; the stream id, direction and frame
// counter are known to both ends and go into the nonce and the associated data instead, so a frame
// that is lost, repeated, reordered or sent the other way fails authentication. Each end owns one
// `LiveStreamCipher` per attached stream, which holds the four stream secrets and both counters.

#include "platform/Error.hpp"
#include "platform/crypto/Bytes.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace zentrova::platform {
class Aes256GcmKey;
}

namespace zentrova::zentlive {

struct LiveStream {
    /// Version 1 labels of the key schedule, shared with the desk daemon (ASCII, 23 and 27 bytes).
    static constexpr std::string_view kdfLabel = "zentrova-live-stream-v1";
    static constexpr std::string_view pskLabel = "zentrova-live-stream-psk-v1";
    static constexpr std::size_t tagBytes = 16;
    static constexpr std::size_t minFrameBytes = 17;
    static constexpr std::size_t maxFrameBytes = 65536;
    static constexpr std::size_t maxPayloadBytes = 65519;
    static constexpr std::size_t maxControlJSONBytes = 4096;
    static constexpr std::uint64_t counterLimit = std::uint64_t{1} << 32;
    static constexpr std::uint64_t rekeyThreshold = counterLimit - 1024;
    static constexpr std::size_t streamIDBytes = 16;
    static constexpr std::size_t keyBytes = 32;
    static constexpr double pingIntervalSeconds = 10.0;
    static constexpr double inputTickSeconds = 0.03;

    enum class FrameType : std::uint8_t { rfb = 1, control = 2, ping = 3 };
    enum class Direction : std::uint8_t { phoneToDaemon = 1, daemonToPhone = 2 };
    enum class Role { phone, daemon };

    static std::optional<FrameType> frameType(std::uint8_t raw);
    static std::optional<Direction> direction(std::uint8_t raw);
};

class LiveStreamError : public Error {
public:
    enum class Kind { badInput, authFailed, protocolViolation, counterExhausted, destroyed };

    static LiveStreamError badInput(std::string text);
    static LiveStreamError authFailed();
    static LiveStreamError protocolViolation();
    static LiveStreamError counterExhausted();
    static LiveStreamError destroyed();

    Kind kind;
    /// What was wrong, for `badInput`; empty otherwise.
    std::string text;

    /// The WebSocket close code with which an end closes the relay when this error ends the stream.
    int closeCode() const;

    friend bool operator==(const LiveStreamError& a, const LiveStreamError& b) {
        return a.kind == b.kind && a.text == b.text;
    }

private:
    LiveStreamError(Kind kind, std::string text);
};

/// The four secrets of one stream, as the key schedule derives them.
struct LiveStreamKeys {
    platform::Bytes keyP2D; // 32 bytes
    platform::Bytes keyD2P; // 32 bytes
    platform::Bytes ivP2D;  // 4 bytes
    platform::Bytes ivD2P;  // 4 bytes

    friend bool operator==(const LiveStreamKeys&, const LiveStreamKeys&) = default;
};

/// Unpadded base64url (RFC 4648 section 5), the text form of stream ids and public keys.
std::string liveBase64URL(platform::ByteView bytes);
/// The bytes of unpadded base64url text ("+" and "/" are taken too); nothing for text that does not
/// decode.
std::optional<platform::Bytes> liveBytesFromBase64URL(std::string_view text);

struct LiveOpenedFrame {
    LiveStream::FrameType type;
    platform::Bytes payload;

    friend bool operator==(const LiveOpenedFrame&, const LiveOpenedFrame&) = default;
};

/// The frame functions themselves, without state.
struct LiveFrame {
    /// Stream id, direction byte and the big-endian counter.
    static platform::Bytes aad(platform::ByteView streamID, LiveStream::Direction direction,
                               std::uint32_t counter);
    /// The iv, four zero bytes and the big-endian counter (the iv's length is not checked).
    static platform::Bytes nonce(platform::ByteView iv, std::uint32_t counter);
    /// Throws LiveStreamError (counter, payload size) and passes the cipher's own errors (a key or iv
    /// of the wrong size) on unchanged.
    static platform::Bytes seal(platform::ByteView key, platform::ByteView iv, platform::ByteView streamID,
                                LiveStream::Direction direction, std::uint64_t counter,
                                LiveStream::FrameType type, platform::ByteView payload);
    /// Throws LiveStreamError only: counterExhausted, protocolViolation for a length out of range or
    /// an unknown type byte, authFailed for everything the cipher refuses.
    static LiveOpenedFrame open(platform::ByteView key, platform::ByteView iv, platform::ByteView streamID,
                                LiveStream::Direction direction, std::uint64_t counter,
                                platform::ByteView frame);
};

/// One end of one stream: seals with this role's outgoing secrets, opens with the other role's, and
/// advances each counter only on success. Thread-safe: every member holds the cipher's lock for its
/// whole duration, so the counters advance in the order in which calls took it.
class LiveStreamCipher {
public:
    LiveStreamCipher(LiveStream::Role role, LiveStreamKeys keys, platform::Bytes streamID);
    ~LiveStreamCipher();
    LiveStreamCipher(const LiveStreamCipher&) = delete;
    LiveStreamCipher& operator=(const LiveStreamCipher&) = delete;

    LiveStream::Role role() const { return role_; }

    platform::Bytes seal(LiveStream::FrameType type, platform::ByteView payload);
    LiveOpenedFrame open(platform::ByteView frame);

    std::uint64_t nextSendCounter() const;
    std::uint64_t nextRecvCounter() const;
    /// True from the rekey threshold on, in either direction: time to end this stream for a new one.
    bool needsRekey() const;
    bool isDestroyed() const;
    /// Overwrites the secrets with zeros and releases the key schedules; later seals and opens fail
    /// with `destroyed`. Idempotent.
    void destroy();

    /// Moves both counters as far as a long stream would have taken them, so that the limits near
    /// 2^32 can be reached without sealing four billion frames.
    void advanceCountersForTesting(std::uint64_t send, std::uint64_t recv);

private:
    const LiveStream::Role role_;
    const platform::Bytes streamID_;
    mutable std::mutex lock_;
    LiveStreamKeys keys_;
    // The expanded AES keys of the sealing and opening directions, made once per stream.
    std::unique_ptr<platform::Aes256GcmKey> sealKey_;
    std::unique_ptr<platform::Aes256GcmKey> openKey_;
    std::uint64_t sendCounter_ = 0;
    std::uint64_t recvCounter_ = 0;
    bool destroyed_ = false;
};

} // namespace zentrova::zentlive
