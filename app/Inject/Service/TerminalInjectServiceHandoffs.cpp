// Handoff requests: at most one handoff per session, later requests join it, a cancel only marks, and
// every joined request is acked with the outcome.

// g++ 12 misreads asio's coroutine frame allocator here.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include "app/Inject/Service/TerminalInjectService.hpp"
#include "kit/Inject/TerminalInject.hpp"
#include "platform/runtime/Runtime.hpp"

#include <algorithm>

namespace zentrova::app {

using platform::Async;
using Result = kit::TerminalInjectAck::Result;

namespace {

kit::TerminalInjectAck ackOf(const std::string& id, Result result, std::optional<std::string> reason,
                             std::int64_t at) {
    kit::TerminalInjectAck ack;
    ack.id = id;
    ack.result = result;
    ack.reason = std::move(reason);
    ack.at = at;
    return ack;
}

} // namespace

void TerminalInjectService::handleHandoffRequest(const kit::TerminalInjectRequest& request,
                                                 const std::string& sessionId,
                                                 const TerminalInjectTarget& target) {
    assertOnStrand();
    const auto at = now();
    const auto atMs = kit::TerminalInject::nowMilliseconds(at);
    if (request.kind == kit::TerminalInjectRequest::Kind::handoffCancel) {
        if (request.text)
            cancelledHandoffs_.insert(*request.text);
        append(ackOf(request.id, Result::sent, std::nullopt, atMs), sessionId);
        return;
    }
    auto& r = record(sessionId);
    if (r.handedOff) {
        auto ack = ackOf(request.id, Result::sent, "already-handed-off", atMs);
        ack.sessionId = r.handedOff->newSessionId;
        append(std::move(ack), sessionId);
        return;
    }
    if (r.handoff) {
        r.handoff->requestIds.push_back(request.id);
        return;
    }
    if (request.isExpired(at)) {
        append(ackOf(request.id, Result::refused, "expired", atMs), sessionId);
        return;
    }
    const auto command = handoffCommandProvider_ ? handoffCommandProvider_() : std::nullopt;
    if (!command || !command->isSafe() || !handoffFactory_) {
        append(ackOf(request.id, Result::refused, "no-runtime", atMs), sessionId);
        return;
    }
    auto handoff = handoffFactory_(*command);
    if (!handoff) {
        append(ackOf(request.id, Result::refused, "no-runtime", atMs), sessionId);
        return;
    }
    r.handoff = ActiveHandoff{{request.id}, std::nullopt};
    r.lastWatchAt = at;
    std::weak_ptr<TerminalInjectService> weak = weak_from_this();
    const bool waitForIdle = request.waitForIdle.value_or(false);
    auto runner = [weak, handoff, target, command = *command, sessionId, waitForIdle]() -> Async<void> {
        std::function<Async<bool>()> isCancelled = [weak, sessionId]() -> Async<bool> {
            auto self = weak.lock();
            if (!self)
                co_return true;
            // The handoff may ask from its own executor: the answer is read on the strand.
            auto answer = std::make_shared<bool>(true);
            auto reading = self->onStrand(
                [answer, sessionId](TerminalInjectService& s) { *answer = s.shouldStopWaiting(sessionId); });
            co_await std::move(reading);
            co_return *answer;
        };
        std::function<Async<void>(std::optional<TerminalInjectServiceHandoff::Phase>)> progress =
            [weak, sessionId](std::optional<TerminalInjectServiceHandoff::Phase> phase) -> Async<void> {
            auto self = weak.lock();
            if (!self)
                co_return;
            auto setting = self->onStrand(
                [sessionId, phase](TerminalInjectService& s) { s.setHandoffPhase(sessionId, phase); });
            co_await std::move(setting);
        };
        TerminalInjectServiceHandoff::Result result;
        try {
            auto performing = handoff->perform(target, command, waitForIdle, isCancelled, progress);
            result = co_await std::move(performing);
        } catch (...) {
            result = TerminalInjectServiceHandoff::Result::failed("helper-exited", false);
        }
        auto self = weak.lock();
        if (!self)
            co_return;
        auto finishing = self->finishHandoff(sessionId, target, result);
        co_await std::move(finishing);
    };
    // The handoff runs on the strand: its callbacks touch the service's state between its waits.
    platform::Runtime::spawn(strand(), std::move(runner));
}

bool TerminalInjectService::shouldStopWaiting(const std::string& sessionId) const {
    const auto* r = findRecord(sessionId);
    if (!r || !r->handoff)
        return true;
    if (std::all_of(r->handoff->requestIds.begin(), r->handoff->requestIds.end(),
                    [&](const auto& id) { return cancelledHandoffs_.contains(id); }))
        return true;
    if (!r->lastWatchAt)
        return true;
    return now() - *r->lastWatchAt > handoffWatchLimit;
}

void TerminalInjectService::setHandoffPhase(const std::string& sessionId,
                                            std::optional<TerminalInjectServiceHandoff::Phase> phase) {
    auto& r = record(sessionId);
    if (r.handoff)
        r.handoff->phase = phase;
    r.dirty = true;
}

Async<void> TerminalInjectService::finishHandoff(std::string sessionId, TerminalInjectTarget target,
                                                 TerminalInjectServiceHandoff::Result result) {
    assertOnStrand();
    std::vector<std::string> ids;
    if (auto* r = findRecord(sessionId); r && r->handoff) {
        ids = r->handoff->requestIds;
        r->handoff.reset();
    }
    const auto atMs = nowMs();
    using K = TerminalInjectServiceHandoff::Result::Kind;
    for (const auto& id : ids) {
        kit::TerminalInjectAck ack;
        switch (result.kind) {
        case K::succeeded:
            ack = ackOf(id, Result::sent, std::nullopt, atMs);
            ack.sessionId = result.sessionId;
            break;
        case K::refused:
            ack = ackOf(id, Result::refused, result.reason, atMs);
            break;
        case K::failed:
            ack = ackOf(id, Result::failed, result.reason, atMs);
            ack.restored = result.restored;
            break;
        }
        append(std::move(ack), sessionId);
    }
    if (result.kind != K::succeeded)
        co_return;
    auto& r = record(sessionId);
    r.handedOff = HandedOff{target.claudeSessionId, r.keyId.value_or(target.claudeSessionId), target.cwd,
                            result.sessionId};
    if (onHandedOff_) {
        auto telling = onHandedOff_(target.claudeSessionId);
        co_await std::move(telling);
    }
}

} // namespace zentrova::app
