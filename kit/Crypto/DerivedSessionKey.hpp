#pragma once
// Session keys derived from the account secret with HKDF-SHA256 instead of being stored wrapped:
// the session record carries an 18-byte marker (0x02, key version, 16-byte key id), or the one-byte
// tombstone 0xFF once its key is gone. secret -> session root (per version) -> session key (per id).

#include "kit/Crypto/SessionKeyMarker.hpp"
#include "platform/Error.hpp"
#include "platform/crypto/Bytes.hpp"

#include <cstdint>

namespace zentrova::kit {

class DerivedKeyError : public Error {
public:
    enum class Code {
        unsupportedVersion,
        invalidMasterSecret,
        invalidSessionRoot,
        invalidKeyID,
        invalidMarker,
        tombstoned
    };
    /// `version` is the offending version byte of unsupportedVersion, 0 for the other cases.
    explicit DerivedKeyError(Code c, std::uint8_t v = 0);
    bool operator==(const DerivedKeyError& other) const {
        return code == other.code && version == other.version;
    }
    Code code;
    std::uint8_t version;
};

struct DerivedSessionKey {
    static constexpr std::uint8_t markerVersion = 0x02;
    static constexpr std::uint8_t tombstoneVersion = 0xFF;
    static constexpr std::size_t markerLength = 18;
    static constexpr std::size_t kidLength = 16;
    static constexpr std::size_t keyLength = 32;
    static inline const platform::Bytes tombstoneMarker{tombstoneVersion};

    struct NewMarker {
        platform::Bytes marker;
        platform::Bytes kid;
    };

    /// Throws invalidMasterSecret (not 32 bytes), then unsupportedVersion(0) for version 0.
    static platform::Bytes sessionRoot(platform::ByteView masterSecret, std::uint8_t kver);
    /// Throws invalidSessionRoot (not 32 bytes), then invalidKeyID (not 16 bytes).
    static platform::Bytes sessionKey(platform::ByteView sessionRoot, platform::ByteView kid);
    /// The key of a stored marker: parseMarker's errors, tombstoned, then those of the two steps.
    static platform::Bytes sessionKeyForMarker(platform::ByteView masterSecret, platform::ByteView marker);

    /// 0x02, kver, kid. Throws unsupportedVersion(0) for version 0, invalidKeyID for an id that is not
    /// 16 bytes.
    static platform::Bytes marker(std::uint8_t kver, platform::ByteView kid);
    /// A marker with a fresh random key id.
    static NewMarker newMarker(std::uint8_t kver);
    /// Throws invalidMarker (wrong length, or version 0), unsupportedVersion(v) for another first byte.
    static SessionKeyMarker parseMarker(platform::ByteView stored);

    /// 18 bytes starting with 0x02.
    static bool isDerivedMarker(platform::ByteView bytes);
    /// Exactly the one byte 0xFF.
    static bool isTombstone(platform::ByteView bytes);
    /// The tombstone, or 18 bytes whose first byte is not 0x00 (a marker of any version).
    static bool isMarker(platform::ByteView bytes);
};

} // namespace zentrova::kit
