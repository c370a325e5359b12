/*
 * Builds, checks, compares and transports the grant that gives the watch its own access to the
 * relay. On the issuing side, issue picks the sessions and userInfo wraps the encoded JSON; on the
 * receiving side, fromUserInfo unwraps it and decode reads it field by field. Decoding proves only
 * that the document reads: whether the grant may be used is a separate question for isValid, which
 * needs the current time. The 32-byte and 12-session limits are applied by the constructor with
 * arguments, not by decode.
 */
#include "watchdirect/WatchDirectGrant.hpp"

#include "domain/TestNetworkIsolation.hpp"
#include "kit/Crypto/Base64Coding.hpp"
#include "platform/Json.hpp"

#include <algorithm>
#include <cmath>
#include <ostream>
#include <set>

namespace zentrova::watchdirect {

namespace {

using platform::Json;
using platform::JsonError;

// Every field check in decode ends here, so its errors share one prefix and name the key
// concerned. The detail texts name fields, not their values, which keeps the token and keys out of
// the error.
[[noreturn]] void unreadable(JsonError::Code code, std::string key, const std::string& detail) {
    throw JsonError(code, std::move(key), "watch grant: " + detail);
}

// Absent and null count as the same failure. The result refers into the given object, so it must
// not outlive that object.
const Json& member(const Json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null())
        unreadable(JsonError::Code::missingKey, key, std::string("missing ") + key);
    return *it;
}

std::string text(const Json& object, const char* key) {
    const Json& value = member(object, key);
    if (!value.is_string())
        unreadable(JsonError::Code::wrongType, key, std::string(key) + " is not a string");
    return value.get<std::string>();
}

double seconds(const Json& object, const char* key) {
    const Json& value = member(object, key);
    if (!value.is_number())
        unreadable(JsonError::Code::wrongType, key, std::string(key) + " is not a number");
    return value.get<double>();
}

/// Seconds since 1970 as a time of the clock; nothing for a value it cannot hold.
std::optional<WatchTime> timeFromSeconds(double value) {
    using Ticks = WatchTime::duration;
    // Both ends a little inside the tick range, so that the rounding below never overflows.
    const double limit =
        static_cast<double>(std::chrono::duration_cast<std::chrono::seconds>(Ticks::max()).count());
    // NaN compares false with both bounds, so it needs the separate finiteness test. Converting a
    // value beyond the range to ticks would overflow.
    if (!std::isfinite(value) || value >= limit || value <= -limit)
        return std::nullopt;
    return WatchTime(std::chrono::duration_cast<Ticks>(std::chrono::duration<double>(value)));
}

double secondsOf(WatchTime time) {
    return std::chrono::duration<double>(time.time_since_epoch()).count();
}

WatchTime date(const Json& object, const char* key) {
    auto time = timeFromSeconds(seconds(object, key));
    if (!time)
        unreadable(JsonError::Code::invalidValue, key, std::string(key) + " is outside the clock's range");
    return *time;
}

// A session with a key of another length is skipped without using up a place. Of 14 sessions whose
// third has a 16-byte key, the result holds the first, second and fourth to thirteenth, which
// makes 12.
std::vector<WatchDirectSessionKey> usableSessions(std::vector<WatchDirectSessionKey> sessions) {
    std::vector<WatchDirectSessionKey> kept;
    for (auto& session : sessions) {
        if (kept.size() == WatchDirectGrant::maxSessions)
            break;
        if (session.key.size() == 32)
            kept.push_back(std::move(session));
    }
    return kept;
}

} // namespace

WatchDirectGrant::WatchDirectGrant(int version_, bool revoked_, std::string scope_,
                                   std::optional<platform::Url> serverURL_, std::string token_,
                                   std::vector<WatchDirectSessionKey> sessions_, WatchTime issuedAt_,
                                   WatchTime expiresAt_)
    : version(version_)
    , revoked(revoked_)
    , scope(std::move(scope_))
    , serverURL(std::move(serverURL_))
    , token(std::move(token_))
    , sessions(usableSessions(std::move(sessions_)))
    , issuedAt(issuedAt_)
    , expiresAt(expiresAt_) {}

