/*
 * Derives a live stream's secrets and controls which stream ids may use them. An id is minted
 * first; attach then checks its state and expiry, agrees on a secret with the peer's public key,
 * runs deriveKeys and builds the cipher. deriveKeys feeds the agreed secret and the
 * machine-key-based secret into one HKDF input and separates the outputs by label. Both ends must
 * build identical inputs byte for byte, or their keys differ. Intermediate secrets are wiped as
 * soon as they have been used, and one mutex guards the registry.
 */
#include "zentlive/LiveKeySchedule.hpp"

#include "platform/SecureRandom.hpp"
#include "platform/crypto/CryptoError.hpp"
#include "platform/crypto/Hkdf.hpp"
#include "platform/crypto/Hmac.hpp"
#include "platform/crypto/X25519.hpp"

#include <algorithm>

namespace zentrova::zentlive {

using platform::Bytes;
using platform::ByteView;

namespace {

/// HKDF-SHA256 (RFC 5869) for outputs of at most one block, written over HMAC: the library's HKDF
/// refuses an info above 1024 bytes, and the transcript carries a desk id of up to 65535.
Bytes liveHkdfBlock(ByteView ikm, ByteView salt, ByteView info, std::size_t length) {
    // Extract step: the salt is the HMAC key and the input secret is the message.
    auto prk = platform::Hmac::sha256(salt, ikm);
    Bytes message(info.begin(), info.end());
    // Expand step for the first block only, whose counter byte is 1. SHA-256 gives 32 bytes, so
    // length must not exceed 32; the callers here ask for 32 or 4.
    message.push_back(0x01);
    auto block = platform::Hmac::sha256(prk, message);
    Bytes out(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(length));
    platform::SecureWipe::bytes(prk.data(), prk.size());
    platform::SecureWipe::bytes(block.data(), block.size());
    return out;
}

} // namespace

LiveKeySchedule::EphemeralKeyPair::EphemeralKeyPair() {
    platform::SecureRandom::fill(secret_.data(), secret_.size());
}

LiveKeySchedule::EphemeralKeyPair::EphemeralKeyPair(ByteView secretBytes) {
    if (secretBytes.size() != secret_.size())
        throw platform::CryptoError(platform::CryptoError::Code::invalidLength,
                                    "X25519 private key must be 32 bytes");
    std::copy(secretBytes.begin(), secretBytes.end(), secret_.begin());
}

// A copy holds its own 32 secret bytes, and each object's destructor wipes its own.
LiveKeySchedule::EphemeralKeyPair::EphemeralKeyPair(const EphemeralKeyPair& other) = default;
LiveKeySchedule::EphemeralKeyPair&
LiveKeySchedule::EphemeralKeyPair::operator=(const EphemeralKeyPair& other) = default;

LiveKeySchedule::EphemeralKeyPair::~EphemeralKeyPair() {
    platform::SecureWipe::bytes(secret_.data(), secret_.size());
}

Bytes LiveKeySchedule::EphemeralKeyPair::publicKey() const {
    auto pub = platform::X25519::publicKey(secret_);
    return Bytes(pub.begin(), pub.end());
}

// The result is the caller's to wipe, as attach does; only the local array is cleared here.
Bytes LiveKeySchedule::sharedSecret(const EphemeralKeyPair& mine, ByteView peerPublic) {
    if (peerPublic.size() != platform::X25519::keySize)
        throw LiveStreamError::badInput("peer public key");
    std::array<std::uint8_t, 32> shared{};
    try {
        shared = platform::X25519::sharedSecret(mine.secret(), peerPublic);
    } catch (const std::exception&) {
        // Every failure inside the agreement becomes the same authFailed, so callers handle one
        // error for a bad peer key.
        throw LiveStreamError::authFailed();
    }
    // An all-zero result does not depend on our private key, so it would add nothing secret to the
    // derivation.
    const bool allZero = std::all_of(shared.begin(), shared.end(), [](std::uint8_t b) { return b == 0; });
    if (allZero)
        throw LiveStreamError::authFailed();
    Bytes out(shared.begin(), shared.end());
    platform::SecureWipe::bytes(shared.data(), shared.size());
    return out;
}

// The label keeps this value distinct from other uses of the machine key, which itself never
// enters the stream derivation directly.
Bytes LiveKeySchedule::psk(ByteView machineKey) {
    if (machineKey.size() != LiveStream::keyBytes)
        throw LiveStreamError::badInput("machineKey must be 32 bytes");
    return platform::Hkdf::sha256(machineKey, {}, platform::bytesOf(LiveStream::pskLabel),
                                  LiveStream::keyBytes);
}

// The phone's key comes first whichever side is calling, so both ends get the same bytes.
Bytes LiveKeySchedule::transcript(ByteView phonePub, ByteView daemonPub, std::string_view deskID) {
    Bytes out(LiveStream::kdfLabel.begin(), LiveStream::kdfLabel.end());
    out.push_back(0);
    out.insert(out.end(), phonePub.begin(), phonePub.end());
    out.insert(out.end(), daemonPub.begin(), daemonPub.end());
    // The length prefix is big-endian: 300 becomes 0x01, 0x2C. It holds 16 bits, so deriveKeys
    // refuses longer ids before calling this.
    out.push_back(static_cast<std::uint8_t>(deskID.size() >> 8));
    out.push_back(static_cast<std::uint8_t>(deskID.size()));
    out.insert(out.end(), deskID.begin(), deskID.end());
    return out;
}

LiveStreamKeys LiveKeySchedule::deriveKeys(ByteView sharedSecret, ByteView machineKey, ByteView streamID,
                                           ByteView phonePub, ByteView daemonPub, std::string_view deskID) {
    if (sharedSecret.size() != 32 || streamID.size() != LiveStream::streamIDBytes || phonePub.size() != 32 ||
        daemonPub.size() != 32)
        throw LiveStreamError::badInput("key schedule input sizes");
    if (deskID.empty() || deskID.size() > 65535)
        throw LiveStreamError::badInput("deskID length");
    // Also checks the machine key's size, before any key material is joined.
    Bytes pre = psk(machineKey);
    // 64 bytes: the agreed secret in the first 32 and the pre-shared one in the last 32. Swapping
    // the halves would change every output.
    platform::ScratchBytes ikm(sharedSecret.size() + pre.size());
    std::copy(sharedSecret.begin(), sharedSecret.end(), ikm.data());
    std::copy(pre.begin(), pre.end(), ikm.data() + sharedSecret.size());
    platform::SecureWipe::bytes(pre);

    const Bytes info = transcript(phonePub, daemonPub, deskID);
    // Each output repeats the derivation with the same secret and salt; only the label after the
    // zero byte differs, which makes the four results independent.
    auto output = [&](std::string_view label, std::size_t length) {
        Bytes labelled = info;
        labelled.push_back(0);
        labelled.insert(labelled.end(), label.begin(), label.end());
        return liveHkdfBlock(ikm.view(), streamID, labelled, length);
    };
    // Filled by position: the two 32-byte keys, then the two 4-byte IV parts, phone to daemon
    // first in each pair.
    return LiveStreamKeys{output(keyP2DLabel, 32), output(keyD2PLabel, 32), output(ivP2DLabel, 4),
                          output(ivD2PLabel, 4)};
}

LiveStreamFactory::LiveStreamFactory(double expiresSeconds)
    : expiresSeconds_(expiresSeconds) {}

void LiveStreamFactory::mint(const std::string& streamID, double now) {
    std::lock_guard guard(lock_);
    // Entries are never erased, so an id stays taken even after it is burned.
    if (entries_.contains(streamID))
        throw LiveStreamError::badInput("stream-id-reused");
    entries_.emplace(streamID, Entry{LiveStreamState::pending, now + expiresSeconds_});
}

std::unique_ptr<LiveStreamCipher>
LiveStreamFactory::attach(LiveStream::Role role, const std::string& streamID, ByteView streamIDBytes,
                          const LiveKeySchedule::EphemeralKeyPair& mySecret, ByteView phonePub,
                          ByteView daemonPub, ByteView machineKey, std::string_view deskID, double now) {
    std::lock_guard guard(lock_);
    auto it = entries_.find(streamID);
    if (it == entries_.end())
        throw LiveStreamError::badInput("unknown-stream");
    if (it->second.state != LiveStreamState::pending)
        throw LiveStreamError::badInput("stream-burned");
    // Expiry is noticed only here: an id minted at 100 with 30 seconds attaches at 129 and is
    // burned by an attempt at 130. Until such an attempt, state still reports it as pending.
    if (now >= it->second.expiresAt) {
        it->second.state = LiveStreamState::burned;
        throw LiveStreamError::badInput("stream-expired");
    }
    // The peer is the other role, so the phone uses the daemon's public key and the daemon the
    // phone's.
    Bytes shared =
        LiveKeySchedule::sharedSecret(mySecret, role == LiveStream::Role::phone ? daemonPub : phonePub);
    LiveStreamKeys keys;
    try {
        keys = LiveKeySchedule::deriveKeys(shared, machineKey, streamIDBytes, phonePub, daemonPub, deskID);
    } catch (...) {
        // The agreed secret must be wiped on the error path too before the exception goes on.
        platform::SecureWipe::bytes(shared);
        throw;
    }
    platform::SecureWipe::bytes(shared);
    // Set only after the keys exist, so any throw above, other than for expiry, leaves the state
    // as it was.
    it->second.state = LiveStreamState::attached;
    return std::make_unique<LiveStreamCipher>(role, std::move(keys),
                                              Bytes(streamIDBytes.begin(), streamIDBytes.end()));
}

void LiveStreamFactory::socketClosed(const std::string& streamID) {
    std::lock_guard guard(lock_);
    // Applies to pending and attached ids alike.
    if (auto it = entries_.find(streamID); it != entries_.end())
        it->second.state = LiveStreamState::burned;
}

std::optional<LiveStreamState> LiveStreamFactory::state(const std::string& streamID) const {
    std::lock_guard guard(lock_);
    if (auto it = entries_.find(streamID); it != entries_.end())
        return it->second.state;
    // Tells an id that was never minted from one that is burned.
    return std::nullopt;
}

} // namespace zentrova::zentlive
