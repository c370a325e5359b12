#pragma once
// The value one live activity shows: what an agent session is doing, how far it has come and since
// when. The record cleans its own step text and progress on construction, so every producer gets the
// same limits.

#include "domain/ConversationStatus.hpp"
#include "kit/Models/ApprovalExplanation.hpp"
#include "kit/Models/SyncAgent.hpp"
#include "platform/WireEnum.hpp"
#include "platform/runtime/Clock.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace zentrova::activity {

using Date = platform::Clock::WallTime;

/// A tool approval request and how risky the tool call is.
struct SessionActivityApprovalRequest {
    std::string id{};
    kit::ApprovalExplanation::Risk risk = kit::ApprovalExplanation::Risk::normal;
    friend bool operator==(const SessionActivityApprovalRequest&,
                           const SessionActivityApprovalRequest&) = default;
};

/// An open question the agent asked.
struct SessionActivityQuestionRequest {
    std::string id{};
    friend bool operator==(const SessionActivityQuestionRequest&,
                           const SessionActivityQuestionRequest&) = default;
};

/// The request a waiting session waits on.
struct SessionActivityPending {
    using Approval = SessionActivityApprovalRequest;
    using Question = SessionActivityQuestionRequest;

    std::variant<Approval, Question> request{};

    static SessionActivityPending approval(std::string id, kit::ApprovalExplanation::Risk risk) {
        return {Approval{std::move(id), risk}};
    }
    static SessionActivityPending question(std::string id) { return {Question{std::move(id)}}; }
    bool isApproval() const { return std::holds_alternative<Approval>(request); }
    bool isQuestion() const { return std::holds_alternative<Question>(request); }
    const std::string& requestId() const {
        return isApproval() ? std::get<Approval>(request).id : std::get<Question>(request).id;
    }
    friend bool operator==(const SessionActivityPending&, const SessionActivityPending&) = default;
};

/// An open question of a session, from which a pending question is made.
struct SessionActivityQuestion {
    std::string communicationId{};
    friend bool operator==(const SessionActivityQuestion&, const SessionActivityQuestion&) = default;
};

enum class SessionActivityPhase { thinking, running, needsYou, done, error, idle, offline };

inline constexpr auto sessionActivityPhaseWire = platform::makeWireTable<SessionActivityPhase>(
    std::pair{SessionActivityPhase::thinking, "thinking"},
    std::pair{SessionActivityPhase::running, "running"},
    std::pair{SessionActivityPhase::needsYou, "needsYou"}, std::pair{SessionActivityPhase::done, "done"},
    std::pair{SessionActivityPhase::error, "error"}, std::pair{SessionActivityPhase::idle, "idle"},
    std::pair{SessionActivityPhase::offline, "offline"});

/// Done, error and idle end a session's activity; offline does not (the computer may come back).
constexpr bool isTerminal(SessionActivityPhase phase) {
    return phase == SessionActivityPhase::done || phase == SessionActivityPhase::error ||
           phase == SessionActivityPhase::idle;
}
domain::ConversationStatus conversationStatus(SessionActivityPhase phase);

class SessionActivityState {
public:
    using Phase = SessionActivityPhase;
    static constexpr std::size_t stepLimit = 40;

    SessionActivityState(std::string sessionId, std::string agentKey, std::string agentDisplayName,
                         std::string computerName, std::string title, Phase phase,
                         std::string_view currentStep, std::optional<double> progress, Date startedAt,
                         std::int64_t pendingApprovalCount, std::optional<Date> finishedAt,
                         std::optional<std::int64_t> stepsDone, std::optional<std::int64_t> stepsTotal,
                         std::optional<SessionActivityPending> pending);

    std::string sessionId{};
    std::string agentKey{};
    std::string agentDisplayName{};
    std::string computerName{};
    std::string title{};
    Phase phase;
    /// Cleaned: one line, single spaces, at most 40 characters.
    std::string currentStep{};
    /// Within 0...1; absent when unknown (a non-finite value reads as unknown).
    std::optional<double> progress{};
    Date startedAt{};
    std::int64_t pendingApprovalCount{};
    std::optional<Date> finishedAt{};
    std::optional<std::int64_t> stepsDone{};
    std::optional<std::int64_t> stepsTotal{};
    std::optional<SessionActivityPending> pending{};

    /// Line breaks become spaces, whitespace runs one space, ends trimmed; cut to 39 characters and "…".
    static std::string clampStep(std::string_view text);
    /// Clamped into 0...1; NaN and infinities read as absent.
    static std::optional<double> clampProgress(std::optional<double> progress);
    SessionActivityState withProgress(std::optional<double> progress) const;
    /// The name of a known kind; for an unknown kind, the flavor's words capitalised.
    static std::string agentDisplayNameFor(kit::SyncAgent agent, const std::optional<std::string>& flavor);

    friend bool operator==(const SessionActivityState&, const SessionActivityState&) = default;
};

} // namespace zentrova::activity
