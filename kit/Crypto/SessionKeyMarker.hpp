#pragma once
// What a stored derived-key field says: a derived key of version `kver` with a 16-byte key id, or a
// tombstone (the session's key is gone for good).

#include "platform/crypto/Bytes.hpp"

#include <cstdint>
#include <iosfwd>

namespace zentrova::kit {

class SessionKeyMarker {
public:
    static SessionKeyMarker derived(std::uint8_t kver, platform::ByteView kid) {
        return SessionKeyMarker(false, kver, platform::Bytes(kid.begin(), kid.end()));
    }
    static SessionKeyMarker tombstone() { return SessionKeyMarker(true, 0, {}); }

    bool isTombstone() const { return tombstone_; }
    /// Key version and key id of a derived marker; 0 and empty for the tombstone.
    std::uint8_t kver() const { return kver_; }
    const platform::Bytes& kid() const { return kid_; }

    bool operator==(const SessionKeyMarker&) const = default;

private:
    SessionKeyMarker(bool isTomb, std::uint8_t version, platform::Bytes id)
        : tombstone_(isTomb)
        , kver_(version)
        , kid_(std::move(id)) {}
    bool tombstone_;
    std::uint8_t kver_;
    platform::Bytes kid_;
};

std::ostream& operator<<(std::ostream& out, const SessionKeyMarker& marker);

} // namespace zentrova::kit
