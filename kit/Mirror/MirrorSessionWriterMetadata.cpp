// The metadata a mirrored session keeps for the phone's list: the summary title, the preview of the
// latest reply and the list hints, each written by compare-and-set on the metadata version; and the
// read-back of one confirmed message.

// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include "kit/Crypto/DataKeySessionEncryptor.hpp"
#include "kit/Mirror/MirrorMetadataWrite.hpp"
#include "kit/Mirror/MirrorSessionWriter.hpp"
#include "kit/Mirror/MirrorSessionWriterPrepared.hpp"
#include "kit/Models/SessionTitleRules.hpp"
#include "platform/text/Text.hpp"

namespace zentrova::kit {

using platform::Async;
using platform::Json;
namespace json = platform::json;
namespace text = platform::text;

namespace {

std::int64_t epochMilliseconds(MirrorSessionWriter::WallTime now) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
}

// A missing flag counts as a name the user did not choose.
bool nameIsCustom(const Json& document) {
    return json::tolerantBool(document, "nameCustom").value_or(false);
}

/// A title that a better one may replace: blank, generated from the folder, or a placeholder.
bool replaceable(std::string_view title) {
    std::string trimmed = text::trim(title, text::isSpaceOrNewline);
    return trimmed.empty() || SessionTitleRules::isFallbackTitle(trimmed) ||
           SessionTitleRules::isPlaceholder(trimmed, std::nullopt);
}

// Gives nothing when either the summary or its text is missing, so callers can compare the result
// directly with a wanted title.
std::optional<std::string> summaryText(const Json& document) {
    const Json* summary = json::tolerantObject(document, "summary");
    return summary ? json::tolerantString(*summary, "text") : std::nullopt;
}

/// The hints merged into `document`; true when anything changed.
bool mergeHints(Json& document, const MirrorListHints& hints, std::int64_t now) {
    // Stays false when the hints repeat what is stored, which spares a write.
    bool changed = false;
    // An absent hint leaves the stored count alone. A hint of 4 over a stored 4 changes nothing; a
    // hint of 3 replaces it, as the count may also go down.
    if (hints.userMessageCount && json::tolerantInt(document, "userMessageCount") != hints.userMessageCount) {
        document["userMessageCount"] = *hints.userMessageCount;
        changed = true;
    }
    if (hints.backgroundReason) {
        const Json* background = json::tolerantObject(document, "background");
        if (!background || json::tolerantString(*background, "reason") != hints.backgroundReason) {
            // Replaces the whole object, so other keys under "background" are dropped.
            document["background"] = {{"reason", *hints.backgroundReason}};
            changed = true;
        }
    }
    if (hints.upgradeTitle) {
        auto summary = summaryText(document);
        auto name = json::tolerantString(document, "name");
        // One good title is enough to block the upgrade: a placeholder summary beside a real name
        // stays as it is. A name the user set blocks it too, even a blank one. The last test
        // avoids writing the same title again.
        bool blocked = nameIsCustom(document) || (summary && !replaceable(*summary)) ||
                       (name && !replaceable(*name)) || summary == hints.upgradeTitle;
        if (!blocked) {
            // Summary and name change together, so the next run finds its own title in the summary
            // and stops.
            document["summary"] = {{"text", *hints.upgradeTitle}, {"updatedAt", now}};
            document["name"] = *hints.upgradeTitle;
            changed = true;
        }
    }
    return changed;
}

} // namespace

// Reaches the session through its create request, so a session the relay doesn't hold yet is made
// on the way. Unlike a title hint, the new summary replaces even a good title.
Async<bool> MirrorSessionWriter::updateSummary(MirrorSessionDescriptor descriptor, std::string summary,
                                               WallTime now, MetadataSender send) const {
    static constexpr std::string_view guardKind = "session summary";
    Prepared prepared = prepare(descriptor);
    Session session = co_await api_->createMirrorSession(prepared.request);
    // Without a wrapped key the account's other devices could not open what is written here, so
    // the update ends without a write.
    if (!hasWrappedMirrorKey(session)) {
        MetadataWriteBackGuardLog::abortedOnce(guardKind, session.id);
        co_return false;
    }
    auto opened = openMirrorMetadata(*prepared.crypto, session.metadata);
    // Only metadata that exists but can't be opened stops the update. A session with no metadata
    // passes and starts from an empty object below.
    if (opened.undecryptable) {
        MetadataWriteBackGuardLog::abortedOnce(guardKind, session.id);
        co_return false;
    }
    std::int64_t stamp = epochMilliseconds(now);
    MirrorMetadataChange change = [summary, stamp](Json& document) {
        // The same text counts as no change, so its older timestamp stays.
        if (summaryText(document) == summary)
            return false;
        document["summary"] = {{"text", summary}, {"updatedAt", stamp}};
        // A name the user chose is kept while the summary still changes.
        if (!nameIsCustom(document))
            document["name"] = summary;
        return true;
    };
    co_return co_await writeMirrorMetadata(
        session.id, prepared.crypto, opened.document.value_or(Json::object()), session.metadataVersion,
        std::move(change), std::move(send), MirrorMetadataWriteRules{guardKind, false, false, false});
}

