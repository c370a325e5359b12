#pragma once
// The single things a home-screen widget shows: a waiting approval, an agent session and one day of
// token usage, with the rules that pick the first open approval and the session a one-session widget
// shows. New items come only through the constructors, which sanitise the texts and cut the times to
// whole seconds, so an item written to the widget files reads back equal; decoding is strict and
// applies none of those rules.

#include "domain/ConversationStatus.hpp"
#include "platform/JsonFwd.hpp"
#include "platform/WireEnum.hpp"
#include "watchkit/WatchDate.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zentrova::widgets {

/// An instant of the widget files, kept to whole seconds when written.
using WidgetTime = watch::WatchTime;

struct WidgetSnapshot;

enum class WidgetApprovalRisk { normal, caution, danger };
inline constexpr auto widgetApprovalRiskWire = platform::makeWireTable<WidgetApprovalRisk>(
    std::pair{WidgetApprovalRisk::normal, "normal"}, std::pair{WidgetApprovalRisk::caution, "caution"},
    std::pair{WidgetApprovalRisk::danger, "danger"});

enum class WidgetSessionState {
    waitingApproval,
    awaitingInput,
    working,
    idle,
    ended,
    failed,
    offline,
    possiblyStuck
};
inline constexpr auto widgetSessionStateWire = platform::makeWireTable<WidgetSessionState>(
    std::pair{WidgetSessionState::waitingApproval, "waitingApproval"},
    std::pair{WidgetSessionState::awaitingInput, "awaitingInput"},
    std::pair{WidgetSessionState::working, "working"}, std::pair{WidgetSessionState::idle, "idle"},
    std::pair{WidgetSessionState::ended, "ended"}, std::pair{WidgetSessionState::failed, "failed"},
    std::pair{WidgetSessionState::offline, "offline"},
    std::pair{WidgetSessionState::possiblyStuck, "possiblyStuck"});

domain::ConversationStatus conversationStatus(WidgetSessionState state);

struct WidgetApprovalItem {
    std::string id;
    std::string sessionID;
    std::string title;
    std::string agent;
    std::string agentName;
    std::string summary;
    WidgetApprovalRisk risk = WidgetApprovalRisk::normal;
    WidgetTime createdAt;

    /// Title and summary sanitised to 40 characters, with the localised "untitled" and "needs your
    /// confirmation" texts when nothing is left; the time cut to its whole second.
    static WidgetApprovalItem make(std::string id, std::string sessionID, std::string_view title,
                                   std::string agent, std::string agentName, std::string_view summary,
                                   WidgetApprovalRisk risk, WidgetTime createdAt);

    platform::Json encode() const;
    /// Throws platform::JsonError for a missing or ill-typed key or an unknown risk.
    static WidgetApprovalItem decode(const platform::Json& json);
    friend bool operator==(const WidgetApprovalItem&, const WidgetApprovalItem&) = default;
};

struct WidgetSessionItem {
    std::string id;
    std::string title;
    std::string agent;
    std::string agentName;
    WidgetSessionState state = WidgetSessionState::idle;
    std::string currentStep;
    std::optional<std::string> lastLine;
    std::optional<std::string> machineID;
    WidgetTime updatedAt;

    /// Title sanitised to 40 characters (the localised "untitled" when nothing is left), the last
    /// line to 80 (absent when nothing is left), the time cut to its whole second.
    static WidgetSessionItem make(std::string id, std::string_view title, std::string agent,
                                  std::string agentName, WidgetSessionState state, std::string currentStep,
                                  const std::optional<std::string>& lastLine,
                                  std::optional<std::string> machineID, WidgetTime updatedAt);

    platform::Json encode() const;
    /// Throws platform::JsonError for a missing or ill-typed key or an unknown state.
    static WidgetSessionItem decode(const platform::Json& json);
    friend bool operator==(const WidgetSessionItem&, const WidgetSessionItem&) = default;
};

struct WidgetDayTokens {
    std::string day;
    std::optional<std::int64_t> tokens;

    platform::Json encode() const;
    static WidgetDayTokens decode(const platform::Json& json);
    friend bool operator==(const WidgetDayTokens&, const WidgetDayTokens&) = default;
};

namespace WidgetApprovalRules {
/// The snapshot's approvals, oldest first (a stable sort: equal times keep their order).
std::vector<WidgetApprovalItem> openItems(const WidgetSnapshot* snapshot);
std::optional<WidgetApprovalItem> firstOpen(const WidgetSnapshot* snapshot);
} // namespace WidgetApprovalRules

namespace WidgetSessionChoice {
/// The selected session when the snapshot lists it, else the one updated last (the earliest listed
/// among equal times); nothing without sessions.
std::optional<WidgetSessionItem> resolve(const WidgetSnapshot* snapshot,
                                         const std::optional<std::string>& selectedID);
} // namespace WidgetSessionChoice

} // namespace zentrova::widgets
