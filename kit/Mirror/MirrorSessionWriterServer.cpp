// Session-level relay operations of the mirror writer: ending and deleting a mirrored session,
// finding which relay sessions mirror given terminal sessions, and checking a session's stored key.

// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include "kit/Crypto/AESGCMEnvelope.hpp"
#include "kit/Crypto/AccountKeys.hpp"
#include "kit/Crypto/DataKeySessionEncryptor.hpp"
#include "kit/Mirror/MirrorMetadataWrite.hpp"
#include "kit/Mirror/MirrorSessionWriter.hpp"
#include "kit/Models/TerminalMirrorInfo.hpp"

namespace zentrova::kit {

using platform::Async;
using platform::Bytes;
using platform::Json;
namespace json = platform::json;

Async<void> MirrorSessionWriter::end(std::string sessionId) const {
    co_await api_->archiveMirrorSession(std::move(sessionId));
}

Async<void> MirrorSessionWriter::deleteSession(std::string sessionId) const {
    co_await api_->deleteMirrorSession(std::move(sessionId));
}

Async<std::vector<MirrorSessionWriter::ServerMirror>>
MirrorSessionWriter::findServerMirrors(std::string machineId, std::vector<std::string> candidates) const {
    auto sessions = co_await api_->listMirrorSessions();
    struct Candidate {
        std::string id;
        Bytes key;
    };
    // Only Claude Code sessions are looked for under their adopted key id.
    std::vector<Candidate> keys;
    for (const auto& id : candidates) {
        keys.push_back({id, dataKey(machineId, id)});
        keys.push_back({id, dataKey(machineId, nativeKeyId(std::string("claude"), id))});
    }
    std::vector<ServerMirror> found;
    for (const auto& session : sessions) {
        auto sealed = session.metadata ? SessionCrypto::decodeBase64(*session.metadata) : std::nullopt;
        if (!sealed)
            continue;
        for (const auto& candidate : keys) {
            std::optional<Json> document;
            try {
                document = json::tryParse(platform::textOf(AESGCMEnvelope::decrypt(*sealed, candidate.key)));
            } catch (const std::exception&) {
                continue;
            }
            if (!document || !document->is_object())
                continue;
            const Json* mirror = json::tolerantObject(*document, TerminalMirrorInfo::metadataKey);
            if (mirror == nullptr || json::tolerantString(*mirror, "claudeSessionId") != candidate.id ||
                json::tolerantString(*document, "machineId") != machineId)
                continue;
            found.push_back({session.id, candidate.id});
            break;
        }
    }
    co_return found;
}

Async<KeyVerification> MirrorSessionWriter::verifyServerKey(std::string sessionId, std::string machineId,
                                                            std::string claudeSessionId,
                                                            std::optional<Bytes> masterSecret) const {
    Bytes derivedKey = dataKey(machineId, claudeSessionId);
    KeyVerification verification{KeyVerdict::unknown, "", fingerprint(derivedKey), std::nullopt};
    auto verdict = [&](KeyVerdict v, std::string reason) {
        verification.verdict = v;
        verification.reason = std::move(reason);
        return verification;
    };
    auto sessions = co_await api_->listMirrorSessions();
    auto session =
        std::find_if(sessions.begin(), sessions.end(), [&](const Session& s) { return s.id == sessionId; });
    if (session == sessions.end())
        co_return verdict(KeyVerdict::unknown, "record-missing");
    if (!hasWrappedMirrorKey(*session))
        co_return verdict(KeyVerdict::unknown, "key-format");
    std::optional<AccountKeys> accountKeys;
    if (masterSecret) {
        try {
            accountKeys.emplace(*masterSecret);
        } catch (const std::exception&) {
            // A master secret that makes no account keys cannot unwrap the record's key: judged as unknown
            // below.
        }
    }
    if (accountKeys) {
        Bytes stored;
        try {
            stored = accountKeys->unwrapDataEncryptionKey(
                *SessionCrypto::decodeBase64(*session->dataEncryptionKey));
        } catch (const std::exception&) {
            co_return verdict(KeyVerdict::stale, "unwrap-failed");
        }
        verification.record = fingerprint(stored);
        if (stored == derivedKey)
            co_return verdict(KeyVerdict::match, "match");
        co_return verdict(KeyVerdict::stale, "key-differs");
    }
    SessionCrypto crypto(std::make_shared<const DataKeySessionEncryptor>(derivedKey));
    if (openMirrorMetadata(crypto, session->metadata).undecryptable)
        co_return verdict(KeyVerdict::stale, "metadata-undecryptable");
    co_return verdict(KeyVerdict::unknown, "no-secret");
}

} // namespace zentrova::kit
