#pragma once
// The phone's grant that lets the watch reach the relay on its own: the relay's base URL, the
// account's token and scope, and the data keys of up to 12 sessions, valid for 7 days. The same JSON
// document travels to the watch as a one-entry message and is what the keychain holds. Token and
// keys are secrets: they print as "<redacted>" and are never logged.

#include "platform/DefaultsStore.hpp"
#include "platform/Url.hpp"
#include "platform/crypto/Bytes.hpp"
#include "watchkit/WatchDate.hpp"

#include <chrono>
#include <cstdint>
#include <iosfwd>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova::watchdirect {

using watch::WatchTime;

struct WatchDirectSessionKey {
    std::string id;
    platform::Bytes key;
    friend bool operator==(const WatchDirectSessionKey&, const WatchDirectSessionKey&) = default;
    /// The id, with the key redacted.
    friend std::ostream& operator<<(std::ostream& out, const WatchDirectSessionKey& session);
};

/// The phone-to-watch message: its one entry's value is the grant document as data.
using WatchDirectUserInfo = platform::DefaultsValue::Dictionary;

struct WatchDirectGrant {
    static constexpr int currentVersion = 1;
    static constexpr std::chrono::seconds lifetime{604'800};
    static constexpr std::size_t maxSessions = 12;
    static constexpr std::string_view userInfoKey = "watch.direct.grant";
    /// How long before its issue a grant is already usable (the two devices' clocks differ a little).
    static constexpr std::chrono::seconds clockSlack{60};

    int version = currentVersion;
    bool revoked = false;
    std::string scope;
    std::optional<platform::Url> serverURL;
    std::string token;
    std::vector<WatchDirectSessionKey> sessions;
    WatchTime issuedAt;
    WatchTime expiresAt;

    WatchDirectGrant() = default;
    /// Keeps the sessions whose key is 32 bytes, in order, and of those the first 12.
    WatchDirectGrant(int version, bool revoked, std::string scope, std::optional<platform::Url> serverURL,
                     std::string token, std::vector<WatchDirectSessionKey> sessions, WatchTime issuedAt,
                     WatchTime expiresAt);

    /// Preferred ids first, then every id of `keys` in ascending order; each once, only with a
    /// 32-byte key; the first 12 of them.
    static WatchDirectGrant issue(std::string scope, platform::Url serverURL, std::string token,
                                  const std::map<std::string, platform::Bytes>& keys,
                                  const std::vector<std::string>& preferredOrder, WatchTime now);
    /// A revocation of the scope's access: no URL, no token, no sessions, issued and expiring now.
    static WatchDirectGrant revocation(std::string scope, WatchTime now);

    /// Not revoked, the current version, a server URL that keeps the token from being read on the
    /// way, a token, and `now` within [issuedAt - 60 s, expiresAt).
    bool isValid(WatchTime now) const;
    /// Revocation, scope, server URL, token and the keys of the same session ids are equal.
    bool sameAccess(const WatchDirectGrant& other) const;
    /// The key of the first session with this id.
    std::optional<platform::Bytes> key(std::string_view sessionId) const;

    /// The grant document (dates as seconds since 1970, keys as standard Base64).
    std::string encoded() const;
    /// Reads a grant document as it stands (keys of other lengths and long lists are kept). Throws
    /// platform::JsonError when it does not read.
    static WatchDirectGrant decode(std::string_view document);
    WatchDirectUserInfo userInfo() const;
    /// The grant of a received message, or nothing when its entry is missing, not data or unreadable.
    static std::optional<WatchDirectGrant> fromUserInfo(const WatchDirectUserInfo& message);

    friend bool operator==(const WatchDirectGrant&, const WatchDirectGrant&) = default;
    /// A description for test output and diagnostics, with the token and keys redacted.
    friend std::ostream& operator<<(std::ostream& out, const WatchDirectGrant& grant);
};

/// The server URLs to which the account's token may be sent: https anywhere, http only to a
/// loopback address (the local stand-in); plain http elsewhere would carry the token in the clear.
struct WatchDirectTransportSecurity {
    static bool protectsToken(const platform::Url& url);
};

/// The user's switch of the direct link, on unless it was turned off.
struct WatchDirectSetting {
    static constexpr std::string_view defaultsKey = "zentrova.watch.direct.enabled.v1";
    /// On when the store has nothing, or anything but a Bool, under the key.
    static bool isEnabled(const platform::DefaultsStore& defaults);
    static void setEnabled(bool enabled, platform::DefaultsStore& defaults);
};

} // namespace zentrova::watchdirect
