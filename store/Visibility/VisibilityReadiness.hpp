/*
 * Converts a readiness value to its text and back, and groups values by whether a user action is
 * needed or a start is blocked. Parsing compares against the same texts that raw returns, so the
 * two directions cannot drift apart.
 */
#pragma once
// Whether an agent can start a task on this account: ready, needs an action of the user, or cannot
// start at all.

#include <array>
#include <optional>
#include <string_view>

namespace zentrova::store {

enum class VisibilityReadiness { ready, needsLogin, needsUpdate, needsSetup, notInstalled, unsupported };

struct VisibilityReadinessText {
    static constexpr std::array<VisibilityReadiness, 6> allCases = {
        VisibilityReadiness::ready,      VisibilityReadiness::needsLogin,   VisibilityReadiness::needsUpdate,
        VisibilityReadiness::needsSetup, VisibilityReadiness::notInstalled, VisibilityReadiness::unsupported};

    static constexpr std::string_view raw(VisibilityReadiness r) {
        // The enumerator's number is the index here: needsSetup is 3 and gives "needs_setup". A
        // new or moved enumerator needs the same change in this array and in allCases, or texts
        // shift or fail to parse.
        constexpr std::string_view texts[] = {"ready",       "needs_login",   "needs_update",
                                              "needs_setup", "not_installed", "unsupported"};
        return texts[static_cast<int>(r)];
    }
    static constexpr std::optional<VisibilityReadiness> parse(std::string_view text) {
        for (auto r : allCases)
            if (raw(r) == text)
                return r;
        return std::nullopt;
    }
    static constexpr bool needsAction(VisibilityReadiness r) {
        return r == VisibilityReadiness::needsLogin || r == VisibilityReadiness::needsUpdate ||
               r == VisibilityReadiness::needsSetup;
    }
    static constexpr bool blocksStart(VisibilityReadiness r) {
        return r == VisibilityReadiness::notInstalled;
    }
};

} // namespace zentrova::store
