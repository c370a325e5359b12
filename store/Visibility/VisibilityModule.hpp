/*
 * Combines a module's fixed description with whether it has data and the user's override, and
 * works out from these whether the module is shown.
 */
#pragma once
// A module of the user interface, visible or not.

#include "db/Models/ModuleDefKind.hpp"
#include "db/Models/VisibilityOverrideMode.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace zentrova::store {

struct VisibilityModule {
    std::string moduleID;
    std::string label;
    std::string surfaces;
    db::ModuleDefKind kind{};
    std::int64_t sortOrder = 0;
    bool alwaysVisible = false;
    bool hasData = false;
    std::optional<db::VisibilityOverrideMode> overrideMode{};

    const std::string& id() const { return moduleID; }
    bool visible() const {
        // An override decides in both directions before anything else is looked at, so hide wins
        // even over alwaysVisible.
        if (overrideMode)
            return *overrideMode == db::VisibilityOverrideMode::show;
        return alwaysVisible || hasData;
    }

    friend bool operator==(const VisibilityModule&, const VisibilityModule&) = default;
};

} // namespace zentrova::store