// Joins both id lists and lets the loop drop repeats. With keys for a, b and c and the preferred
// order b, x, b, the candidates are b, x, b, a, b, c and the grant lists b, a, c. The constructor
// then cuts the list to 12, so the order decides which sessions are left out.
WatchDirectGrant WatchDirectGrant::issue(std::string scope, platform::Url serverURL, std::string token,
                                         const std::map<std::string, platform::Bytes>& keys,
                                         const std::vector<std::string>& preferredOrder, WatchTime now) {
    std::vector<std::string> candidates = preferredOrder;
    for (const auto& [id, key] : keys) // a std::map walks its ids in ascending order
        candidates.push_back(id);
    std::set<std::string> taken;
    std::vector<WatchDirectSessionKey> sessions;
    for (const auto& id : candidates) {
        auto found = keys.find(id);
        // The insert comes last because it also records the id: it returns false for one already
        // taken. An unknown id or one with an unusable key is passed over before that.
        if (found == keys.end() || found->second.size() != 32 || !taken.insert(id).second)
            continue;
        sessions.push_back({id, found->second});
    }
    return WatchDirectGrant(currentVersion, false, std::move(scope), std::move(serverURL), std::move(token),
                            std::move(sessions), now, now + lifetime);
}

WatchDirectGrant WatchDirectGrant::revocation(std::string scope, WatchTime now) {
    return WatchDirectGrant(currentVersion, true, std::move(scope), std::nullopt, "", {}, now, now);
}

// The URL is tested for presence before it is dereferenced. For a grant issued at second 1000 that
// expires at 605800, the window opens at 940 and second 605800 is already outside.
bool WatchDirectGrant::isValid(WatchTime now) const {
    return !revoked && version == currentVersion && serverURL.has_value() &&
           WatchDirectTransportSecurity::protectsToken(*serverURL) && !token.empty() &&
           now >= issuedAt - clockSlack && now < expiresAt;
}

// Version and dates are left out on purpose of this comparison: a grant issued again with the same
// access but a later expiry still counts as the same. The order of the sessions does not matter
// either, since the ids are compared as sets.
bool WatchDirectGrant::sameAccess(const WatchDirectGrant& other) const {
    if (revoked != other.revoked || scope != other.scope || serverURL != other.serverURL ||
        token != other.token)
        return false;
    std::set<std::string> mine;
    std::set<std::string> theirs;
    for (const auto& session : sessions)
        mine.insert(session.id);
    for (const auto& session : other.sessions)
        theirs.insert(session.id);
    if (mine != theirs)
        return false;
    // The id sets are equal by now, so the other grant has a key for each of these ids and only
    // the key bytes can still differ.
    return std::all_of(sessions.begin(), sessions.end(), [&](const WatchDirectSessionKey& session) {
        return other.key(session.id) == session.key;
    });
}

std::optional<platform::Bytes> WatchDirectGrant::key(std::string_view sessionId) const {
    for (const auto& session : sessions)
        if (session.id == sessionId)
            return session.key;
    return std::nullopt;
}

std::string WatchDirectGrant::encoded() const {
    Json list = Json::array();
    for (const auto& session : sessions)
        list.push_back({{"id", session.id}, {"key", kit::Base64Coding::encode(session.key)}});
    Json document = {{"version", version},
                     {"revoked", revoked},
                     {"scope", scope},
                     {"token", token},
                     {"sessions", std::move(list)},
                     {"issuedAt", secondsOf(issuedAt)},
                     {"expiresAt", secondsOf(expiresAt)}};
    // A revocation has no URL, so the member is left out of the document, and decode accepts its
    // absence.
    if (serverURL)
        document["serverURL"] = serverURL->string();
    return platform::json::writeCompact(document);
}

