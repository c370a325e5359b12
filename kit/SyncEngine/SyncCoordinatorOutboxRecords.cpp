// The record-level changes of the outbox that the rest of the engine makes (each saves the whole
// outbox after it), failing sends that can never go out, and the computer a mirrored session waits for.

#include "kit/SyncEngine/SyncCoordinator.hpp"

namespace zentrova::kit {

void SyncCoordinator::updateOutbox(const std::string& sessionId, const std::set<std::string>& ids,
                                   const OutboxChange& change) {
    assertOnStrand();
    sends.update(sessionId, ids, change);
}

void SyncCoordinator::failUnusableSend(const std::string& sessionId, const std::set<std::string>& ids,
                                       bool unconfirmed, std::optional<ComputerResumeIssue> resumeIssue) {
    assertOnStrand();
    sends.failUnusableSend(sessionId, ids, unconfirmed, std::move(resumeIssue));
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
