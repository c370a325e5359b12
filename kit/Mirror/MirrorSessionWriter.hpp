#pragma once
// Turns one agent session running in a terminal on this computer into one encrypted relay session
// that only the account's devices can read. Everything is derived from the account secret: the
// session's tag and data key (so every device finds and opens the same session), the local ids of
// its lines (so a line sent again is never stored twice). The writer creates or adopts the session,
// appends sealed batches and keeps the title, reply preview and list hints in the sealed metadata by
// compare-and-set, with at most three writes per update.
//
// A plain value: copies are independent and it keeps nothing between calls. Its relay operations are
// coroutines that may run on any executor; when `api` also offers ConfirmedMirrorServerAPI the writer
// reads back and checks what it writes.

#include "kit/Mirror/ConfirmedMirrorServerAPI.hpp"
#include "kit/Mirror/KeyVerification.hpp"
#include "kit/Mirror/MirrorOutgoingMessage.hpp"
#include "kit/Mirror/MirrorServerAPI.hpp"
#include "kit/Mirror/MirrorSessionDescriptor.hpp"
#include "kit/Realtime/RealtimeModels.hpp"
#include "platform/JsonFwd.hpp"
#include "platform/crypto/Bytes.hpp"
#include "platform/runtime/Async.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova::kit {

class SessionCrypto;

class MirrorSessionWriter {
public:
    using WallTime = std::chrono::system_clock::time_point;
    /// Sends sealed metadata as the session's new metadata over the realtime channel, expecting the
    /// given version; the caller binds the session id.
    using MetadataSender = std::function<platform::Async<RealtimeMetadataUpdate>(std::int64_t expectedVersion,
                                                                                 std::string sealed)>;
    /// The same with the session id, for the claim of a shared session.
    using SessionMetadataSender = std::function<platform::Async<RealtimeMetadataUpdate>(
        std::string sessionId, std::int64_t expectedVersion, std::string sealed)>;

    /// A relay session that mirrors one of the candidate terminal sessions.
    struct ServerMirror {
        std::string sessionId;
        std::string claudeSessionId;
        friend bool operator==(const ServerMirror&, const ServerMirror&) = default;
    };

    /// A key id that starts with this names a shared (adopted) session.
    static constexpr std::string_view sharedPrefix = "adopt:";
    static constexpr std::string_view derivedTagPrefix = "kx2-";
    static constexpr std::string_view tagPrefix = "zentrova-mirror-";
    static constexpr std::string_view localIdPrefix = "kx-";
    static constexpr std::size_t maxBatchMessages = 50;
    /// Bytes of sealed content text in one send, unless the send holds a single message.
    static constexpr std::size_t maxBatchBytes = 400000;
    static constexpr std::size_t replyPreviewLength = 160;
    static constexpr int maxMetadataWrites = 3;

    /// `keySeed` is the account master secret; `contentPublicKey` the account's content public key,
    /// to which every new session's data key is wrapped.
    MirrorSessionWriter(std::shared_ptr<const MirrorServerAPI> api, platform::Bytes contentPublicKey,
                        platform::Bytes keySeed);

    const std::shared_ptr<const MirrorServerAPI>& api() const { return api_; }
    const platform::Bytes& contentPublicKey() const { return contentPublicKey_; }

    // Keys and ids. The `claudeSessionId` arguments take the key id (the adopted form for a shared
    // session). Pure; any thread.

    /// The first `count` lower-case hex digits of SHA-256 of the text's UTF-8 bytes.
    static std::string hexDigest(std::string_view text, std::size_t count);
    /// An adopted key id: the key id itself; otherwise "zentrova-mirror-" + 24 hex digits.
    static std::string tag(std::string_view machineId, std::string_view claudeSessionId);
    /// "adopt:" + (agent, or "claude") + ":" + id.
    static std::string nativeKeyId(const std::optional<std::string>& agent, std::string_view id);
    static bool isSharedKeyId(std::string_view keyId);
    /// HMAC-SHA256 under the seed; the machine id is left out for an adopted key id.
    static platform::Bytes dataKey(platform::ByteView keySeed, std::string_view machineId,
                                   std::string_view claudeSessionId);
    platform::Bytes dataKey(std::string_view machineId, std::string_view claudeSessionId) const;
    /// 16 lower-case hex digits naming a data key.
    static std::string fingerprint(platform::ByteView key);
    std::string keyCheck(std::string_view machineId, std::string_view claudeSessionId) const;
    /// "kx-" + 32 hex digits of terminal session id + "#" + line.
    static std::string localId(std::string_view claudeSessionId, std::int64_t line);

