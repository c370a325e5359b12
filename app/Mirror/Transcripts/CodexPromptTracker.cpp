#include "app/Mirror/Transcripts/CodexPromptTracker.hpp"

#include <algorithm>

namespace zentrova::app {

void CodexPromptTracker::ingest(const CodexRolloutConverter::ChunkResult& result, WallTime now) {
    if (result.approvalPolicy)
        approvalPolicy = result.approvalPolicy;
    for (const auto& callId : result.closedCalls)
        open_.erase(callId);
    for (const auto& prompt : result.openPrompts) {
        if (announced_.count(prompt.callId) > 0)
            continue;
        open_.try_emplace(prompt.callId, Open{prompt, now});
    }
}

void CodexPromptTracker::absorbOpen() {
    for (const auto& [callId, entry] : open_)
        announced_.insert(callId);
    open_.clear();
}

std::vector<MirrorTurnCompletion> CodexPromptTracker::ready(WallTime now) {
    std::vector<MirrorTurnCompletion> due;
    const bool policyAsks = approvalPolicy && *approvalPolicy != neverAsks;
    for (auto it = open_.begin(); it != open_.end();) {
        const auto& prompt = it->second.prompt;
        const bool old = now - it->second.firstSeen >= dueAge;
        const bool announce = prompt.kind == MirrorTransitionKind::question || policyAsks;
        if (!old || !announce) {
            ++it;
            continue;
        }
        const std::string prefix = prompt.kind == MirrorTransitionKind::question ? "question" : "approval";
        due.push_back({prefix + "-" + prompt.callId, prompt.at, prompt.text, prompt.kind});
        announced_.insert(it->first);
        it = open_.erase(it);
    }
    std::sort(due.begin(), due.end(), [](const auto& a, const auto& b) { return a.key < b.key; });
    return due;
}

} // namespace zentrova::app
