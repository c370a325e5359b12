/*
 * Builds and reads session key markers and turns them into keys. A stored marker is parsed first;
 * its key version then selects a root derived from the account secret, and its key id selects the
 * session key under that root. The same secret and marker therefore give the same key again, and
 * the key itself need not be stored. Lengths and versions are checked before any bytes are
 * derived.
 */
#include "kit/Crypto/DerivedSessionKey.hpp"

#include "kit/Crypto/KeyLabels.hpp"
#include "platform/SecureRandom.hpp"
#include "platform/crypto/Hkdf.hpp"
#include "platform/crypto/SecureWipe.hpp"

#include <algorithm>

namespace zentrova::kit {

namespace {

using platform::Bytes;
using platform::ByteView;
using Code = DerivedKeyError::Code;

const char* messageFor(Code code) {
    switch (code) {
    case Code::unsupportedVersion:
        return "session key version is not supported";
    case Code::invalidMasterSecret:
        return "account secret is not 32 bytes";
    case Code::invalidSessionRoot:
        return "session root is not 32 bytes";
    case Code::invalidKeyID:
        return "session key id is not 16 bytes";
    case Code::invalidMarker:
        return "session key marker is malformed";
    case Code::tombstoned:
        return "session key is tombstoned";
    }
    return "session key error";
}

// Salt and output length are the same for both steps, so only the input key and the info tell
// their results apart.
Bytes hkdf(ByteView inputKeyMaterial, const Bytes& info) {
    return platform::Hkdf::sha256(inputKeyMaterial, platform::bytesOf(KeyLabels::hkdfSalt), info,
                                  DerivedSessionKey::keyLength);
}

} // namespace

DerivedKeyError::DerivedKeyError(Code c, std::uint8_t v)
    : Error(messageFor(c))
    , code(c)
    , version(v) {}

Bytes DerivedSessionKey::sessionRoot(ByteView masterSecret, std::uint8_t kver) {
    if (masterSecret.size() != 32)
        throw DerivedKeyError(Code::invalidMasterSecret);
    if (kver == 0)
        throw DerivedKeyError(Code::unsupportedVersion, 0);
    Bytes info(KeyLabels::sessionRootInfo.begin(), KeyLabels::sessionRootInfo.end());
    // Version 1 uses the bare label, so that the first keys ever derived keep their bytes.
    if (kver != 1) {
        // A zero byte separates label and version: for version 2 the info is the 23 label bytes,
        // then 0x00 0x02, 25 bytes in all.
        info.push_back(0x00);
        info.push_back(kver);
    }
    return hkdf(masterSecret, info);
}

Bytes DerivedSessionKey::sessionKey(ByteView sessionRoot, ByteView kid) {
    if (sessionRoot.size() != keyLength)
        throw DerivedKeyError(Code::invalidSessionRoot);
    if (kid.size() != kidLength)
        throw DerivedKeyError(Code::invalidKeyID);
    Bytes info(KeyLabels::sessionInfo.begin(), KeyLabels::sessionInfo.end());
    // The info is 19 label bytes, the zero separator and the 16-byte id, 36 bytes in all.
    info.push_back(0x00);
    info.insert(info.end(), kid.begin(), kid.end());
    return hkdf(sessionRoot, info);
}

Bytes DerivedSessionKey::sessionKeyForMarker(ByteView masterSecret, ByteView stored) {
    SessionKeyMarker parsed = parseMarker(stored);
    // Must come before the derivation: a tombstone is a single byte and carries neither version
    // nor id.
    if (parsed.isTombstone())
        throw DerivedKeyError(Code::tombstoned);
    Bytes root = sessionRoot(masterSecret, parsed.kver());
    Bytes key = sessionKey(root, parsed.kid());
    // The root can derive the key of any session of this version, so it is wiped as soon as the
    // one key is made.
    platform::SecureWipe::bytes(root);
    return key;
}

Bytes DerivedSessionKey::marker(std::uint8_t kver, ByteView kid) {
    if (kver == 0)
        throw DerivedKeyError(Code::unsupportedVersion, 0);
    if (kid.size() != kidLength)
        throw DerivedKeyError(Code::invalidKeyID);
    Bytes out(markerLength);
    out[0] = markerVersion;
    out[1] = kver;
    std::copy(kid.begin(), kid.end(), out.begin() + 2);
    return out;
}

DerivedSessionKey::NewMarker DerivedSessionKey::newMarker(std::uint8_t kver) {
    // The random source cannot fail here (it aborts the process instead), so invalidKeyID is never
    // thrown for a fresh id.
    Bytes kid = platform::SecureRandom::bytes(kidLength);
    // The id is copied into the marker here, which leaves the original free to be moved into the
    // result.
    Bytes stored = marker(kver, kid);
    return {std::move(stored), std::move(kid)};
}

SessionKeyMarker DerivedSessionKey::parseMarker(ByteView stored) {
    // Tested first, because the one-byte tombstone would otherwise fail the length check below.
    if (isTombstone(stored))
        return SessionKeyMarker::tombstone();
    if (stored.size() != markerLength)
        throw DerivedKeyError(Code::invalidMarker);
    // The first byte is the marker's format and the second the key version: 18 bytes starting with
    // 0x03 throw unsupportedVersion(3), while 0x02 0x00 throws invalidMarker.
    if (stored[0] != markerVersion)
        throw DerivedKeyError(Code::unsupportedVersion, stored[0]);
    if (stored[1] == 0)
        throw DerivedKeyError(Code::invalidMarker);
    return SessionKeyMarker::derived(stored[1], stored.subspan(2));
}

bool DerivedSessionKey::isDerivedMarker(ByteView bytes) {
    // The key version is not looked at, so 18 bytes starting with 0x02 0x00 pass here although
    // parseMarker rejects them.
    return bytes.size() == markerLength && bytes[0] == markerVersion;
}

bool DerivedSessionKey::isTombstone(ByteView bytes) {
    return bytes.size() == 1 && bytes[0] == tombstoneVersion;
}

bool DerivedSessionKey::isMarker(ByteView bytes) {
    // Wider than what parseMarker accepts: 18 bytes starting with 0x03 count as a marker here, but
    // parsing them throws.
    return isTombstone(bytes) || (bytes.size() == markerLength && bytes[0] != 0x00);
}

} // namespace zentrova::kit