// Gives nothing when the message isn't the expected one, so a caller can't take another line's
// body for its own.
Async<std::optional<platform::Bytes>> MirrorSessionWriter::readConfirmedRecord(std::string sessionId,
                                                                               std::string machineId,
                                                                               std::string claudeSessionId,
                                                                               std::int64_t seq,
                                                                               std::string localId) const {
    const auto* checked = confirmed();
    // Sequence numbers start at 1 here, and a plain client has no way to read back, so neither
    // case reaches the relay.
    if (seq < 1 || localId.empty() || checked == nullptr)
        co_return std::nullopt;
    auto message = co_await checked->readMirrorMessage(sessionId, seq);
    // Both the number and the local id must match: the right local id at another position is
    // refused as well.
    if (!message || message->seq != seq || message->localId != localId)
        co_return std::nullopt;
    SessionCrypto crypto(
        std::make_shared<const DataKeySessionEncryptor>(dataKey(machineId, claudeSessionId)));
    co_return crypto.decryptMessage(*message);
}

// Never creates a session, unlike the summary and hint updates: it reads the one under the given
// id and gives up when it is missing or behind.
Async<bool> MirrorSessionWriter::updateReplyPreview(std::string sessionId, std::string machineId,
                                                    std::string claudeSessionId, std::int64_t seq,
                                                    std::string reply, MetadataSender send) const {
    std::string excerpt = replyExcerpt(reply);
    const auto* checked = confirmed();
    // A blank reply stops here and leaves the earlier preview in place.
    if (seq < 1 || excerpt.empty() || checked == nullptr)
        co_return false;
    auto session = co_await checked->readMirrorSession(sessionId);
    // A session whose `seq` is behind does not hold the replied message yet.
    if (!session || session->id != sessionId || session->seq < seq || !hasWrappedMirrorKey(*session))
        co_return false;
    auto crypto = std::make_shared<const SessionCrypto>(
        std::make_shared<const DataKeySessionEncryptor>(dataKey(machineId, claudeSessionId)));
    // Lets a cancelled task end here, after the wait for the relay and before any metadata is
    // opened or written.
    co_await throwIfMirrorTaskCancelled();
    auto opened = openMirrorMetadata(*crypto, session->metadata);
    // Stricter than the summary update: absent metadata ends the call too, so a preview is never
    // written into an otherwise empty document.
    if (!opened.document)
        co_return false;
    MirrorMetadataChange change = [seq, excerpt](Json& document) {
        const Json* preview = json::tolerantObject(document, "replyPreview");
        auto stored = preview ? json::tolerantInt(*preview, "seq") : std::nullopt;
        // Keeps the newest reply when updates arrive out of order. With 8 stored, replies 7 and 8
        // change nothing and 9 replaces it. A preview without a readable number is replaced.
        if (stored && *stored >= seq)
            return false;
        document["replyPreview"] = {{"seq", seq}, {"text", excerpt}};
        return true;
    };
    co_return co_await writeMirrorMetadata(session->id, std::move(crypto), std::move(*opened.document),
                                           session->metadataVersion, std::move(change), std::move(send),
                                           MirrorMetadataWriteRules{{}, false, true, true});
}

// Only the hints argument is merged. Those inside the descriptor go into the create request alone,
// which doesn't replace the metadata of an existing session.
Async<bool> MirrorSessionWriter::applyHints(MirrorSessionDescriptor descriptor, MirrorListHints hints,
                                            WallTime now, MetadataSender send) const {
    static constexpr std::string_view guardKind = "session list hints";
    // Returns before any relay call, so empty hints can't create a session.
    if (hints.isEmpty())
        co_return false;
    Prepared prepared = prepare(descriptor);
    Session session = co_await api_->createMirrorSession(prepared.request);
    auto opened = openMirrorMetadata(*prepared.crypto, session.metadata);
    // Merging into an empty document instead would wipe the stored title, marker and preview.
    if (opened.undecryptable) {
        MetadataWriteBackGuardLog::abortedOnce(guardKind, session.id);
        co_return false;
    }
    // Taken once from the caller's time, so the change gives the same result however often it is
    // applied.
    std::int64_t stamp = epochMilliseconds(now);
    MirrorMetadataChange change = [hints, stamp](Json& document) {
        return mergeHints(document, hints, stamp);
    };
    // The document and the version come from the same answer of the relay, as the compare-and-set
    // requires.
    co_return co_await writeMirrorMetadata(
        session.id, prepared.crypto, opened.document.value_or(Json::object()), session.metadataVersion,
        std::move(change), std::move(send), MirrorMetadataWriteRules{guardKind, false, false, false});
}

} // namespace zentrova::kit
