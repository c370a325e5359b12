/*
 * Decides which clip the avatar plays and when a new target state may take effect. The gate holds
 * a requested state until its waiting time has passed, the router turns a target into a list of
 * exit, enter and loop clips and steps through it, and the state map derives a clip from the
 * screen state and chat activity. The gate keeps its pending target and due time between calls.
 * The router functions keep nothing, so the caller passes in the current clip and the queue and
 * stores what comes back.
 */
#include "zent/AvatarRouter.hpp"

#include "platform/HashMix.hpp"

namespace zentrova::zent {

std::size_t AvatarClipRef::hash() const {
    return platform::hashFields(std::string(avatarClipKindNames.name(kind)), stateID);
}

// True means the target applies now. With a debounce of D, a request for A at 0 is due at D; a
// request for B at D/2 drops A and is due at 1.5 D. Asking for the same target again before it is
// due also restarts the wait.
bool AvatarTargetGate::request(const std::string& target, Time now) {
    if (AvatarPlaybackPolicy::isImmediate(target) || (pending == target && dueAt && *dueAt <= now)) {
        // Also drops a different target still waiting, which would otherwise be committed later
        // and override this one.
        reset();
        return true;
    }
    pending = target;
    dueAt = now + AvatarPlaybackPolicy::debounce;
    return false;
}

std::optional<std::string> AvatarTargetGate::commitIfDue(Time now) {
    // A target due exactly now counts as due.
    if (!pending || !dueAt || *dueAt > now)
        return std::nullopt;
    auto committed = std::move(pending);
    // A moved-from optional still counts as holding a value, so without this reset the next call
    // would commit again.
    reset();
    return committed;
}

void AvatarTargetGate::reset() {
    pending.reset();
    dueAt.reset();
}

// An exit clip leads back to the base state; enter and loop clips end in their own state.
std::string AvatarRouter::endsInState(const AvatarClipRef& clip, const std::string& baseState) {
    return clip.kind == AvatarClipKind::exit ? baseState : clip.stateID;
}

std::string AvatarRouter::settledState(const AvatarClipRef& current, const std::vector<AvatarClipRef>& queue,
                                       const std::string& baseState) {
    // Searches from the back because a route ends with the loop of its target: for exit a, enter
    // b, loop b the answer is b.
    for (auto it = queue.rbegin(); it != queue.rend(); ++it)
        if (it->kind == AvatarClipKind::loop)
            return it->stateID;
    return endsInState(current, baseState);
}

// With base idle, going from working to thinking gives exit working, enter thinking, loop
// thinking; going from working to idle gives exit working, loop idle. A transition clip missing
// from the manifest is skipped.
std::vector<AvatarClipRef> AvatarRouter::route(const std::string& from, const std::string& target,
                                               const AvatarManifest& manifest) {
    std::vector<AvatarClipRef> clips;
    const auto& base = manifest.baseState;
    if (from != base && manifest.clip(AvatarClipKind::exit, from))
        clips.push_back(AvatarClipRef::exit(from));
    if (target != base && manifest.clip(AvatarClipKind::enter, target))
        clips.push_back(AvatarClipRef::enter(target));
    clips.push_back(AvatarClipRef::loop(target));
    return clips;
}

// An empty result means the existing queue stands, because the target is unknown or already where
// playback will settle. Otherwise the route starts where the current clip ends, so it replaces the
// old queue rather than extending it.
std::optional<std::vector<AvatarClipRef>> AvatarRouter::queue(const AvatarClipRef& current,
                                                              const std::vector<AvatarClipRef>& queued,
                                                              const std::string& target,
                                                              const AvatarManifest& manifest) {
    if (!manifest.state(target))
        return std::nullopt;
    if (settledState(current, queued, manifest.baseState) == target)
        return std::nullopt;
    return route(endsInState(current, manifest.baseState), target, manifest);
}

// Returns the clip to play next and the queue left after it. With an empty queue, the state in
// which the current clip ends starts looping.
std::pair<AvatarClipRef, std::vector<AvatarClipRef>>
AvatarRouter::advanced(const AvatarClipRef& current, const std::vector<AvatarClipRef>& queued,
                       const AvatarManifest& manifest) {
    if (queued.empty()) {
        auto loop = AvatarClipRef::loop(endsInState(current, manifest.baseState));
        return {loop, {loop}};
    }
    AvatarClipRef next = queued.front();
    std::vector<AvatarClipRef> rest(queued.begin() + 1, queued.end());
    // A final loop is queued again behind itself so that it repeats: enter b, loop b plays enter b
    // once and then loop b until a new queue arrives.
    if (next.kind == AvatarClipKind::loop && rest.empty())
        rest.push_back(next);
    return {std::move(next), std::move(rest)};
}

// Applies only to the "done" state, and only when that is not the base itself. Reaching the pass
// limit exactly is enough.
std::optional<std::string> AvatarRouter::autoReturnTarget(int completedPasses, const std::string& stateID,
                                                          const AvatarManifest& manifest) {
    if (stateID == "done" && stateID != manifest.baseState &&
        completedPasses >= AvatarPlaybackPolicy::donePassesBeforeIdle)
        return manifest.baseState;
    return std::nullopt;
}

ZentAvatarStateMap::ClipID ZentAvatarStateMap::clipState(domain::ZentAvatarWireState wire) {
    switch (wire) {
    case domain::ZentAvatarWireState::idle:
        return ClipID::idle;
    case domain::ZentAvatarWireState::thinking:
        return ClipID::thinking;
    case domain::ZentAvatarWireState::working:
    case domain::ZentAvatarWireState::answering:
    case domain::ZentAvatarWireState::autonomyActive:
        return ClipID::working;
    case domain::ZentAvatarWireState::waiting:
        return ClipID::waiting;
    case domain::ZentAvatarWireState::done:
        return ClipID::done;
    case domain::ZentAvatarWireState::error:
        return ClipID::error;
    case domain::ZentAvatarWireState::asleep:
        return ClipID::asleep;
    }
    // Reached only for a value outside the listed enumerators.
    return ClipID::idle;
}

ZentAvatarStateMap::ClipID ZentAvatarStateMap::clipState(const ZentScreenState& screen) {
    using S = ZentScreenState;
    if (const auto* ready = std::get_if<S::Ready>(&screen.value))
        return clipState(ready->info.avatar);
    if (std::holds_alternative<S::Starting>(screen.value))
        return ClipID::thinking;
    if (std::holds_alternative<S::HostOffline>(screen.value) ||
        std::holds_alternative<S::Asleep>(screen.value) ||
        std::holds_alternative<S::ComputersOffline>(screen.value))
        return ClipID::asleep;
    return ClipID::idle;
}

// Chat activity refines the clip only on a ready screen; elsewhere, or without activity, the
// screen alone decides.
ZentAvatarStateMap::ClipID ZentAvatarStateMap::clipState(const ZentScreenState& screen,
                                                         std::optional<ZentChatActivity> activity) {
    const ClipID base = clipState(screen);
    if (!std::holds_alternative<ZentScreenState::Ready>(screen.value) || !activity)
        return base;
    switch (*activity) {
    case ZentChatActivity::idle:
        return base;
    case ZentChatActivity::thinking:
    case ZentChatActivity::working:
        // A screen waiting for the user is not hidden by ongoing chat work. Any other clip,
        // including working, gives way to thinking.
        return base == ClipID::waiting ? ClipID::waiting : ClipID::thinking;
    case ZentChatActivity::waiting:
        return ClipID::waiting;
    case ZentChatActivity::failed:
        return ClipID::error;
    }
    return base;
}

} // namespace zentrova::zent
