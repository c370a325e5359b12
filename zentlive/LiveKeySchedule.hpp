#pragma once
// Fresh keys for every live stream. Both ends hold an ephemeral X25519 key pair; the four stream
// secrets come from HKDF-SHA256 over the X25519 secret and a pre-shared key drawn from the machine key
// both ends know, salted with the stream id and bound to both public keys and the desk id through a
// transcript. `LiveStreamFactory` is one side's registry of stream ids: minted once, attached at most
// once and only before it expires; the attach derives the keys and hands out the stream's cipher.

#include "platform/crypto/Bytes.hpp"
#include "platform/crypto/SecureWipe.hpp"
#include "zentlive/LiveStream.hpp"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace zentrova::zentlive {

struct LiveKeySchedule {
    /// Version 1 labels of the four outputs, shared with the desk daemon (ASCII, 7, 7, 6 and 6 bytes).
    static constexpr std::string_view keyP2DLabel = "key-p2d";
    static constexpr std::string_view keyD2PLabel = "key-d2p";
    static constexpr std::string_view ivP2DLabel = "iv-p2d";
    static constexpr std::string_view ivD2PLabel = "iv-d2p";

    /// One ephemeral X25519 private key; its bytes are wiped when the pair goes away.
    class EphemeralKeyPair {
    public:
        /// A new random key.
        EphemeralKeyPair();
        /// From the 32 raw bytes of a private key; throws CryptoError for another size.
        explicit EphemeralKeyPair(platform::ByteView secretBytes);
        EphemeralKeyPair(const EphemeralKeyPair& other);
        EphemeralKeyPair& operator=(const EphemeralKeyPair& other);
        ~EphemeralKeyPair();

        platform::ByteView secret() const { return secret_; }
        /// The raw 32-byte public key.
        platform::Bytes publicKey() const;

    private:
        std::array<std::uint8_t, 32> secret_{};
    };

    /// X25519 of our key and the peer's. badInput "peer public key" for a key that is not 32 bytes;
    /// authFailed when the agreement fails or gives all zeros (a low-order peer key).
    static platform::Bytes sharedSecret(const EphemeralKeyPair& mine, platform::ByteView peerPublic);
    /// HKDF-SHA256 of the 32-byte machine key, empty salt, `pskLabel` as info.
    static platform::Bytes psk(platform::ByteView machineKey);
    /// The four secrets; badInput "key schedule input sizes", "deskID length" or "machineKey must be
    /// 32 bytes", checked in that order.
    static LiveStreamKeys deriveKeys(platform::ByteView sharedSecret, platform::ByteView machineKey,
                                     platform::ByteView streamID, platform::ByteView phonePub,
                                     platform::ByteView daemonPub, std::string_view deskID);
    /// The info of every output before its label: kdfLabel, 0x00, both public keys, the desk id's
    /// length (two bytes, big-endian) and bytes.
    static platform::Bytes transcript(platform::ByteView phonePub, platform::ByteView daemonPub,
                                      std::string_view deskID);
};

enum class LiveStreamState { pending, attached, burned };

class LiveStreamFactory {
public:
    explicit LiveStreamFactory(double expiresSeconds);

    /// Registers a stream id at `now` (seconds since 1970); badInput "stream-id-reused" for any id
    /// this factory has seen.
    void mint(const std::string& streamID, double now);
    /// Derives the stream's keys and gives its cipher; badInput "unknown-stream", "stream-burned" or
    /// "stream-expired" (at or after the expiry, which burns the id). A failed agreement or derivation
    /// leaves the id pending. The lock is held across the derivation, so one id attaches once.
    std::unique_ptr<LiveStreamCipher>
    attach(LiveStream::Role role, const std::string& streamID, platform::ByteView streamIDBytes,
           const LiveKeySchedule::EphemeralKeyPair& mySecret, platform::ByteView phonePub,
           platform::ByteView daemonPub, platform::ByteView machineKey, std::string_view deskID, double now);
    /// The id can never attach again; an unknown id changes nothing.
    void socketClosed(const std::string& streamID);
    std::optional<LiveStreamState> state(const std::string& streamID) const;

private:
    struct Entry {
        LiveStreamState state;
        double expiresAt;
    };

    mutable std::mutex lock_;
    std::map<std::string, Entry> entries_;
    const double expiresSeconds_;
};

} // namespace zentrova::zentlive
