#pragma once
// The fixed ASCII labels of the account key tree and of the derived session keys. They are part of
// the wire format: the daemon and the companion apps derive the same keys from the same account
// secret only with exactly these bytes. Never change one; a new derivation gets a new label.

#include <string_view>

namespace zentrova::kit::KeyLabels {

// Key tree (HMAC-SHA512). The root step hashes usage label + root suffix.
inline constexpr std::string_view rootSuffix = " KeyTreeRoot";
inline constexpr std::string_view contentUsage = "ContentSecret";
inline constexpr std::string_view analyticsUsage = "AnalyticsId";
inline constexpr std::string_view blobUsage = "BlobSecrets";
inline constexpr std::string_view contentPath = "content";
inline constexpr std::string_view analyticsPathFirst = "analytics";
inline constexpr std::string_view analyticsPathSecond = "id";
inline constexpr std::string_view blobPath = "legacy";

// Derived session keys (HKDF-SHA256).
inline constexpr std::string_view hkdfSalt = "zentrova";
inline constexpr std::string_view sessionRootInfo = "ZentrovaSessionRootKeys";
inline constexpr std::string_view sessionInfo = "ZentrovaSessionKeys";

// Mirror sessions (HMAC-SHA256 and SHA-256 over label + text). Every device of the account derives
// a mirrored session's data key and checks it with these bytes.
/// Prefix of the key of a shared (adopted) session: label + key id, no machine id.
inline constexpr std::string_view mirrorStableSession = "zentrova-mirror-stable-sess-v1:";
/// Prefix of the key of a plain session: label + machine id + "|" + key id.
inline constexpr std::string_view mirrorKey = "zentrova-mirror-key-v1|";
/// Prefix of a data key's fingerprint: SHA-256 of label + key bytes.
inline constexpr std::string_view mirrorKeyCheck = "zentrova-mirror-keycheck-v1|";

// Chunked uploads (secret box under the session's blob key). The marker that ties a stored upload
// checkpoint to its session is this label followed by the session id; stored checkpoints open only
// with exactly these bytes.
inline constexpr std::string_view uploadCheckpointMarker = "zentrova-chunked-uploads-v1|";

static_assert(rootSuffix.size() == 12);
static_assert(contentUsage.size() == 13);
static_assert(analyticsUsage.size() == 11);
static_assert(blobUsage.size() == 11);
static_assert(contentPath.size() == 7);
static_assert(analyticsPathFirst.size() == 9);
static_assert(analyticsPathSecond.size() == 2);
static_assert(blobPath.size() == 6);
static_assert(hkdfSalt.size() == 8);
static_assert(sessionRootInfo.size() == 23);
static_assert(sessionInfo.size() == 19);
static_assert(mirrorStableSession.size() == 31 && mirrorStableSession.back() == ':');
static_assert(mirrorKey.size() == 23 && mirrorKey.back() == '|');
static_assert(mirrorKeyCheck.size() == 28 && mirrorKeyCheck.back() == '|');

static_assert(uploadCheckpointMarker.size() == 28);

} // namespace zentrova::kit::KeyLabels
