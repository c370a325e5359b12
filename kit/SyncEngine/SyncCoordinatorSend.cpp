// What the user sends into a session: a send group of attachment records and one text record, sealed
// and written to the outbox before anything else happens, and the user's retry, cancel and discard of
// a send group that is still there.

#include "kit/Files/AttachmentUpload.hpp"
#include "kit/Files/AttachmentUploadCheckpoint.hpp"
#include "kit/Files/IncomingFileError.hpp"
#include "kit/Sync/OutboxWriteError.hpp"
#include "kit/Sync/SyncError.hpp"
#include "kit/SyncEngine/SyncCoordinator.hpp"
#include "platform/runtime/Cancellation.hpp"

#include <algorithm>
#include <cctype>

namespace zentrova::kit {

namespace {

// Turns one send into a group of outbox records tied together by the text's local id, and later
// edits that group in a copy of the outbox. send moves the work onto the engine's strand, where
// sendOnStrand seals the attachments, then the text, and appends the group in one step. Uploads
// suspend that work, so its checks run once before them and again after. retry and removeSend hand
// their edited copy to adopt and touch the timeline only once it is accepted. The text record,
// found by its local id, decides whether a group may be retried or removed.
constexpr std::string_view attachmentInfix = "-attachment-";

std::string upperUUID(const domain::UUID& uuid) {
    auto text = uuid.string();
    // toupper is undefined for negative char values, so each byte arrives as unsigned char.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

// Compares each record's own id, so an attachment record of a send does not count as the send
// itself. A session without records holds nothing.
bool holdsLocalId(const SyncOutbox& outbox, const std::string& sessionId, const std::string& localId) {
    const auto* records = outbox.records(sessionId);
    return records != nullptr && std::any_of(records->begin(), records->end(),
                                             [&](const auto& record) { return record.localId == localId; });
}

/// The first text record of the send: the one whose state decides what may be done with it.
const PersistedOutboxMessage* sendAnchor(const std::vector<PersistedOutboxMessage>& records,
                                         const std::string& localId) {
    // A missing isAttachment flag counts as text. The returned pointer leads into the given vector
    // and is valid only while that vector is unchanged.
    for (const auto& record : records)
        if (!record.isAttachment.value_or(false) && record.localId == localId)
            return &record;
    return nullptr;
}

/// Uploads one attachment's data and returns its relay references; runs off the engine's strand.
platform::Async<std::vector<std::string>> uploadAttachment(platform::Bytes data, std::string sessionId,
                                                           SessionCrypto crypto, PeltoAPI client,
                                                           AttachmentTiming timing) {
    if (data.empty())
        throw IncomingFileError(IncomingFileError::Code::empty);
    // The limit is inclusive: data of exactly largestAttachmentBytes still goes out.
    if (data.size() > SyncCoordinator::largestAttachmentBytes)
        throw IncomingFileError(IncomingFileError::Code::tooBig);
    auto checkpoint = std::make_shared<AttachmentUploadCheckpoint>();
    // Binding has to come before the next statement, which moves the session id and the crypto
    // away.
    checkpoint->bind(sessionId, crypto);
    co_return co_await AttachmentUpload::chunks(std::move(data), std::move(sessionId), std::move(crypto),
                                                client, std::move(checkpoint), std::nullopt, {}, timing);
}

} // namespace

platform::Async<void> SyncCoordinator::send(std::string text, std::string sessionId,
                                            std::optional<UserMessageMeta> meta,
                                            std::vector<AttachmentPayload> attachments,
                                            std::optional<std::string> localId) {
    // Capturing by reference works because the arguments live in this coroutine's frame until the
    // awaited body ends. The body moves them out, so it can run only once.
    std::function<platform::Async<void>()> body = [&]() -> platform::Async<void> {
        co_await sendOnStrand(std::move(text), std::move(sessionId), std::move(meta), std::move(attachments),
                              std::move(localId));
    };
    co_await isolated(std::move(body));
}

// Nothing is written to the outbox before the append near the end, so a throw or a cancellation up
// to there leaves no partial group. A local id that is already held makes the call return normally
// without a second send.
platform::Async<void> SyncCoordinator::sendOnStrand(std::string text, std::string sessionId,
                                                    std::optional<UserMessageMeta> meta,
                                                    std::vector<AttachmentPayload> attachments,
                                                    std::optional<std::string> requestedLocalId) {
    assertOnStrand();
    auto sessionCrypto = crypto(sessionId);
    if (!sessionCrypto)
        throw SyncError::of(SyncError::Code::sessionUnavailable);
    if (goneOnServerSessionIDs.contains(sessionId))
        throw SyncError::of(SyncError::Code::sessionUnavailable);
    // Asked before the uploads, so no attachment is sent for a message that could not be saved.
    if (disk->outboxUnavailable())
        throw OutboxWriteError(OutboxWriteError::Case::existingMessagesUnavailable);
    if (requestedLocalId && holdsLocalId(sends, sessionId, *requestedLocalId))
        co_return;
    const auto localId = requestedLocalId ? *requestedLocalId : upperUUID(makeUUID());

    std::vector<PersistedOutboxMessage> group;
    for (std::size_t index = 0; index < attachments.size(); ++index) {
        co_await platform::throwIfCancelled();
        auto& attachment = attachments[index];
        // References that are still usable for this session and key spare the upload; otherwise
        // the data is uploaded here.
        auto refs = attachment.usableRefs(sessionId, *sessionCrypto);
        if (!refs) {
            std::vector<std::string> uploaded;
            // The closure writes into locals of this suspended coroutine, which reads them only
            // after the upload has been awaited.
            std::function<platform::Async<void>()> upload = [&]() -> platform::Async<void> {
                uploaded = co_await uploadAttachment(attachment.data, sessionId, *sessionCrypto, api,
                                                     AttachmentTiming{&clock, &sleeper});
            };
            // A strand of its own on the pool: the upload races its deadline on one sequence.
            co_await platform::Runtime::runOn(platform::Runtime::makeStrand(pool), std::move(upload));
            refs = std::move(uploaded);
        }
        const auto& references = *refs;
        const auto now = clock.nowMs();
        // The first reference is passed alone and again within the full list, so the list must not
        // be empty. An empty local id, which a caller may request, is passed as none.
        auto envelope = sessionCrypto->encryptAttachmentEvent(
            references.front(), attachment.name, static_cast<std::int64_t>(attachment.data.size()),
            attachment.mimeType, attachment.width, attachment.height, references,
            localId.empty() ? std::nullopt : std::optional(localId), upperUUID(makeUUID()), now);
        PersistedOutboxMessage record;
        // The index keeps the ids in a group distinct: the second attachment of send "A" becomes
        // "A-attachment-1".
        record.localId = localId + std::string(attachmentInfix) + std::to_string(index);
        record.encryptedContent = std::move(envelope.c);
        record.plaintext = attachment.name;
        record.createdAt = clock.nowMs();
        record.deliveryState = OutboxDeliveryState::queued;
        record.isAttachment = true;
        // Links the attachment to its text record, which is built only after all attachments.
        record.parentLocalId = localId;
        group.push_back(std::move(record));
    }
    co_await platform::throwIfCancelled();
    // The session's key or its presence on the server may have changed during the uploads, and the
    // attachments were sealed with the key taken at the start.
    if (!stillUses(*sessionCrypto, sessionId) || goneOnServerSessionIDs.contains(sessionId))
        throw SyncError::of(SyncError::Code::sessionUnavailable);
    // Another call with the same id may have finished while this one was uploading. No await
    // follows, so this answer still holds at the append.
    if (holdsLocalId(sends, sessionId, localId))
        co_return;

    // For this flavor the message metadata carries the local id as submissionId. It must be set
    // before the text is sealed, because the metadata is sealed along with it.
    if (auto metadata = sessionMetadata.find(sessionId);
        metadata != sessionMetadata.end() && metadata->second.flavor == "codex") {
        // Only metadata created here gets this sentFrom value; metadata from the caller keeps its
        // own.
        if (!meta) {
            meta = UserMessageMeta{};
            meta->sentFrom = "ios";
        }
        meta->submissionId = localId;
    }
    auto envelope = sessionCrypto->encryptUserMessage(text, meta);
    PersistedOutboxMessage record;
    record.localId = localId;
    record.encryptedContent = std::move(envelope.c);
    record.plaintext = text;
    record.createdAt = clock.nowMs();
    record.meta = meta;
    record.deliveryState = OutboxDeliveryState::queued;
    // The same mark that normalizedOutbox puts on restored messages that have not failed.
    if (sends.waitingForNetwork(sessionId))
        record.resentCandidate = true;
    record.resumeMachineID = mirrorComputer(sessionId);
    // Copied out because the record is moved into the group next, and the timeline row below needs
    // the same time.
    const auto createdAt = record.createdAt;
    // The text goes last, so its attachments stand before it in the outbox.
    group.push_back(std::move(record));

    if (!sends.append(sessionId, std::move(group))) {
        // Asking the disk again tells an unreadable existing outbox from a plain failure to store.
        if (disk->outboxUnavailable())
            throw OutboxWriteError(OutboxWriteError::Case::existingMessagesUnavailable);
        throw OutboxWriteError(OutboxWriteError::Case::storageUnavailable);
    }
    // insert reports true only for the session's first send from here, so later sends do not write
    // the markers again.
    if (phoneAuthoredSessionIDs.insert(sessionId).second && phoneAuthoredBackfilled)
        (void)writeSessionMarkers();
    if (openTimelines.contains(sessionId)) {
        TimelineMessage row;
        row.id = localId;
        // This sequence value marks the row as an outbox row; removeSend relies on it to find the
        // row again.
        row.seq = TimelineMessage::outboxSeq;
        row.localId = localId;
        row.createdAt = createdAt;
        row.role = TimelineRole::user;
        row.text = text;
        row.deliveryState = MessageDeliveryState::queued;
        appendTimeline(sessionId, row);
    }
    publish();
    flush(sessionId);
    sends.wakeBackoff(sessionId);
}

// Puts the failed records of a group back in the queue. It does nothing when the session is gone,
// the text record has not failed, or the changed outbox is not accepted.
void SyncCoordinator::retry(const std::string& sessionId, const std::string& localId) {
    assertOnStrand();
    if (goneOnServerSessionIDs.contains(sessionId))
        return;
    const auto* found = sends.records(sessionId);
    if (found == nullptr || found->empty())
        return;
    auto records = *found;
    // A failed attachment alone is not enough; the text record itself must have failed.
    const bool failedAnchor = std::any_of(records.begin(), records.end(), [&](const auto& record) {
        return !record.isAttachment.value_or(false) && record.localId == localId &&
               record.deliveryState == OutboxDeliveryState::failed;
    });
    if (!failedAnchor)
        return;
    auto reviewed = std::find_if(records.begin(), records.end(), [&](const auto& record) {
        return record.sendGroup() == localId && record.review.has_value();
    });
    // Once any record of the group carries a review, retainedSends must also list the send as
    // retryable.
    if (reviewed != records.end()) {
        const auto retained = retainedSends(sessionId);
        if (std::none_of(retained.begin(), retained.end(),
                         [&](const RetainedSend& send) { return send.id == localId && send.canRetry; }))
            return;
    }
    std::set<std::string> requeued;
    for (auto& record : records) {
        if (record.sendGroup() != localId || record.deliveryState != OutboxDeliveryState::failed)
            continue;
        // The count restarts because normalizedOutbox fails a restored message whose attempts have
        // reached the limit, which would undo the retry.
        record.attempt = 0;
        record.deliveryState = OutboxDeliveryState::queued;
        record.permanentFailure.reset();
        record.resentCandidate.reset();
        record.review.reset();
        record.resumeIssue.reset();
        requeued.insert(record.localId);
    }
    // adopt takes the outbox of every session, so the edited list is put into a full copy.
    auto next = sends.records();
    next[sessionId] = std::move(records);
    if (!sends.adopt(std::move(next)))
        return;
    setTimelineState(sessionId, requeued, MessageDeliveryState::queued, {});
    publish();
    flush(sessionId);
    sends.wakeBackoff(sessionId);
}

// Applies while the text record is queued; a record without a state counts as queued.
bool SyncCoordinator::cancel(const std::string& sessionId, const std::string& localId) {
    return removeSend(sessionId, localId, OutboxDeliveryState::queued);
}

bool SyncCoordinator::discard(const std::string& sessionId, const std::string& localId) {
    return removeSend(sessionId, localId, OutboxDeliveryState::failed);
}

// Stricter than discard: the record with this very id must also carry a review.
bool SyncCoordinator::discardRetainedSend(const std::string& sessionId, const std::string& localId) {
    assertOnStrand();
    const auto* found = sends.records(sessionId);
    if (found == nullptr)
        return false;
    const bool reviewed = std::any_of(found->begin(), found->end(), [&](const auto& record) {
        return record.localId == localId && record.review.has_value();
    });
    if (!reviewed)
        return false;
    return removeSend(sessionId, localId, OutboxDeliveryState::failed);
}

// Removes the text record and its attachments together, and returns true only when the changed
// outbox was accepted.
bool SyncCoordinator::removeSend(const std::string& sessionId, const std::string& localId,
                                 OutboxDeliveryState expected) {
    assertOnStrand();
    const auto* found = sends.records(sessionId);
    if (found == nullptr)
        return false;
    const auto* anchor = sendAnchor(*found, localId);
    if (anchor == nullptr || anchor->deliveryState.value_or(OutboxDeliveryState::queued) != expected)
        return false;
    const auto inGroup = [&](const PersistedOutboxMessage& record) { return record.sendGroup() == localId; };
    // One record being sent blocks the removal of the whole group, even while the text is still
    // queued.
    if (std::any_of(found->begin(), found->end(), [&](const auto& record) {
            return inGroup(record) && record.deliveryState == OutboxDeliveryState::sending;
        }))
        return false;
    auto next = sends.records();
    auto& list = next[sessionId];
    std::erase_if(list, inGroup);
    // A session with no records left is dropped from the map instead of keeping an empty list.
    if (list.empty())
        next.erase(sessionId);
    if (!sends.adopt(std::move(next)))
        return false;
    if (auto timeline = openTimelines.find(sessionId); timeline != openTimelines.end())
        std::erase_if(timeline->second, [&](const TimelineMessage& row) {
            // A row with the same local id but another sequence value stays.
            return row.localId == localId && row.seq == TimelineMessage::outboxSeq;
        });
    publish();
    return true;
}

} // namespace zentrova::kit
