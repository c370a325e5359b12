// The screen watchers of direct sessions: a push when a question with choices or an approval prompt
// comes up on a screen that no request asked about.

// g++ 12 misreads asio's coroutine frame allocator here.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include "app/Inject/Service/TerminalInjectService.hpp"
#include "app/Push/MirrorAgent.hpp"
#include "app/Push/MirrorPushEvent.hpp"
#include "app/Push/MirrorPushSending.hpp"
#include "platform/runtime/Cancellation.hpp"

namespace zentrova::app {

using platform::Async;

Async<void> TerminalInjectService::watchChoices() {
    assertOnStrand();
    if (!choicePush_ || bridgeTable().empty())
        co_return;
    std::map<std::string, ClaudeLiveStatus> live;
    if (injector_)
        if (auto statuses = injector_->sessionStatuses())
            live = std::move(*statuses);
    std::set<std::string> daemonSessions;
    if (daemonOwned_) {
        try {
            auto asking = daemonOwned_();
            daemonSessions = co_await std::move(asking);
        } catch (...) {
            if (platform::isCancellation(std::current_exception()))
                throw;
        }
    }
    const auto entries = bridgeTable();
    for (const auto& [sessionId, entry] : entries) {
        if (record(sessionId).daemonOwnedPush || daemonSessions.contains(entry.agentSessionId))
            continue;
        const auto agent = resolveAgent(entry.agent);
        const auto state = live.find(entry.agentSessionId);
        if (!agent.injectionVerified || state == live.end() || state->second.state != "waiting") {
            record(sessionId).announcedChoice.reset();
            eraseIfEmpty(sessionId);
            continue;
        }
        TerminalInjectTarget target{entry.agentSessionId, entry.cwd, agent, record(sessionId).pin};
        auto looking = injector_->observe(target);
        const auto seen = co_await std::move(looking);
        if (!seen.choice)
            continue;
        auto& r = record(sessionId);
        if (r.announcedChoice == seen.choice->id)
            continue;
        r.announcedChoice = seen.choice->id;
        if (!choiceLimiter_->allow(sessionId, now(), true))
            continue;
        auto pushing = choicePush_->send(
            MirrorPushEvent{sessionId, watch::PlainPushKind::question, MirrorAgent::claude(), std::nullopt});
        co_await std::move(pushing);
    }
}

Async<void> TerminalInjectService::watchScreenApprovals() {
    assertOnStrand();
    if (!choicePush_ || bridgeTable().empty())
        co_return;
    const auto entries = bridgeTable();
    for (const auto& [sessionId, entry] : entries) {
        if (!record(sessionId).daemonOwnedPush)
            continue;
        const auto agent = resolveAgent(entry.agent);
        if (!agent.injectionVerified || agent.usesClaudeRegistry)
            continue;
        TerminalInjectTarget target{entry.agentSessionId, entry.cwd, agent, record(sessionId).pin};
        auto looking = injector_->observe(target);
        const auto seen = co_await std::move(looking);
        auto& r = record(sessionId);
        if (seen.state != kit::TerminalInjectState::waitingApproval || seen.options.empty()) {
            r.approvalSeen = 0;
            r.approvalAnnounced = false;
            eraseIfEmpty(sessionId);
            continue;
        }
        if (++r.approvalSeen == 1)
            continue;
        if (r.approvalAnnounced)
            continue;
        r.approvalAnnounced = true;
        if (!choiceLimiter_->allow(sessionId, now(), true))
            continue;
        auto pushing =
            choicePush_->send(MirrorPushEvent{sessionId, watch::PlainPushKind::permission,
                                              MirrorAgent(agent.id, agent.displayName), std::nullopt});
        co_await std::move(pushing);
    }
}

} // namespace zentrova::app
