#pragma once
// Which avatar clips play: the gate that debounces changes of the target state, the router that turns
// a new target into clips (leave the old state, enter the new one, loop in it) and advances them, and
// the map from the assistant's wire state to a clip state.

#include "domain/Zent/ZentState.hpp"
#include "zent/AvatarManifest.hpp"
#include "zent/ZentHostResolver.hpp"

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zentrova::zent {

struct AvatarPlaybackPolicy {
    static constexpr std::chrono::milliseconds debounce{250};
    /// Targets the gate commits at once.
    static bool isImmediate(std::string_view state) { return state == "error" || state == "waiting"; }
    static constexpr int donePassesBeforeIdle = 2;
    static constexpr double smallBadgeMaxPoints = 120;
};

struct AvatarClipRef {
    AvatarClipKind kind = AvatarClipKind::loop;
    std::string stateID;

    static AvatarClipRef loop(std::string stateID) { return {AvatarClipKind::loop, std::move(stateID)}; }
    static AvatarClipRef enter(std::string stateID) { return {AvatarClipKind::enter, std::move(stateID)}; }
    static AvatarClipRef exit(std::string stateID) { return {AvatarClipKind::exit, std::move(stateID)}; }

    std::size_t hash() const;
    friend bool operator==(const AvatarClipRef&, const AvatarClipRef&) = default;
};

/// Debounces target changes: a target must stay requested for `debounce` before it is committed,
/// except the immediate states. Owned and mutated by its player only.
struct AvatarTargetGate {
    using Time = std::chrono::steady_clock::time_point;

    std::optional<std::string> pending;
    std::optional<Time> dueAt;

    /// True when `target` is committed now; otherwise it waits (again from `now` when it was already
    /// waiting and not yet due).
    bool request(const std::string& target, Time now);
    /// The pending target once due (the gate empties), else nothing.
    std::optional<std::string> commitIfDue(Time now);
    void reset();

    friend bool operator==(const AvatarTargetGate&, const AvatarTargetGate&) = default;
};

struct AvatarRouter {
    /// The base state after an exit clip, else the clip's own state.
    static std::string endsInState(const AvatarClipRef& clip, const std::string& baseState);
    /// The state of the last loop clip queued, else where `current` ends.
    static std::string settledState(const AvatarClipRef& current, const std::vector<AvatarClipRef>& queue,
                                    const std::string& baseState);
    /// Exit `from` (unless base or no such clip), enter `target` (likewise), loop `target`.
    static std::vector<AvatarClipRef> route(const std::string& from, const std::string& target,
                                            const AvatarManifest& manifest);
    /// The queue that replaces the whole queue for a new target, starting where `current` ends;
    /// nothing for a target the manifest lacks or one the avatar already heads to.
    static std::optional<std::vector<AvatarClipRef>> queue(const AvatarClipRef& current,
                                                           const std::vector<AvatarClipRef>& queue,
                                                           const std::string& target,
                                                           const AvatarManifest& manifest);
    /// The next clip and the queue after it once `current` ended; the last loop clip stays queued.
    static std::pair<AvatarClipRef, std::vector<AvatarClipRef>>
    advanced(const AvatarClipRef& current, const std::vector<AvatarClipRef>& queue,
             const AvatarManifest& manifest);
    /// The base state after two passes of a "done" loop that is not the base state; else nothing.
    static std::optional<std::string> autoReturnTarget(int completedPasses, const std::string& stateID,
                                                       const AvatarManifest& manifest);
};

/// What the open assistant chat is doing, as the app sees it.
enum class ZentChatActivity { idle, thinking, working, waiting, failed };

struct ZentAvatarStateMap {
    enum class ClipID { idle, thinking, working, waiting, done, asleep, error };
    static constexpr auto clipIDNames = platform::makeWireTable<ClipID>(
        std::pair{ClipID::idle, "idle"}, std::pair{ClipID::thinking, "thinking"},
        std::pair{ClipID::working, "working"}, std::pair{ClipID::waiting, "waiting"},
        std::pair{ClipID::done, "done"}, std::pair{ClipID::asleep, "asleep"},
        std::pair{ClipID::error, "error"});

    static ClipID clipState(domain::ZentAvatarWireState wire);
    /// Ready: its avatar's wire state; starting: thinking; host offline, asleep, computers offline:
    /// asleep; every other screen: idle.
    static ClipID clipState(const ZentScreenState& screen);
    /// The screen's clip, with the open chat's activity counted only when the screen is ready.
    static ClipID clipState(const ZentScreenState& screen, std::optional<ZentChatActivity> activity);
};

} // namespace zentrova::zent
