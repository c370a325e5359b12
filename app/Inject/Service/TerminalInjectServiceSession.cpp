// One pass over one session's inject inbox: open it, restore lost acks, answer the pending requests in
// creation order and publish the session's status.

// g++ 12 misreads asio's coroutine frame allocator here.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include "app/Inject/Service/TerminalInjectService.hpp"
#include "kit/Crypto/DataKeySessionEncryptor.hpp"
#include "kit/Inject/TerminalInject.hpp"
#include "kit/Inject/TerminalInjectCodec.hpp"
#include "kit/Inject/TerminalInjectInbox.hpp"
#include "kit/Inject/TerminalScreenSnapshotBuilder.hpp"
#include "kit/Mirror/MirrorSessionWriter.hpp"

#include <algorithm>

namespace zentrova::app {

using platform::Async;
using Kind = kit::TerminalInjectRequest::Kind;
using Result = kit::TerminalInjectAck::Result;

namespace {

TerminalObservation stateOnly(kit::TerminalInjectState state) {
    TerminalObservation o;
    o.state = state;
    return o;
}

} // namespace

Async<bool> TerminalInjectService::processSession(kit::KeyValueEntry entry, const SessionMap& sessions,
                                                  UsageAccountContext context, platform::Bytes seed,
                                                  Transport transport,
                                                  AttachmentTransport attachmentTransport,
                                                  WallTime reference) {
    assertOnStrand();
    // A. Intake.
    const auto found = kit::TerminalInject::sessionIdFromInboxKey(entry.key);
    if (!found)
        co_return false;
    const std::string sessionId = *found;
    const auto known = sessions.find(sessionId);
    if (known == sessions.end())
        co_return false;
    const SessionEntry session = known->second;
    Encryptor encryptor;
    kit::TerminalInjectInbox inbox;
    try {
        encryptor = std::make_shared<const kit::DataKeySessionEncryptor>(
            kit::MirrorSessionWriter::dataKey(seed, context.machineId, session.keyId));
        inbox = kit::TerminalInjectCodec::openInbox(entry.value, *encryptor);
    } catch (...) {
        co_return false;
    }
    const TerminalInjectTarget target{session.claudeId, session.path, session.agent, session.pinned};
    const auto age = kit::TerminalInject::age(kit::TerminalInject::nowMilliseconds(reference), inbox.watchAt);
    const bool watching = age && *age < kit::TerminalInject::watchLifetime;
    if (watching)
        record(sessionId).lastWatchAt = reference;

    bool restored = false;
    for (const auto& request : inbox.requests) {
        if (!handled_.contains(request.id) || hasFinalAck(request.id, sessionId))
            continue;
        const auto stored = handledAcks_.find(request.id);
        if (stored == handledAcks_.end())
            continue;
        auto ack = stored->second;
        if (!ack.replacedDraft) {
            const auto notes = noteStore().load(sessionId, *encryptor);
            if (const auto note = notes.find(request.id); note != notes.end())
                ack.replacedDraft = note->second;
        }
        append(std::move(ack), sessionId);
        restored = true;
    }
    std::vector<kit::TerminalInjectRequest> pending;
    for (const auto& request : inbox.requests)
        if (!handled_.contains(request.id) && !hasFinalAck(request.id, sessionId))
            pending.push_back(request);
        else if (inFlight_.contains(request.id))
            clearInFlight(request.id);
    if (!watching && !restored && pending.empty() && !isDirty(sessionId) && !handoffRunning(sessionId))
        co_return false;
    {
        // The stored document holds the answers already given; while it cannot be read (and the
        // handled marks may not have reached the disk) nothing is answered, so nothing is typed twice.
        auto loading = loadPublishedIfNeeded(sessionId, transport, encryptor);
        if (!co_await std::move(loading))
            co_return false;
    }
    if (restored) {
        auto publishing = publishAckNow(sessionId, false, transport, encryptor);
        co_await std::move(publishing);
    }

    // B. Order and loop.
    std::stable_sort(pending.begin(), pending.end(),
                     [](const auto& a, const auto& b) { return a.createdAt < b.createdAt; });
    const AttachmentContext attachments{context, sessionId, encryptor, attachmentTransport};
    std::optional<std::string> heldReason;
    for (const auto& request : pending) {
        if (hasFinalAck(request.id, sessionId))
            continue;
        if (inFlight_.contains(request.id)) {
            // An earlier run was typing it when it stopped: answered from the screen, never typed
            // again, and never held (the agent may be busy with that very copy).
            auto delivering = deliver(request, sessionId, session, target, attachments, transport, encryptor);
            co_await std::move(delivering);
            continue;
        }
        if (request.kind == Kind::send && request.waitForIdle.value_or(false)) {
            // D. Waiting for idle.
            if (!request.isExpired(now())) {
                std::optional<std::string> hold = heldReason;
                if (!hold) {
                    auto looking = injector_->observe(target);
                    const auto seen = co_await std::move(looking);
                    auto asking = injector_->isOwnQueuedText(seen);
                    const bool own = co_await std::move(asking);
                    switch (seen.state) {
                    case kit::TerminalInjectState::busy:
                        hold = std::string(kit::TerminalInjectAck::heldBusyTurn);
                        break;
                    case kit::TerminalInjectState::waitingApproval:
                        hold = std::string(kit::TerminalInjectAck::heldWaitingApproval);
                        break;
                    case kit::TerminalInjectState::unknown:
                        hold = std::string(own ? kit::TerminalInjectAck::heldBusyTurn
                                               : kit::TerminalInjectAck::heldScreenUnrecognised);
                        break;
                    default:
                        if (own)
                            hold = std::string(kit::TerminalInjectAck::heldBusyTurn);
                        break;
                    }
                    heldReason = hold;
                }
                if (hold) {
                    if (appendHeld(request.id, *hold, sessionId)) {
                        auto publishing = publishAckNow(sessionId, false, transport, encryptor);
                        co_await std::move(publishing);
                    }
                    continue;
                }
            }
            auto delivering = deliver(request, sessionId, session, target, attachments, transport, encryptor);
            co_await std::move(delivering);
            continue;
        }
        // C. Handling by kind.
        switch (request.kind) {
        case Kind::handoff:
        case Kind::handoffCancel:
            markHandled(request.id);
            handleHandoffRequest(request, sessionId, target);
            break;
        case Kind::fileRead:
        case Kind::fileWrite: {
            markHandled(request.id);
            auto serving = handleFileRequest(request, session.path, attachments);
            auto ack = co_await std::move(serving);
            append(std::move(ack), sessionId);
            auto publishing = publishAckNow(sessionId, false, transport, encryptor);
            co_await std::move(publishing);
            break;
        }
        case Kind::snapshot: {
            markHandled(request.id);
            auto looking = injector_->observe(target);
            const auto seen = co_await std::move(looking);
            record(sessionId).snapshot =
                kit::TerminalScreenSnapshotBuilder::make(seen.screen, seen.state, now(), snapshotLines);
            kit::TerminalInjectAck ack;
            ack.id = request.id;
            ack.result = Result::sent;
            ack.reason = "snapshot";
            ack.at = nowMs();
            append(std::move(ack), sessionId);
            auto publishing = publishAckNow(sessionId, false, transport, encryptor);
            co_await std::move(publishing);
            break;
        }
        case Kind::noteAck: {
            markHandled(request.id);
            if (request.text) {
                if (auto* r = findRecord(sessionId))
                    for (auto& ack : r->acks)
                        if (ack.id == *request.text)
                            ack.replacedDraft.reset();
                noteStore().remove(sessionId, *request.text);
                if (auto stored = handledAcks_.find(*request.text); stored != handledAcks_.end())
                    stored->second.replacedDraft.reset();
            }
            kit::TerminalInjectAck ack;
            ack.id = request.id;
            ack.result = Result::sent;
            ack.at = nowMs();
            append(std::move(ack), sessionId);
            record(sessionId).dirty = true;
            break;
        }
        case Kind::send:
        case Kind::choose:
        case Kind::interrupt: {
            auto delivering = deliver(request, sessionId, session, target, attachments, transport, encryptor);
            co_await std::move(delivering);
            break;
        }
        }
    }

    // G. End of pass.
    TerminalObservation seen;
    if (handoffRunning(sessionId)) {
        seen = stateOnly(kit::TerminalInjectState::busy);
    } else {
        auto looking = injector_->observe(target);
        seen = co_await std::move(looking);
    }
    const auto files = watchedStamps(sessionId, session.path, watching ? inbox.watchPaths : std::nullopt);
    const bool force = !pending.empty() || isDirty(sessionId);
    {
        auto publishing = publish(sessionId, std::move(seen), transport, encryptor, force, files);
        co_await std::move(publishing);
    }
    if (auto* r = findRecord(sessionId))
        r->dirty = false;
    co_return watching;
}

Async<bool> TerminalInjectService::deliver(const kit::TerminalInjectRequest& request,
                                           const std::string& sessionId, const SessionEntry& session,
                                           const TerminalInjectTarget& target,
                                           const AttachmentContext& attachments, const Transport& transport,
                                           const Encryptor& encryptor) {
    assertOnStrand();
    bool reopenRequested = false;
    const bool recovering = inFlight_.contains(request.id);
    if (!recovering && request.kind == Kind::send && request.reopen.value_or(false) &&
        !handoffRunning(sessionId)) {
        record(sessionId).reopening = true;
        auto publishing = publish(sessionId, stateOnly(kit::TerminalInjectState::notAttached), transport,
                                  encryptor, true, std::nullopt);
        co_await std::move(publishing);
        reopenRequested = true;
    }
    TerminalInjectOutcome outcome;
    if (recovering) {
        auto looking = recoverInFlight(request, target);
        outcome = co_await std::move(looking);
    } else if (handoffRunning(sessionId)) {
        outcome = TerminalInjectOutcome::refused("handoff-in-progress");
    } else {
        bool noteRoom = noteStoreHasRoom(sessionId);
        if (request.noteRoom)
            noteRoom = noteRoom && *request.noteRoom;
        const std::string text = request.text.value_or("");
        if (request.isExpired(now())) {
            outcome = TerminalInjectOutcome::refused("expired");
        } else if (!recordInFlight(request.id, sessionId)) {
            // Typing without the record could type it twice after a crash.
            outcome = TerminalInjectOutcome::failed("state-unwritable");
        } else if (request.kind == Kind::send && request.attachments && !request.attachments->empty()) {
            auto sending = sendWithAttachments(request, *request.attachments, target, attachments, noteRoom);
            outcome = co_await std::move(sending);
        } else if (request.kind == Kind::send && request.reopen.value_or(false)) {
            auto sending = injector_->sendReopening(text, target, request.clearDraft.value_or(false),
                                                    reopenStartupAttempts);
            outcome = co_await std::move(sending);
        } else if (request.kind == Kind::send) {
            auto sending =
                injector_->send(text, target, request.clearDraft.value_or(false), std::nullopt, noteRoom);
            outcome = co_await std::move(sending);
        } else if (request.kind == Kind::choose && request.menu) {
            auto answering = injector_->answerMenu(*request.menu, request.text, target);
            outcome = co_await std::move(answering);
        } else if (request.kind == Kind::choose && request.choiceID) {
            auto answering = injector_->answerChoice(
                *request.choiceID, request.choiceStep, request.digits.value_or(std::vector<std::string>{}),
                request.text, request.choiceChat.value_or(false), target);
            outcome = co_await std::move(answering);
        } else if (request.kind == Kind::choose) {
            auto answering = injector_->choose(request.digit.value_or(""), request.label.value_or(""), target,
                                               std::nullopt);
            outcome = co_await std::move(answering);
        } else {
            auto interrupting = injector_->interrupt(target, noteRoom);
            outcome = co_await std::move(interrupting);
        }
    }

    // F. From outcome to ack. The handled mark is saved together with the ack, so that a stop in
    // between never leaves a request marked without an answer to give back.
    kit::TerminalInjectAck ack;
    ack.id = request.id;
    bool typed = false;
    switch (outcome.kind) {
    case TerminalInjectOutcome::Kind::refused:
        ack.result = Result::refused;
        ack.reason = outcome.reason;
        break;
    case TerminalInjectOutcome::Kind::failed:
        ack.result = Result::failed;
        ack.reason = outcome.reason;
        break;
    case TerminalInjectOutcome::Kind::sent:
        ack.result = Result::sent;
        typed = true;
        if (reopenRequested) {
            auto asking = injector_->takeUnwrappedReopen(session.claudeId);
            if (co_await std::move(asking))
                ack.reason = "unwrapped";
        }
        break;
    }
    auto taking = injector_->takeReplacedDraft(session.claudeId);
    const auto draft = co_await std::move(taking);
    if (draft)
        noteStore().save(sessionId, request.id, *draft, *encryptor);
    ack.at = nowMs();
    ack.replacedDraft = draft;
    handled_[request.id] = now();
    append(std::move(ack), sessionId);
    clearInFlight(request.id);
    {
        auto publishing = publishAckNow(sessionId, typed, transport, encryptor);
        co_await std::move(publishing);
    }
    if (reopenRequested)
        if (auto* r = findRecord(sessionId))
            r->reopening = false;
    co_return true;
}

Async<TerminalInjectOutcome> TerminalInjectService::recoverInFlight(kit::TerminalInjectRequest request,
                                                                    TerminalInjectTarget target) {
    assertOnStrand();
    // Only a message can be told on the screen; a choice, a menu answer or an interrupt that may
    // have gone out is reported, not repeated.
    const std::string text = request.text.value_or("");
    if (request.kind != Kind::send || text.empty())
        co_return TerminalInjectOutcome::failed("interrupted");
    auto looking = injector_->lookForDelivered(text, std::move(target));
    co_return co_await std::move(looking);
}

} // namespace zentrova::app