    /// The first metadata document of the descriptor's session (a JSON object).
    platform::Json metadata(const MirrorSessionDescriptor& descriptor) const;
    /// The reply text trimmed and cut to its first 160 characters.
    static std::string replyExcerpt(std::string_view text);

    // Relay operations.

    /// Creates the descriptor's relay session or adopts the one holding its tag, checks that it opens
    /// with the derived key (confirmed API) and, for a shared mirror, claims it for this computer;
    /// returns the session id. Throws MirrorSessionWriteError(incompatibleKey), PeltoAPIError
    /// (invalidResponse) and the failures of the calls.
    platform::Async<std::string> ensureSession(MirrorSessionDescriptor descriptor,
                                               SessionMetadataSender reconcile = {}) const;
    /// Seals the records, sends them in batches of at most 50 messages and 400,000 content bytes and
    /// returns the relay's sequence number of every confirmed local id (empty with a plain API).
    platform::Async<std::map<std::string, std::int64_t>> append(std::vector<MirrorOutgoingMessage> messages,
                                                                std::string sessionId, std::string machineId,
                                                                std::string claudeSessionId) const;
    /// Writes a new summary title (and the name, unless the user named the session); true when the
    /// relay took it.
    platform::Async<bool> updateSummary(MirrorSessionDescriptor descriptor, std::string text, WallTime now,
                                        MetadataSender send) const;
    /// The opened body of the confirmed message at `seq` carrying `localId`; nothing otherwise.
    platform::Async<std::optional<platform::Bytes>>
    readConfirmedRecord(std::string sessionId, std::string machineId, std::string claudeSessionId,
                        std::int64_t seq, std::string localId) const;
    /// Writes the preview of the reply at `seq`; true when a newer preview was written.
    platform::Async<bool> updateReplyPreview(std::string sessionId, std::string machineId,
                                             std::string claudeSessionId, std::int64_t seq, std::string text,
                                             MetadataSender send) const;
    /// Merges list hints into the session's metadata; true when the relay took a changed document.
    platform::Async<bool> applyHints(MirrorSessionDescriptor descriptor, MirrorListHints hints, WallTime now,
                                     MetadataSender send) const;
    /// Archives the relay session.
    platform::Async<void> end(std::string sessionId) const;
    /// Deletes the relay session.
    platform::Async<void> deleteSession(std::string sessionId) const;
    /// The relay sessions of this machine that mirror one of the candidates (plain or adopted Claude
    /// Code key), in the relay's order, one pair per session. Fails only when listing fails.
    platform::Async<std::vector<ServerMirror>> findServerMirrors(std::string machineId,
                                                                 std::vector<std::string> candidates) const;
    /// Compares the relay's stored key of a session with the derived one. Fails only when listing fails.
    platform::Async<KeyVerification> verifyServerKey(std::string sessionId, std::string machineId,
                                                     std::string claudeSessionId,
                                                     std::optional<platform::Bytes> masterSecret) const;

private:
    struct Prepared;
    /// Steps shared by creation, summaries and hints: the key, the crypto, the create request.
    Prepared prepare(const MirrorSessionDescriptor& descriptor) const;
    const ConfirmedMirrorServerAPI* confirmed() const;
    platform::Async<void> claimMarker(Session session, MirrorSessionDescriptor descriptor,
                                      std::shared_ptr<const SessionCrypto> crypto,
                                      SessionMetadataSender send) const;
    platform::Async<std::map<std::string, std::int64_t>> appendBatch(std::vector<OutgoingMessage> batch,
                                                                     std::string sessionId) const;

    std::shared_ptr<const MirrorServerAPI> api_;
    platform::Bytes contentPublicKey_;
    platform::Bytes keySeed_;
};

} // namespace zentrova::kit
