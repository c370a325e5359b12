// The writer's keys and ids, the first metadata document, and the creation or adoption of a relay
// session with the claim of a shared one.

// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include "kit/Mirror/MirrorSessionWriter.hpp"

#include "kit/Crypto/AccountKeys.hpp"
#include "kit/Crypto/Base64Coding.hpp"
#include "kit/Crypto/DataKeySessionEncryptor.hpp"
#include "kit/Crypto/KeyLabels.hpp"
#include "kit/Mirror/MirrorMetadataWrite.hpp"
#include "kit/Mirror/MirrorSessionWriteError.hpp"
#include "kit/Mirror/MirrorSessionWriterPrepared.hpp"
#include "kit/Models/SessionTitleRules.hpp"
#include "kit/Models/TerminalMirrorInfo.hpp"
#include "kit/Wire/PeltoAPIError.hpp"
#include "platform/crypto/Digest.hpp"
#include "platform/crypto/Hmac.hpp"
#include "platform/text/Text.hpp"

namespace zentrova::kit {

using platform::Async;
using platform::Bytes;
using platform::ByteView;
using platform::Json;
namespace text = platform::text;

namespace {

std::int64_t epochMilliseconds(MirrorSessionWriter::WallTime now) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
}

/// A name that is worth showing as the session's title: not blank, not generated, not a placeholder.
bool nameQualifies(std::string_view name) {
    // Trimming serves the judgement only; the metadata stores the name as it was given.
    std::string trimmed = text::trim(name, text::isSpaceOrNewline);
    return !trimmed.empty() && !SessionTitleRules::isFallbackTitle(trimmed) &&
           !SessionTitleRules::isPlaceholder(trimmed, std::nullopt);
}

// Carries the terminal's own session id even for a shared session, never the adopted key id.
// claimMarker compares the whole result with the stored marker, so a difference in any field, such
// as the running source, calls for a new claim. The values are given by position and must follow
// the field order of TerminalMirrorInfo.
TerminalMirrorInfo marker(const MirrorSessionDescriptor& descriptor) {
    return TerminalMirrorInfo{std::string(TerminalMirrorInfo::terminalSource),
                              descriptor.claudeSessionId,
                              true,
                              descriptor.runningSource,
                              descriptor.agent,
                              std::nullopt};
}

} // namespace

MirrorSessionWriter::MirrorSessionWriter(std::shared_ptr<const MirrorServerAPI> api, Bytes contentPublicKey,
                                         Bytes keySeed)
    : api_(std::move(api))
    , contentPublicKey_(std::move(contentPublicKey))
    , keySeed_(std::move(keySeed)) {}

// Null means the client can only send, and callers then skip their read-back checks. The pointer
// is borrowed from api_ and must not outlive it.
const ConfirmedMirrorServerAPI* MirrorSessionWriter::confirmed() const {
    return dynamic_cast<const ConfirmedMirrorServerAPI*>(api_.get());
}

std::string MirrorSessionWriter::hexDigest(std::string_view input, std::size_t count) {
    auto digest = platform::Digest::sha256(input);
    std::string hex = platform::Hex::encode(digest);
    // A SHA-256 digest gives 64 hex digits, so a larger count yields all 64 and no more.
    return hex.substr(0, std::min(count, hex.size()));
}

bool MirrorSessionWriter::isSharedKeyId(std::string_view keyId) {
    // A key id shorter than the prefix gives a shorter view, which compares unequal instead of
    // failing.
    return keyId.substr(0, sharedPrefix.size()) == sharedPrefix;
}

std::string MirrorSessionWriter::tag(std::string_view machineId, std::string_view claudeSessionId) {
    // An adopted key id is its own tag and leaves the machine id out, so every computer that
    // adopts the session reaches the same relay session.
    if (isSharedKeyId(claudeSessionId))
        return std::string(claudeSessionId);
    // Machine "m1" and session "s1" hash "tag|m1|s1"; the 16-character prefix and 24 digits make a
    // tag of 40 characters. Changing this text would detach the sessions already stored under the
    // old tags.
    std::string input = "tag|" + std::string(machineId) + "|" + std::string(claudeSessionId);
    return std::string(tagPrefix) + hexDigest(input, 24);
}

