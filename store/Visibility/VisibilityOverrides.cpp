/*
 * Turns override rows into one lookup map per entity type and back into rows. Both directions and
 * the single lookup pick their map through the same switch. Clocks, devices and withdrawals are
 * not kept, so rows made from the maps carry default stamps until the document sets them.
 */
#include "store/Visibility/VisibilityOverrides.hpp"

#include <algorithm>

namespace zentrova::store {

using db::VisibilityOverrideEntityType;

VisibilityOverrides::VisibilityOverrides(const std::vector<VisibilityOverrideRow>& rows) {
    // The check belongs here because apply() does not look at withdrawal. A withdrawn row is
    // skipped and does not undo an earlier active one.
    for (const auto& row : rows)
        if (row.isActive())
            apply(row);
}

VisibilityOverrides::Map& VisibilityOverrides::map(VisibilityOverrideEntityType type) {
    // Casting const away is allowed because this overload runs only on a non-const object; it
    // keeps the switch in one place.
    return const_cast<Map&>(static_cast<const VisibilityOverrides&>(*this).map(type));
}

const VisibilityOverrides::Map& VisibilityOverrides::map(VisibilityOverrideEntityType type) const {
    switch (type) {
    case VisibilityOverrideEntityType::agent:
        return agents;
    case VisibilityOverrideEntityType::machine:
        return machines;
    case VisibilityOverrideEntityType::module:
        return modules;
    case VisibilityOverrideEntityType::usageAgent:
        // Leaves the switch for the shared return below, where a type without a case of its own
        // would also end up.
        break;
    }
    return usageAgents;
}

std::optional<db::VisibilityOverrideMode> VisibilityOverrides::mode(VisibilityOverrideEntityType type,
                                                                    const std::string& id) const {
    const Map& m = map(type);
    auto found = m.find(id);
    if (found == m.end())
        return std::nullopt;
    return found->second;
}

void VisibilityOverrides::apply(const VisibilityOverrideRow& row) {
    const auto type = row.entityTypeValue();
    const auto mode = row.modeValue();
    // Texts this version does not know are passed over here, though the document still carries
    // their rows.
    if (type && mode)
        map(*type)[row.entityID] = *mode;
}

std::vector<VisibilityOverrideRow> VisibilityOverrides::rows() const {
    std::vector<VisibilityOverrideRow> out;
    for (auto type : {VisibilityOverrideEntityType::agent, VisibilityOverrideEntityType::machine,
                      VisibilityOverrideEntityType::module, VisibilityOverrideEntityType::usageAgent})
        for (const auto& [id, mode] : map(type)) {
            VisibilityOverrideRow row;
            row.entityType = std::string(db::rawValue(type));
            row.entityID = id;
            row.mode = std::string(db::rawValue(mode));
            out.push_back(std::move(row));
        }
    // The maps are sorted only within a type; sorting by id orders the types by their text, not by
    // the list above.
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.id() < b.id(); });
    return out;
}

} // namespace zentrova::store
