#pragma once
// A turn completion found in a transcript, and its kinds with their weight when several compete.

#include "watchkit/PlainPush.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace zentrova::app {

enum class MirrorTransitionKind { done, permission, error, question };

struct MirrorTransitionKinds {
    static std::string_view rawValue(MirrorTransitionKind kind);
    static std::optional<MirrorTransitionKind> fromRawValue(std::string_view text);
    static int priority(MirrorTransitionKind kind);
    static watch::PlainPushKind pushKind(MirrorTransitionKind kind);
    /// Permission and question pushes may pass the window's cap.
    static bool isUrgent(MirrorTransitionKind kind);
};

struct MirrorTurnCompletion {
    /// Identifies the completion within its session, stable across re-reads of the same lines.
    std::string key;
    std::optional<std::chrono::system_clock::time_point> at;
    std::optional<std::string> text;
    MirrorTransitionKind kind = MirrorTransitionKind::done;

    friend bool operator==(const MirrorTurnCompletion&, const MirrorTurnCompletion&) = default;
};

} // namespace zentrova::app
