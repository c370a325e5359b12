#pragma once
// Small rules of the watch app's screens, kept as pure functions so they behave the same wherever
// they are used: the session a voice message goes to just after the wearer handled one, the link of
// the default session, when listening stops and the clock ticks, the idle complication line, whether
// a transcription is worth sending, and a computer's name shortened to fit.

#include "watchkit/WatchDate.hpp"
#include "watchkit/WatchGlance.hpp"
#include "watchkit/WatchVoiceTarget.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace zentrova::watch {

/// The session the wearer last handled on the watch.
struct WatchHandledSession {
    std::string sessionId;
    std::string agentId;
    std::string agentName;
    std::optional<std::string> title;
    std::optional<std::string> computerName;
    WatchTime handledAt;
    friend bool operator==(const WatchHandledSession&, const WatchHandledSession&) = default;
};

struct WatchReturnRule {
    static constexpr double holdSeconds = 60;
    /// The handled session as voice target for 60 s after it was handled; nothing otherwise, and
    /// nothing when it was handled in the future.
    static std::optional<WatchVoiceTarget> target(const std::optional<WatchHandledSession>& after,
                                                  WatchTime now);
};

struct WatchOpenRoute {
    static constexpr std::string_view defaultSession = "zentrova://watch/default";
    static bool opensDefaultSession(std::string_view link) { return link == defaultSession; }
};

struct WatchWristRule {
    enum class Scene { active, inactive, background };
    static bool cancelsListening(bool dimmed, Scene scene, bool recording);
};

struct WatchClockPolicy {
    static bool shouldTick(WatchWristRule::Scene scene, bool dimmed) {
        return scene == WatchWristRule::Scene::active && !dimmed;
    }
};

struct WatchComplicationRule {
    /// "对 %@ 说话" with the default session when nothing waits or runs and a computer is known.
    static std::optional<std::string> idleVoiceLine(const WatchGlance& glance);
};

struct WatchTranscriptRule {
    static constexpr std::size_t minimumLength = 2;
    static constexpr std::array<std::string_view, 18> filler{"嗯", "啊", "呃",   "额",   "哦",   "唔",
                                                             "诶", "噢", "嗯嗯", "啊啊", "呃呃", "额额",
                                                             "um", "uh", "hmm",  "er",   "ah",   "oh"};
    /// At least two characters that are not white space, punctuation or symbols, and not a filler word.
    static bool isSendable(std::string_view text);
};

struct WatchComputerName {
    static constexpr std::size_t maxLength = 6;
    static constexpr std::array<std::string_view, 6> generic{"MacBook", "Mac",  "mac",
                                                             "macbook", "公司", "我的"};
    static std::string shortName(std::string_view name);
};

} // namespace zentrova::watch
