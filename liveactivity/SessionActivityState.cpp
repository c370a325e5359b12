/*
 * Fills the record a live activity shows. The constructor sends step text through `clampStep` and
 * progress through `clampProgress`, while the other values are stored as given. The fields stay
 * public and a later direct assignment is not cleaned; `withProgress` cleans both again on its
 * copy.
 */
#include "liveactivity/SessionActivityState.hpp"

#include "kit/Agents/AgentCapabilities.hpp"
#include "kit/Localization/KitResources.hpp"
#include "platform/text/Text.hpp"

#include <cmath>

namespace zentrova::activity {

namespace text = platform::text;

// Thinking and running fold into one status, so the phase cannot be recovered from it.
domain::ConversationStatus conversationStatus(SessionActivityPhase phase) {
    using S = domain::ConversationStatus;
    switch (phase) {
    case SessionActivityPhase::thinking:
    case SessionActivityPhase::running:
        return S::running;
    case SessionActivityPhase::needsYou:
        return S::needsYou;
    case SessionActivityPhase::done:
        return S::done;
    case SessionActivityPhase::error:
        return S::failed;
    case SessionActivityPhase::idle:
        return S::idle;
    case SessionActivityPhase::offline:
        break;
    }
    return S::offline;
}

SessionActivityState::SessionActivityState(
    std::string sessionId_, std::string agentKey_, std::string agentDisplayName_, std::string computerName_,
    std::string title_, Phase phase_, std::string_view currentStep_, std::optional<double> progress_,
    Date startedAt_, std::int64_t pendingApprovalCount_, std::optional<Date> finishedAt_,
    std::optional<std::int64_t> stepsDone_, std::optional<std::int64_t> stepsTotal_,
    std::optional<SessionActivityPending> pending_)
    : sessionId(std::move(sessionId_))
    , agentKey(std::move(agentKey_))
    , agentDisplayName(std::move(agentDisplayName_))
    , computerName(std::move(computerName_))
    , title(std::move(title_))
    , phase(phase_)
    , currentStep(clampStep(currentStep_))
    , progress(clampProgress(progress_))
    , startedAt(startedAt_)
    , pendingApprovalCount(pendingApprovalCount_)
    , finishedAt(finishedAt_)
    , stepsDone(stepsDone_)
    , stepsTotal(stepsTotal_)
    , pending(std::move(pending_)) {}

std::string SessionActivityState::clampStep(std::string_view step) {
    std::string flat(step);
    for (char& c : flat)
        if (c == '\n' || c == '\r')
            c = ' ';
    // Collapsing comes before cutting, so a run of spaces costs only one of the 40 characters: a
    // carriage return, a line feed and a space between two words count as one.
    const std::string collapsed = text::collapse(flat, text::isWhiteSpace);
    return text::cutWithEllipsis(collapsed, stepLimit);
}

std::optional<double> SessionActivityState::clampProgress(std::optional<double> value) {
    // The finite check has to come first: NaN fails both comparisons below and would be returned
    // as it is, and positive infinity would read as 1.
    if (!value || !std::isfinite(*value))
        return std::nullopt;
    if (*value < 0)
        return 0.0;
    if (*value > 1)
        return 1.0;
    return value;
}

// Lets the reducer ask whether two states differ in progress alone; this state is left unchanged.
SessionActivityState SessionActivityState::withProgress(std::optional<double> value) const {
    SessionActivityState copy = *this;
    copy.progress = clampProgress(value);
    copy.currentStep = clampStep(copy.currentStep);
    return copy;
}

std::string SessionActivityState::agentDisplayNameFor(kit::SyncAgent agent,
                                                      const std::optional<std::string>& flavor) {
    using kit::SyncAgent;
    // Known agents read as everywhere else; only an unknown one is named after its flavour.
    if (agent != SyncAgent::unknown)
        return kit::AgentCapabilities::displayName(agent);
    const std::string trimmed = flavor ? text::trim(*flavor, text::isSpaceOrNewline) : std::string();
    if (trimmed.empty())
        return kit::KitResources::tr("智能体");
    // "my-cool_agent" becomes "My Cool Agent"; letters after the first of each word keep their
    // case.
    const auto pieces =
        text::split(trimmed, [](char32_t c) { return c == U'-' || c == U'_' || c == U'.' || c == U' '; });
    if (pieces.empty())
        return kit::AgentCapabilities::displayName(SyncAgent::unknown);
    std::string out;
    for (const auto& piece : pieces) {
        if (!out.empty())
            out += ' ';
        // `front()` needs at least one code point, so no piece may be empty; working on code
        // points keeps a multi-byte first letter whole.
        const std::u32string points = text::codePoints(piece);
        out += text::uppercased(text::utf8(points.front()));
        out += text::utf8(std::u32string_view(points).substr(1));
    }
    return out;
}

} // namespace zentrova::activity
