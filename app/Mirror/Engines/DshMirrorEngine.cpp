#include "app/Mirror/Engines/DshMirrorEngine.hpp"

#include "app/Mirror/Engines/MirrorHintsPublisher.hpp"
#include "app/Mirror/Transcripts/DshSessionConverter.hpp"
#include "kit/Models/TerminalMirrorInfo.hpp"

#include <map>

// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace zentrova::app {

using platform::Async;

DshMirrorEngine::DshMirrorEngine(Collaborators collaborators, platform::Executor executor)
    : MirrorEngineCore(static_cast<Shared&&>(collaborators), MirrorAgent::dsh(),
                       std::string(kit::TerminalMirrorInfo::dshAgent), std::move(executor))
    , scanner_(std::move(collaborators.scanner))
    , dshEnabled_(std::move(collaborators.dshEnabled))
    , backgroundDirs_(std::move(collaborators.backgroundProbe), std::chrono::seconds(15)) {
    if (!dshEnabled_)
        dshEnabled_ = [] { return true; };
}

DshMirrorEngine::~DshMirrorEngine() = default;

bool DshMirrorEngine::switchedOn(const TerminalMirrorSettings& settings) const {
    return settings.enabled && dshEnabled_();
}

std::vector<std::string> DshMirrorEngine::sessionIdsOnDisk() const {
    return scanner_.allSessionIds();
}

std::vector<std::pair<std::filesystem::path, int>> DshMirrorEngine::watchedFolders() const {
    // sessions/<group>/session-<id>/<session file>
    return {{scanner_.sessionsDirectory, 2}};
}

Async<void> DshMirrorEngine::backfill(Pass& pass) {
    assertOnStrand();
    std::map<std::string, const DshSessionCandidate*> byId;
    for (const auto& candidate : candidates_)
        byId.try_emplace(candidate.sessionId, &candidate);
    std::vector<std::string> selected;
    for (const auto& [session, entry] : pass.state.sessions) // the map keeps ids in ascending order
        if (entry.peltoSessionId && !entry.managed && !entry.hintedCount && !entry.userMessages)
            selected.push_back(session);
    if (selected.size() > std::size_t(backfillBudget))
        selected.resize(std::size_t(backfillBudget));
    for (const auto& session : selected) {
        MirrorSessionState entry = pass.state.sessions[session];
        const auto found = byId.find(session);
        if (found == byId.end()) {
            entry.hintedCount = -1; // never selected again
            pass.state.sessions[session] = std::move(entry);
            continue;
        }
        const DshSessionCandidate& candidate = *found->second;
        // Frame by frame, keeping only the count and the first prompt: memory stays that of one
        // frame however long the session is.
        const auto summary = DshSessionConverter::promptSummary(candidate.fileURL, session);
        entry.userMessages = summary.count;
        if (!entry.background && entry.ended && summary.count == 1)
            entry.background = std::string(singleRun);
        const std::string relayId = *entry.peltoSessionId;
        auto publishing = MirrorHintsPublisher::publish(
            entry, relayId, descriptor(session, pass.account.context, entry.path.value_or(""), ""),
            summary.first, candidate.created, s_.presence, pass.writer, s_.clock->now());
        co_await std::move(publishing);
        pass.state.sessions[session] = std::move(entry);
    }
}

} // namespace zentrova::app
