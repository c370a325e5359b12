#pragma once
// The user's overrides in force: per entity kind, which ids are forced in (show) or kept out (hide);
// an id without an entry is automatic.

#include "db/Models/VisibilityOverrideEntityType.hpp"
#include "db/Models/VisibilityOverrideMode.hpp"
#include "store/Visibility/VisibilityOverrideRow.hpp"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zentrova::store {

struct VisibilityOverrides {
    using Map = std::map<std::string, db::VisibilityOverrideMode>;
    Map agents{};
    Map machines{};
    Map modules{};
    Map usageAgents{};

    VisibilityOverrides() = default;
    /// The active rows with a known type and mode; a later row for an entity replaces an earlier one.
    explicit VisibilityOverrides(const std::vector<VisibilityOverrideRow>& rows);

    bool isEmpty() const {
        return agents.empty() && machines.empty() && modules.empty() && usageAgents.empty();
    }
    std::optional<db::VisibilityOverrideMode> mode(db::VisibilityOverrideEntityType type,
                                                   const std::string& id) const;
    /// Records one row with a known type and mode, whether or not it is withdrawn.
    void apply(const VisibilityOverrideRow& row);
    /// One row per entry, stamped 0, sorted by row id.
    std::vector<VisibilityOverrideRow> rows() const;

    Map& map(db::VisibilityOverrideEntityType type);
    const Map& map(db::VisibilityOverrideEntityType type) const;

    friend bool operator==(const VisibilityOverrides&, const VisibilityOverrides&) = default;
};

} // namespace zentrova::store