std::string MirrorSessionWriter::nativeKeyId(const std::optional<std::string>& agent, std::string_view id) {
    // Without an agent, the id "abc" becomes "adopt:claude:abc".
    return std::string(sharedPrefix) + agent.value_or("claude") + ":" + std::string(id);
}

Bytes MirrorSessionWriter::dataKey(ByteView keySeed, std::string_view machineId,
                                   std::string_view claudeSessionId) {
    std::string message;
    // Must agree with tag(): an adopted session has one tag on all computers, so its key may not
    // depend on the machine id either. Otherwise a second computer would find the session but fail
    // to open it.
    if (isSharedKeyId(claudeSessionId)) {
        message = std::string(KeyLabels::mirrorStableSession) + std::string(claudeSessionId);
    } else {
        message =
            std::string(KeyLabels::mirrorKey) + std::string(machineId) + "|" + std::string(claudeSessionId);
    }
    // The result is 32 bytes and the same for the same seed and ids, so the key is derived again
    // whenever it is needed and never stored by the writer.
    auto mac = platform::Hmac::sha256(keySeed, platform::bytesOf(message));
    return Bytes(mac.begin(), mac.end());
}

Bytes MirrorSessionWriter::dataKey(std::string_view machineId, std::string_view claudeSessionId) const {
    return dataKey(keySeed_, machineId, claudeSessionId);
}

std::string MirrorSessionWriter::fingerprint(ByteView key) {
    // The label goes in front of the key, so this digest differs from a plain SHA-256 of the key.
    Bytes input(KeyLabels::mirrorKeyCheck.begin(), KeyLabels::mirrorKeyCheck.end());
    input.insert(input.end(), key.begin(), key.end());
    auto digest = platform::Digest::sha256(std::span<const std::uint8_t>(input));
    // Eight digest bytes make the 16 hex digits.
    return platform::Hex::encode(ByteView(digest.data(), 8));
}

std::string MirrorSessionWriter::keyCheck(std::string_view machineId,
                                          std::string_view claudeSessionId) const {
    return fingerprint(dataKey(machineId, claudeSessionId));
}

std::string MirrorSessionWriter::localId(std::string_view claudeSessionId, std::int64_t line) {
    return std::string(localIdPrefix) +
           hexDigest(std::string(claudeSessionId) + "#" + std::to_string(line), 32);
}

std::string MirrorSessionWriter::replyExcerpt(std::string_view reply) {
    // Trimming comes before cutting, so leading blanks don't use up the 160 characters. A blank
    // reply gives an empty excerpt, which updateReplyPreview refuses.
    return text::prefixCharacters(text::trim(reply, text::isSpaceOrNewline), replyPreviewLength);
}

Json MirrorSessionWriter::metadata(const MirrorSessionDescriptor& descriptor) const {
    Json document = Json::object();
    document["path"] = descriptor.path;
    document["host"] = descriptor.host;
    document["os"] = descriptor.os;
    document["machineId"] = descriptor.machineId;
    document["flavor"] = descriptor.flavor;
    document["startedBy"] = "terminal";
    document["lifecycleState"] = "running";
    // A name that doesn't qualify leaves both keys out, so a later title hint finds nothing that
    // blocks it. Name and summary start out with the same text.
    if (nameQualifies(descriptor.name)) {
        document["name"] = descriptor.name;
        document["summary"] = {{"text", descriptor.name},
                               {"updatedAt", epochMilliseconds(std::chrono::system_clock::now())}};
    }
    // Hints without a value leave their keys out of the document instead of storing a null.
    if (descriptor.hints.userMessageCount)
        document["userMessageCount"] = *descriptor.hints.userMessageCount;
    if (descriptor.hints.backgroundReason)
        document["background"] = {{"reason", *descriptor.hints.backgroundReason}};
    if (descriptor.isMirror)
        document[TerminalMirrorInfo::metadataKey] = marker(descriptor).dictionary();
    return document;
}

