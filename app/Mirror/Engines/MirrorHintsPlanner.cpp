/*
 * Decides which list hints a session still owes the phone by comparing its current state with what
 * was last published. The count goes through publishesCount, which lets through only a few steps,
 * and a title is considered only alongside a count that passes. The background reason is compared
 * separately, and nothing here changes the state, so the caller has to record what was sent.
 */
#include "app/Mirror/Engines/MirrorHintsPlanner.hpp"

#include "domain/SessionListClassifier.hpp"
#include "kit/Mirror/BackgroundRunRules.hpp"
#include "kit/Models/SessionTitleRules.hpp"

namespace zentrova::app {

namespace {

/// Whether the count m is published, given the count h published before.
bool publishesCount(std::int64_t m, const std::optional<std::int64_t>& h,
                    const std::optional<std::string>& reason) {
    if (m == 0) {
        return !h;
    }
    if (m == 1) {
        return !h || *h == 0;
    }
    // From two messages on, the exact number no longer matters: with h = 2 and m = 7 nothing is
    // published.
    if (!h || *h == 0) {
        return true;
    }
    // An inferred background run that grew past one message becomes a normal session on the phone.
    return *h == 1 && domain::SessionListClassifier::isInferredBackground(reason);
}

} // namespace

std::optional<kit::MirrorListHints>
MirrorHintsPlanner::next(const MirrorSessionState& state, const std::optional<std::string>& firstPrompt,
                         const std::optional<std::string>& path,
                         const std::optional<std::chrono::system_clock::time_point>& date) {
    // A reason stored in the state wins; the directory is consulted only without one.
    std::optional<std::string> reason = state.background;
    if (!reason) {
        reason = kit::BackgroundRunRules::reasonFromDirectory(state.path ? state.path : path);
    }

    kit::MirrorListHints hints;
    if (state.userMessages && publishesCount(*state.userMessages, state.hintedCount, reason)) {
        const std::int64_t m = *state.userMessages;
        hints.userMessageCount = m;
        // A title needs a first prompt that survives cleaning, and a fallback title is never sent
        // as an upgrade.
        if (m >= 1 && firstPrompt && kit::SessionTitleRules::clean(firstPrompt)) {
            kit::SessionTitleRules::Input input;
            input.firstUserText = firstPrompt;
            input.path = path;
            input.date = date;
            const auto resolved = kit::SessionTitleRules::resolve(input, "");
            if (!resolved.title.empty() && !kit::SessionTitleRules::isFallbackTitle(resolved.title)) {
                hints.upgradeTitle = resolved.title;
            }
        }
    }
    // A reason that has disappeared is not published, so the earlier one stays.
    if (reason && reason != state.hintedBackground) {
        hints.backgroundReason = reason;
    }
    if (hints.isEmpty()) {
        return std::nullopt;
    }
    return hints;
}

} // namespace zentrova::app
