// Turn announcements from the session registry's live states: permission or question pushes when a
// session starts waiting, a done push when it goes idle with a reply, error pushes for announced API
// errors and for a busy session whose process vanished. Pushes leave in their own tasks.

// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include "app/Mirror/Engines/SessionFailureReason.hpp"
#include "app/Mirror/Engines/TerminalMirrorEngine.hpp"
#include "app/Push/MirrorAgent.hpp"
#include "app/Push/MirrorPushSending.hpp"

#include <cstdlib>

namespace zentrova::app {

using platform::Async;

namespace {

// How long a reply may trail the switch to idle and still count. For a switch seen at 100 s the
// window ends at 108 s; a pass at 108 s still waits, one at 109 s without a reply gives up.
constexpr std::chrono::seconds doneGrace{8};
// A busy sighting older than this no longer counts as evidence of a crash.
constexpr std::chrono::seconds busyMemory{180};
// An error push younger than this already explains why the process is gone.
constexpr std::chrono::seconds errorExplainsCrash{120};

// An unset and an empty TZ both give UTC.
std::string currentTimeZone() {
    const char* zone = std::getenv("TZ");
    return zone != nullptr && *zone != '\0' ? std::string(zone) : std::string("UTC");
}

MirrorPushEvent eventFor(const std::string& peltoId, watch::PlainPushKind kind) {
    return MirrorPushEvent{peltoId, kind, MirrorAgent::claude(), std::nullopt};
}

// Both parameters are taken by value, so they live in the coroutine's frame after emit has
// returned.
Async<void> sendEvent(std::shared_ptr<const MirrorPushSending> push, MirrorPushEvent event) {
    auto sent = push->send(std::move(event));
    co_await std::move(sent);
}

// Any answer from the probe makes this a question. No answer or a throwing probe falls back to a
// permission push, so the user hears of the wait either way.
Async<void> probeThenSend(TerminalMirrorEngine::ChoiceProbe probe,
                          std::shared_ptr<const MirrorPushSending> push, std::string claudeId,
                          std::optional<std::string> cwd, std::string peltoId) {
    bool question = false;
    try {
        auto asked = probe(claudeId, cwd);
        question = (co_await std::move(asked)).has_value();
    } catch (...) {
        question = false;
    }
    auto event =
        eventFor(peltoId, question ? watch::PlainPushKind::question : watch::PlainPushKind::permission);
    auto sent = push->send(std::move(event));
    co_await std::move(sent);
}

} // namespace

// Starts the send as its own task and returns at once, so a slow push does not hold up the pass.
// The lambda captures copies because it may run after this call is over.
void TerminalMirrorEngine::emit(const std::string& peltoId, watch::PlainPushKind kind) {
    if (!s_.push) {
        return;
    }
    auto push = s_.push;
    auto event = eventFor(peltoId, kind);
    platform::Runtime::spawn(executor_, [push, event] { return sendEvent(push, event); });
}

// Takes the pending error exactly once: it is cleared even when SessionFailureReason finds no
// reason to announce. Only an announced error sets lastErrorAnnouncedAt, which detectCrash reads
// to avoid a second push for the same failure.
void TerminalMirrorEngine::announceError(const std::string& claudeId, const std::string& peltoId) {
    const auto found = live_.find(claudeId);
    if (found == live_.end() || !found->second.pendingError) {
        return;
    }
    auto& track = found->second;
    const auto error = *track.pendingError;
    track.pendingError.reset();
    const auto at = now();
    if (SessionFailureReason::reason(error, at, currentTimeZone())) {
        track.lastErrorAnnouncedAt = at;
        emit(peltoId, watch::PlainPushKind::error);
    }
}

// Compares the registry's state and stamp with what the last pass remembered, and pushes only on a
// change. It works on a copy of the track and must write it back on each path after the copy is
// made.
Async<void> TerminalMirrorEngine::processLive(std::string claudeId, std::string peltoId,
                                              std::optional<std::string> path) {
    assertOnStrand();
    if (!s_.push || daemonOwnedClaudeIds_.contains(claudeId)) {
        co_return;
    }
    // Comes before the registry checks, so errors are announced even without a live state, and
    // before the track is copied, so the write-back below does not undo its changes.
    announceError(claudeId, peltoId);
    if (!registryStatuses_ || registryStatuses_->empty()) {
        co_return;
    }
    const auto status = registryStatuses_->find(claudeId);
    if (status == registryStatuses_->end()) {
        co_return;
    }
    const auto& live = status->second;
    auto track = live_[claudeId];
    const auto at = now();
    if (live.state == "busy") {
        // A busy state whose process is no longer running must not renew busySeenAt, or the crash
        // evidence would never age.
        if (!registryRunning_ || registryRunning_->contains(claudeId)) {
            track.wasBusy = true;
            track.busySeenAt = at;
        }
    } else {
        track.wasBusy = false;
    }
    // The first sighting only records where the session stands. A session found idle with stamp 50
    // causes no push; the same session idle with stamp 70 later opens the done window.
    if (!track.baselined) {
        track.baselined = true;
        track.idleStamp = live.state == "idle" ? std::optional<std::int64_t>(live.stamp) : std::nullopt;
        track.waitStamp = live.state == "waiting" ? std::optional<std::int64_t>(live.stamp) : std::nullopt;
        track.pendingText.reset();
        live_[claudeId] = track;
        co_return;
    }
    if (live.state == "waiting") {
        // The stamp tells one wait from the next, so further passes over the same wait stay
        // silent.
        if (track.waitStamp != live.stamp) {
            track.waitStamp = live.stamp;
            // For these sessions the new stamp is recorded but no push leaves from here.
            if (daemonOwnedIDs_.contains(claudeId)) {
            } else if (config_.choiceProbe && s_.push) {
                auto probe = config_.choiceProbe;
                auto push = s_.push;
                platform::Runtime::spawn(executor_, [probe, push, claudeId, path, peltoId] {
                    return probeThenSend(probe, push, claudeId, path, peltoId);
                });
            } else {
                emit(peltoId, watch::PlainPushKind::permission);
            }
        }
    } else if (live.state == "idle") {
        if (track.idleStamp != live.stamp) {
            track.idleStamp = live.stamp;
            track.awaitingUntil = at + doneGrace;
        }
        if (track.awaitingUntil) {
            // The reply is tested before the deadline, so one that is there when the pass runs
            // still counts. Clearing both fields gives one done push per idle stamp.
            if (track.pendingText) {
                track.pendingText.reset();
                track.awaitingUntil.reset();
                emit(peltoId, watch::PlainPushKind::done);
            } else if (at > *track.awaitingUntil) {
                track.awaitingUntil.reset();
            }
        }
    } else {
        // Back at work: an open done window is closed without a push.
        track.awaitingUntil.reset();
    }
    live_[claudeId] = track;
}

// Announces a crash only after two calls in a row find a busy session missing from the running
// set. The first raises goneBusyPasses to 1 and stays silent, the second reaches 2; a session that
// shows up again resets the count.
void TerminalMirrorEngine::detectCrash(const std::string& claudeId, const std::string& peltoId) {
    if (!s_.push || daemonOwnedClaudeIds_.contains(claudeId) || !registryRunning_) {
        return;
    }
    const auto found = live_.find(claudeId);
    if (found == live_.end()) {
        return;
    }
    auto& track = found->second;
    if (registryRunning_->contains(claudeId)) {
        track.goneBusyPasses = 0;
        track.crashAnnounced = false;
        return;
    }
    if (!track.wasBusy || track.crashAnnounced) {
        return;
    }
    const auto at = now();
    // Last seen busy 180 s ago still counts; at 181 s the session is treated as no longer busy.
    if (track.busySeenAt && at - *track.busySeenAt > busyMemory) {
        track.wasBusy = false;
        return;
    }
    ++track.goneBusyPasses;
    if (track.goneBusyPasses >= 2) {
        // Set even when the push below is held back, so a crash explained by an earlier error is
        // not announced later on.
        track.crashAnnounced = true;
        track.wasBusy = false;
        if (!track.lastErrorAnnouncedAt || at - *track.lastErrorAnnouncedAt >= errorExplainsCrash) {
            emit(peltoId, watch::PlainPushKind::error);
        }
    }
}

} // namespace zentrova::app