// Members that are not read here are ignored, so a document with extra fields still reads. The
// first field that fails ends the reading with an exception, and no partly filled grant gets out.
WatchDirectGrant WatchDirectGrant::decode(std::string_view document) {
    const Json root = platform::json::parse(document);
    if (!root.is_object())
        unreadable(JsonError::Code::wrongType, "", "the document is not an object");
    WatchDirectGrant grant;
    const Json& versionValue = member(root, "version");
    if (!versionValue.is_number_integer())
        unreadable(JsonError::Code::wrongType, "version", "version is not a whole number");
    // An unsigned value is capped before the cast, because a plain cast could wrap it into the
    // accepted range: 18446744073709551615 would become -1. Capped to INT64_MAX, it fails the
    // 32-bit check below instead.
    const auto wideVersion =
        versionValue.is_number_unsigned()
            ? static_cast<std::int64_t>(std::min<std::uint64_t>(versionValue.get<std::uint64_t>(), INT64_MAX))
            : versionValue.get<std::int64_t>();
    if (wideVersion < INT32_MIN || wideVersion > INT32_MAX)
        unreadable(JsonError::Code::invalidValue, "version", "version is out of range");
    grant.version = static_cast<int>(wideVersion);
    const Json& revokedValue = member(root, "revoked");
    if (!revokedValue.is_boolean())
        unreadable(JsonError::Code::wrongType, "revoked", "revoked is not a boolean");
    grant.revoked = revokedValue.get<bool>();
    grant.scope = text(root, "scope");
    // The one optional member: absent or null leaves the URL empty, but a value that is present
    // must be a string and parse as a URL.
    if (auto it = root.find("serverURL"); it != root.end() && !it->is_null()) {
        if (!it->is_string())
            unreadable(JsonError::Code::wrongType, "serverURL", "serverURL is not a string");
        grant.serverURL = platform::Url::parse(it->get<std::string>());
        if (!grant.serverURL)
            unreadable(JsonError::Code::invalidValue, "serverURL", "serverURL is not an absolute URL");
    }
    grant.token = text(root, "token");
    const Json& list = member(root, "sessions");
    if (!list.is_array())
        unreadable(JsonError::Code::wrongType, "sessions", "sessions is not an array");
    for (const Json& entry : list) {
        if (!entry.is_object())
            unreadable(JsonError::Code::wrongType, "sessions", "a session is not an object");
        std::string keyText = text(entry, "key");
        // Tested before decoding, so damaged text is reported as an error instead of ending up as
        // key bytes. The length of the key is not checked here.
        if (!kit::Base64Coding::isStrict(keyText))
            unreadable(JsonError::Code::invalidValue, "key", "a session key is not Base64");
        grant.sessions.push_back({text(entry, "id"), kit::Base64Coding::decode(keyText)});
    }
    grant.issuedAt = date(root, "issuedAt");
    grant.expiresAt = date(root, "expiresAt");
    return grant;
}

WatchDirectUserInfo WatchDirectGrant::userInfo() const {
    const std::string document = encoded();
    return {{std::string(userInfoKey),
             platform::DefaultsValue(platform::DefaultsValue::Data(document.begin(), document.end()))}};
}

// Leaves the reason for a failure behind: a missing entry, a value of another type and an
// unreadable document all give nothing. Only JsonError is caught, so any other exception reaches
// the caller. A grant that is returned may still be revoked or expired.
std::optional<WatchDirectGrant> WatchDirectGrant::fromUserInfo(const WatchDirectUserInfo& message) {
    auto it = message.find(std::string(userInfoKey));
    if (it == message.end())
        return std::nullopt;
    const auto* data = it->second.asData();
    if (data == nullptr)
        return std::nullopt;
    try {
        return decode(platform::textOf(*data));
    } catch (const JsonError&) {
        return std::nullopt;
    }
}

std::ostream& operator<<(std::ostream& out, const WatchDirectSessionKey& session) {
    return out << session.id << ": <redacted>";
}

// The sessions go through their own operator, which prints the id without the key. A new secret
// field must be redacted here as well, since this text is meant for diagnostics.
std::ostream& operator<<(std::ostream& out, const WatchDirectGrant& grant) {
    out << "WatchDirectGrant{version " << grant.version << (grant.revoked ? ", revoked" : "") << ", scope \""
        << grant.scope << "\", server " << (grant.serverURL ? grant.serverURL->string() : "none")
        << ", token <redacted>, sessions [";
    for (std::size_t i = 0; i < grant.sessions.size(); ++i)
        out << (i == 0 ? "" : ", ") << grant.sessions[i];
    return out << "], issued " << watch::WatchDate::format(grant.issuedAt) << ", expires "
               << watch::WatchDate::format(grant.expiresAt) << "}";
}

// isValid relies on this, so a grant with a refused URL is never valid. The WebSocket schemes
// follow the same rule as their HTTP counterparts, and any other scheme is refused.
bool WatchDirectTransportSecurity::protectsToken(const platform::Url& url) {
    if (url.scheme == "https" || url.scheme == "wss")
        return url.hasHost();
    if (url.scheme == "http" || url.scheme == "ws")
        return domain::TestNetworkIsolation::isLoopback(url.host);
    return false;
}

bool WatchDirectSetting::isEnabled(const platform::DefaultsStore& defaults) {
    auto value = defaults.value(defaultsKey);
    if (!value)
        return true;
    const bool* flag = value->asBool();
    // Only a stored false turns the link off; a value of another type yields no flag and counts as
    // on.
    return flag == nullptr || *flag;
}

void WatchDirectSetting::setEnabled(bool enabled, platform::DefaultsStore& defaults) {
    defaults.set(defaultsKey, platform::DefaultsValue(enabled));
}

} // namespace zentrova::watchdirect