// Repeating this for the same ids gives the same tag and data key, which is how summaries and
// hints reach an existing session through a create request. Nothing is sent here.
MirrorSessionWriter::Prepared MirrorSessionWriter::prepare(const MirrorSessionDescriptor& descriptor) const {
    Prepared prepared;
    std::string keyId = descriptor.keyId();
    prepared.dataKey = dataKey(descriptor.machineId, keyId);
    prepared.crypto = std::make_shared<const SessionCrypto>(
        std::make_shared<const DataKeySessionEncryptor>(prepared.dataKey));
    // The request carries the data key only in this wrapped form, and the metadata only sealed
    // under that key.
    Bytes wrapped = AccountKeys::wrap(prepared.dataKey, contentPublicKey_);
    prepared.request.tag = tag(descriptor.machineId, keyId);
    prepared.request.metadata = prepared.crypto->encryptMetadataDictionary(metadata(descriptor));
    prepared.request.dataEncryptionKey = Base64Coding::encode(wrapped);
    return prepared;
}

Async<std::string> MirrorSessionWriter::ensureSession(MirrorSessionDescriptor descriptor,
                                                      SessionMetadataSender reconcile) const {
    Prepared prepared = prepare(descriptor);
    // May return a session made earlier, perhaps by another computer, so its key and metadata need
    // not be the ones just prepared. The checks below therefore come before the id is handed out.
    Session session = co_await api_->createMirrorSession(prepared.request);
    if (!hasWrappedMirrorKey(session))
        throw PeltoAPIError(PeltoAPIError::Code::invalidResponse);
    // Runs before the claim, so a session that the derived key can't open is rejected before its
    // metadata is touched.
    if (confirmed() != nullptr)
        requireReadableMirror(session, *prepared.crypto);
    // Only an adopted session can already carry another computer's marker. An exception from the
    // claim leaves the relay session in place, and a later call finds it again by its tag.
    if (descriptor.shared && descriptor.isMirror)
        co_await claimMarker(session, descriptor, prepared.crypto, std::move(reconcile));
    co_return session.id;
}

// Makes the marker and the lifecycle state of a shared session name this terminal. The arguments
// are taken by value because the coroutine may outlive the caller's objects while it is suspended.
Async<void> MirrorSessionWriter::claimMarker(Session session, MirrorSessionDescriptor descriptor,
                                             std::shared_ptr<const SessionCrypto> crypto,
                                             SessionMetadataSender send) const {
    static constexpr std::string_view guardKind = "shared session claim";
    Json wanted = marker(descriptor).dictionary();
    Json document;
    if (!session.metadata) {
        document = metadata(descriptor);
    } else {
        auto opened = openMirrorMetadata(*crypto, session.metadata);
        // Metadata that doesn't open stops the claim. Starting from an empty document here would
        // replace whatever other devices had stored.
        if (!opened.document) {
            MetadataWriteBackGuardLog::abortedOnce(guardKind, session.id);
            throw PeltoAPIError(PeltoAPIError::Code::invalidResponse);
        }
        document = std::move(*opened.document);
    }
    bool haveSender = static_cast<bool>(send);
    // Judges only the document it is handed and captures nothing from the first one, so it also
    // gives the right answer for a newer document. Returning true asks for a write.
    MirrorMetadataChange change = [wanted, haveSender](Json& doc) {
        auto current = doc.find(TerminalMirrorInfo::metadataKey);
        auto state = doc.find("lifecycleState");
        // Both the marker and the "running" state must match. A session with the right marker but
        // another state is claimed again, while one that matches fully needs no write.
        bool claimed = current != doc.end() && current->is_object() && *current == wanted &&
                       state != doc.end() && state->is_string() && *state == "running";
        // With no sender there is no way to write, so the document is left as it is.
        if (claimed || !haveSender)
            return false;
        // Replaces two keys and keeps the others, such as a title or reply preview written
        // earlier.
        doc[TerminalMirrorInfo::metadataKey] = wanted;
        doc["lifecycleState"] = "running";
        return true;
    };
    // Fixes the session id in a copy, so the sender takes only the version and the sealed text.
    MetadataSender bound = [send, id = session.id](std::int64_t version, std::string sealed) {
        return send(id, version, std::move(sealed));
    };
    // The version belongs to the metadata opened above. The two must stay together, because the
    // compare-and-set relies on the version to notice a write made in between.
    co_await writeMirrorMetadata(session.id, std::move(crypto), std::move(document), session.metadataVersion,
                                 std::move(change), std::move(bound),
                                 MirrorMetadataWriteRules{guardKind, true, true, false});
}

} // namespace zentrova::kit
