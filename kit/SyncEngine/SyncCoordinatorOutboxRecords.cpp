// The record-level changes of the outbox: one way to change records in place (saving the whole
// outbox after it), failing sends that can never go out, and the computer a mirrored session waits for.

#include "kit/SyncEngine/SyncCoordinator.hpp"

namespace zentrova::kit {

void SyncCoordinator::updateOutbox(const std::string& sessionId, const std::set<std::string>& ids,
                                   const OutboxChange& change) {
    assertOnStrand();
    auto found = outbox.find(sessionId);
    if (found == outbox.end())
        return;
    auto records = found->second;
    if (!ids.empty())
        for (auto& record : records)
            if (ids.contains(record.localId))
                change(record);
    found->second = std::move(records);
    persistOutbox();
}

void SyncCoordinator::failUnusableSend(const std::string& sessionId, const std::set<std::string>& ids,
                                       bool unconfirmed, std::optional<ComputerResumeIssue> resumeIssue) {
    assertOnStrand();
    updateOutbox(sessionId, ids, [unconfirmed, &resumeIssue](PersistedOutboxMessage& record) {
        record.deliveryState = OutboxDeliveryState::failed;
        record.permanentFailure = true;
        if (unconfirmed || record.review == PersistedOutboxMessage::Review::unconfirmed) {
            record.review = PersistedOutboxMessage::Review::unconfirmed;
            record.resumeIssue.reset();
        } else {
            record.review = PersistedOutboxMessage::Review::cannotSend;
            record.resumeIssue = resumeIssue;
        }
    });
    setTimelineState(sessionId, ids, MessageDeliveryState::failed, {});
    publish();
}

std::optional<std::string> SyncCoordinator::mirrorComputer(const std::string& sessionId) {
    assertOnStrand();
    auto found = sessionMetadata.find(sessionId);
    if (found == sessionMetadata.end())
        return std::nullopt;
    const auto& metadata = found->second;
    if (metadata.flavor != "codex")
        return std::nullopt;
    if (metadata.zentrovaMirror || metadata.nativeMirror)
        return metadata.machineId;
    return std::nullopt;
}

} // namespace zentrova::kit
