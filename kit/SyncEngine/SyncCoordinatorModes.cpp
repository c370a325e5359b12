// Writes of a session's sealed metadata: the composer's modes and the user's name. Each write sends the
// whole document with the version it was based on; on a mismatch it rebuilds on the relay's document
// and tries again, at most three sends in all. The document is the decrypted JSON object, so keys this
// program does not model survive; a document that does not open is never written over. The local
// record changes only when the relay has accepted a write, and then only when nothing newer arrived
// while the write was under way.

#include "kit/Mirror/HistoricalMirrorReader.hpp"
#include "kit/Sync/SyncError.hpp"
#include "kit/SyncEngine/SyncCoordinator.hpp"
#include "platform/Json.hpp"

#include <algorithm>

namespace zentrova::kit {

namespace {

using platform::Json;

// These labels tell the two kinds of write apart in the guard log.
constexpr std::string_view modesGuardKind = "session modes";
constexpr std::string_view renameGuardKind = "session rename";

// Turns every failure to open into an empty result, so callers can choose between stopping and
// going on.
std::optional<SessionMetadata> openMetadata(const SessionCrypto& crypto, const std::string& base64) {
    try {
        return crypto.decryptMetadata(base64);
    } catch (...) {
        return std::nullopt;
    }
}

/// The stored document as an object: nothing when it does not open or is not an object.
std::optional<Json> openDocument(const SessionCrypto& crypto, const std::string& base64) {
    // Any kind other than present gives nothing, and both writers then stop. Treating such a
    // document as empty would erase its keys with the next write.
    auto existing = crypto.existingMetadataRecord(base64);
    if (existing.kind != SessionCrypto::ExistingMetadataRecord::Kind::present)
        return std::nullopt;
    return *existing.object;
}

/// The modes the write still has to set on top of the relay's metadata: those that differ from it.
SessionAgentModes stillWanted(const SessionAgentModes& wanted, const SessionMetadata& server) {
    // Keeps a mode only if it was asked for and the relay has another value. If plan and model A
    // are wanted and the relay holds plan and model B, only model A remains to be set.
    auto keep = [](const std::optional<std::string>& mine, const std::optional<std::string>& theirs) {
        return mine && mine != theirs ? mine : std::nullopt;
    };
    return {keep(wanted.permissionMode, server.permissionMode), keep(wanted.modelMode, server.modelMode),
            keep(wanted.effortLevel, server.effortLevel)};
}

bool isEmpty(const SessionAgentModes& modes) {
    return !modes.permissionMode && !modes.modelMode && !modes.effortLevel;
}

} // namespace

// Sets the requested modes in the session's sealed metadata. After a version mismatch it drops the
// modes the relay already holds, and the write ends early when none is left. Throws
// sessionUnavailable without a record or key, on an error answer and after the last mismatch, and
// metadataUndecryptable when a document does not open.
platform::Async<void> SyncCoordinator::setComposerModes(std::string sessionId, SessionAgentModes modes) {
    // Held through shared pointers because the body changes both, while the captures of a lambda
    // that is not mutable are constant.
    auto wanted = std::make_shared<SessionAgentModes>(std::move(modes));
    auto base = std::make_shared<SessionMetadata>();
    // The coroutine reads its captures from this function object, so the object has to outlive it.
    // That is why it is handed to isolated by move.
    std::function<platform::Async<void>()> body = [this, sessionId, wanted, base]() -> platform::Async<void> {
        auto record = sessionRecords.find(sessionId);
        auto sessionCrypto = crypto(sessionId);
        if (record == sessionRecords.end() || !sessionCrypto)
            throw SyncError::of(SyncError::Code::sessionUnavailable);
        if (record->second.metadata)
            if (auto stored = openMetadata(*sessionCrypto, *record->second.metadata))
                *base = std::move(*stored);
        // A session without metadata starts from an empty object. One with metadata must open, or
        // the write stops before anything is sent.
        std::optional<Json> document = Json::object();
        if (record->second.metadata)
            document = openDocument(*sessionCrypto, *record->second.metadata);
        if (!document) {
            MetadataWriteBackGuardLog::abortedOnce(modesGuardKind, sessionId);
            throw SyncError::of(SyncError::Code::metadataUndecryptable);
        }
        // Version and document come from the same record with no suspension in between. A version
        // that did not belong to the document could let the relay accept a write that drops
        // someone else's change.
        std::int64_t expected = record->second.metadataVersion;
        // A copy, since the session's crypto can be replaced while a send is under way. All sends
        // and answers of this write use the same key, and applyMetadataAnswer checks whether the
        // session still does.
        const SessionCrypto keyAtStart = *sessionCrypto;
        for (int attempt = 1; attempt <= metadataWriteAttempts; ++attempt) {
            // Modes that were not asked for are left as the document has them.
            if (wanted->permissionMode)
                (*document)["permissionMode"] = *wanted->permissionMode;
            if (wanted->modelMode)
                (*document)["modelMode"] = *wanted->modelMode;
            if (wanted->effortLevel)
                (*document)["effortLevel"] = *wanted->effortLevel;
            auto sealed = keyAtStart.encryptMetadataDictionary(*document);
            // The maps may change during this suspension, so the record iterator from above is not
            // used after it.
            auto answer = co_await realtime->updateSessionMetadata(sessionId, expected, std::move(sealed));
            if (answer.kind == RealtimeMetadataUpdate::Kind::success) {
                applyMetadataAnswer(sessionId, answer.version, answer.encryptedMetadata, keyAtStart);
                co_return;
            }
            // An error answer is not a version mismatch: there is no newer document to rebuild on,
            // so it is not tried again.
            if (answer.kind == RealtimeMetadataUpdate::Kind::error)
                throw SyncError::of(SyncError::Code::sessionUnavailable);
            auto server = openMetadata(keyAtStart, answer.encryptedMetadata);
            *wanted = stillWanted(*wanted, server ? *server : *base);
            if (isEmpty(*wanted))
                co_return;
            if (attempt == metadataWriteAttempts)
                break;
            // The relay's document becomes the new basis, so changes made elsewhere survive. Its
            // version is taken over below together with it, as the next send must name the version
            // it builds on.
            document = openDocument(keyAtStart, answer.encryptedMetadata);
            if (!document) {
                MetadataWriteBackGuardLog::abortedOnce(modesGuardKind, sessionId);
                throw SyncError::of(SyncError::Code::metadataUndecryptable);
            }
            if (server)
                *base = std::move(*server);
            expected = answer.version;
        }
        throw SyncError::of(SyncError::Code::sessionUnavailable);
    };
    co_await isolated(std::move(body));
}

// Writes the title with the same versioned loop as setComposerModes. The title is not compared
// with the relay's, so after a mismatch it is set again on the newer document and replaces a name
// given there.
platform::Async<void> SyncCoordinator::renameSession(std::string sessionId, std::string title) {
    std::function<platform::Async<void>()> body = [this, sessionId, title]() -> platform::Async<void> {
        auto record = sessionRecords.find(sessionId);
        auto sessionCrypto = crypto(sessionId);
        if (record == sessionRecords.end() || !sessionCrypto)
            throw SyncError::of(SyncError::Code::sessionUnavailable);
        std::optional<Json> document = Json::object();
        if (record->second.metadata)
            document = openDocument(*sessionCrypto, *record->second.metadata);
        if (!document) {
            MetadataWriteBackGuardLog::abortedOnce(renameGuardKind, sessionId);
            throw SyncError::of(SyncError::Code::metadataUndecryptable);
        }
        std::int64_t expected = record->second.metadataVersion;
        // Fixed for the whole write, because the session may receive another key during a send.
        const SessionCrypto keyAtStart = *sessionCrypto;
        for (int attempt = 1; attempt <= metadataWriteAttempts; ++attempt) {
            (*document)["name"] = title;
            (*document)["nameCustom"] = true;
            auto sealed = keyAtStart.encryptMetadataDictionary(*document);
            auto answer = co_await realtime->updateSessionMetadata(sessionId, expected, std::move(sealed));
            if (answer.kind == RealtimeMetadataUpdate::Kind::success) {
                applyMetadataAnswer(sessionId, answer.version, answer.encryptedMetadata, keyAtStart);
                co_return;
            }
            // An error and a mismatch on the last attempt both leave the loop and end in
            // sessionUnavailable.
            if (answer.kind == RealtimeMetadataUpdate::Kind::error || attempt == metadataWriteAttempts)
                break;
            document = openDocument(keyAtStart, answer.encryptedMetadata);
            if (!document) {
                MetadataWriteBackGuardLog::abortedOnce(renameGuardKind, sessionId);
                throw SyncError::of(SyncError::Code::metadataUndecryptable);
            }
            expected = answer.version;
        }
        throw SyncError::of(SyncError::Code::sessionUnavailable);
    };
    co_await isolated(std::move(body));
}

// Takes an accepted write into the local record, its decrypted metadata and its crypto. An answer
// that arrives too late, belongs to another key or does not open changes nothing.
void SyncCoordinator::applyMetadataAnswer(const std::string& sessionId, std::int64_t version,
                                          const std::string& encryptedMetadata, const SessionCrypto& given) {
    assertOnStrand();
    auto record = sessionRecords.find(sessionId);
    // A stored version above the answer's means something newer came in meanwhile: answer 7 is
    // dropped when the record is at 8, but applied when it is at 7 or lower.
    if (record == sessionRecords.end() || version < record->second.metadataVersion)
        return;
    // If the session's key changed during the send, the answer was sealed for the old one and must
    // not be stored beside the new.
    auto stored = sessionCryptos.find(sessionId);
    if (stored == sessionCryptos.end() || stored->second.dataEncryptionKey() != given.dataEncryptionKey())
        return;
    auto metadata = openMetadata(stored->second, encryptedMetadata);
    if (!metadata)
        return;
    Session updated = record->second;
    updated.metadata = encryptedMetadata;
    updated.metadataVersion = version;
    // The maximum keeps the time from going back when the local clock is behind the stored value.
    updated.updatedAt = std::max(updated.updatedAt, clock.nowMs());
    record->second = updated;
    persistSessionRecordsSoon();
    // Read before the metadata is moved into the map on the next line.
    const bool mirrored = metadata->zentrovaMirror.has_value();
    sessionMetadata.insert_or_assign(sessionId, std::move(*metadata));
    // The crypto is derived again because the accepted metadata may say differently whether the
    // session has a mirror. It is built completely from the stored entry before it replaces that
    // entry.
    auto reading = stored->second.readingMacHistory(mirrored ? std::optional<Session>(updated) : std::nullopt,
                                                    accountKeys, HistoricalMirrorReader::factory());
    sessionCryptos.insert_or_assign(sessionId, std::move(reading));
    // Comes last, so the rebuilt lists already see the new record, metadata and crypto.
    rebuildApprovalsAndSessions();
}

} // namespace zentrova::kit
