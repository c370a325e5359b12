// The handled requests, the per-session ack lists and the note store of the inject service.

// g++ 12 misreads asio's coroutine frame allocator here.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include "app/Inject/Service/TerminalInjectService.hpp"
#include "kit/Inject/TerminalInject.hpp"

#include <algorithm>
#include <limits>

namespace zentrova::app {

std::vector<kit::TerminalInjectAck>
TerminalInjectService::capped(const std::vector<kit::TerminalInjectAck>& acks) {
    if (acks.size() <= ackListHead)
        return acks;
    std::vector<kit::TerminalInjectAck> out(acks.begin(), acks.begin() + ackListHead);
    std::set<std::string> headIds;
    for (const auto& ack : out)
        headIds.insert(ack.id);
    for (std::size_t i = ackListHead; i < acks.size(); ++i)
        if (acks[i].replacedDraft && !headIds.contains(acks[i].id))
            out.push_back(acks[i]);
    return out;
}

void TerminalInjectService::markHandled(const std::string& requestId) {
    assertOnStrand();
    handled_[requestId] = now();
    handledStore_.save(handled_, handledAcks_, now());
}

void TerminalInjectService::append(kit::TerminalInjectAck ack, const std::string& sessionId) {
    assertOnStrand();
    heldPublished_.erase(ack.id);
    auto kept = ack;
    kept.replacedDraft.reset();
    handledAcks_[ack.id] = std::move(kept);
    if (handled_.contains(ack.id))
        handledStore_.save(handled_, handledAcks_, now());
    auto& r = record(sessionId);
    auto list = r.acks;
    std::erase_if(list, [&](const auto& a) { return a.id == ack.id; });
    list.insert(list.begin(), std::move(ack));
    r.acks = capped(list);
    r.dirty = true;
}

bool TerminalInjectService::appendHeld(const std::string& requestId, const std::string& reason,
                                       const std::string& sessionId) {
    assertOnStrand();
    if (heldPublished_.contains(requestId) || hasFinalAck(requestId, sessionId))
        return false;
    heldPublished_.insert(requestId);
    auto& r = record(sessionId);
    auto list = r.acks;
    std::erase_if(list, [&](const auto& a) { return a.id == requestId; });
    kit::TerminalInjectAck held;
    held.id = requestId;
    held.result = kit::TerminalInjectAck::Result::held;
    held.reason = reason;
    held.at = nowMs();
    list.insert(list.begin(), std::move(held));
    r.acks = capped(list);
    r.dirty = true;
    return true;
}

bool TerminalInjectService::recordInFlight(const std::string& requestId, const std::string& sessionId) {
    assertOnStrand();
    inFlight_[requestId] = TerminalInjectInFlightStore::Entry{sessionId, now()};
    if (inFlightStore_.save(inFlight_))
        return true;
    inFlight_.erase(requestId);
    return false;
}

void TerminalInjectService::clearInFlight(const std::string& requestId) {
    assertOnStrand();
    if (inFlight_.erase(requestId) > 0)
        inFlightStore_.save(inFlight_);
}

bool TerminalInjectService::hasFinalAck(const std::string& requestId, const std::string& sessionId) const {
    const auto* r = findRecord(sessionId);
    if (!r)
        return false;
    return std::any_of(r->acks.begin(), r->acks.end(),
                       [&](const auto& a) { return a.id == requestId && !a.isHeld(); });
}

const TerminalNoteStore& TerminalInjectService::noteStore() {
    assertOnStrand();
    if (!noteStore_)
        noteStore_.emplace(stateDirectory_,
                           [this](const auto& file, const auto& error) { noteStateWrite(file, error); });
    return *noteStore_;
}

bool TerminalInjectService::noteStoreHasRoom(const std::string& sessionId) {
    assertOnStrand();
    {
        std::lock_guard guard(readable_);
        if (noteStoreProblem_)
            return false;
    }
    const auto& store = noteStore();
    if (store.isUnreadable()) {
        const auto moved = store.quarantine(now());
        const std::string name =
            moved ? moved->filename().string() : std::string("terminal-notes.unreadable-*.json");
        const auto problem = "terminal-notes.json unreadable; kept as " + name;
        {
            std::lock_guard guard(readable_);
            noteStoreProblem_ = problem;
            lastError_ = problem;
        }
        log().error("terminal notes store unreadable, quarantined");
        return false;
    }
    return store.count(sessionId) < TerminalNoteStore::maxNotesPerSession;
}

} // namespace zentrova::app
