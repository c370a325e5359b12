/*
 * Holds an agent's facts beside an optional override and answers questions about them on demand,
 * so nothing derived is stored and a changed field takes effect at the next call.
 */
#pragma once
// An agent of the account, visible or not, with what decides whether it shows and can start.

#include "db/Models/VisibilityOverrideMode.hpp"
#include "store/Visibility/VisibilityReadiness.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace zentrova::store {

struct VisibilityAgent {
    std::string agentID;
    std::string displayName;
    bool inCatalog = false;
    bool defEnabled = false;
    std::int64_t sortOrder = 0;
    /// Installed on a visible computer.
    bool installedAny = false;
    bool customConfigured = false;
    bool usedBefore = false;
    bool hasConversation = false;
    std::optional<VisibilityReadiness> readiness{};
    std::optional<db::VisibilityOverrideMode> overrideMode{};

    const std::string& id() const { return agentID; }
    bool isHidden() const { return overrideMode == db::VisibilityOverrideMode::hide; }
    bool visible() const {
        // An override settles visibility by itself; the four facts below count only without one.
        if (overrideMode)
            return *overrideMode == db::VisibilityOverrideMode::show;
        return installedAny || customConfigured || usedBefore || hasConversation;
    }
    bool startable() const {
        // An unknown readiness still passes, because an empty optional differs from
        // `notInstalled`. Whatever is startable is also visible, as being installed or configured
        // suffices without an override.
        return !isHidden() && defEnabled && (installedAny || customConfigured) &&
               readiness != VisibilityReadiness::notInstalled;
    }
    bool needsAction() const {
        // Here readiness must be known, unlike in `startable`.
        return !isHidden() && defEnabled && (installedAny || customConfigured) && readiness &&
               VisibilityReadinessText::needsAction(*readiness);
    }

    friend bool operator==(const VisibilityAgent&, const VisibilityAgent&) = default;
};

} // namespace zentrova::store
