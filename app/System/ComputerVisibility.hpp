#pragma once
// Which agents, modules and usage rows this computer's panel shows: the computer's own facts (its
// machine id and name, the agents installed, its last usage snapshot, whether usage reporting is on)
// turned into the store's visibility facts and derived by the same rules the phone applies.

#include "kit/Usage/UsageSnapshotV2.hpp"
#include "store/Visibility/VisibilityOverrides.hpp"
#include "store/Visibility/VisibilitySnapshot.hpp"

#include <optional>
#include <set>
#include <string>

namespace zentrova::store {
class KXStoreProvider;
} // namespace zentrova::store

namespace zentrova::app {

struct ComputerVisibility {
    /// Never fails. Without `overrides` the overrides stored in the signed-in account's database of
    /// `storeProvider` apply (none when no database is open or it cannot be read).
    static store::VisibilitySnapshot snapshot(const std::string& machineID, const std::string& host,
                                              const std::set<std::string>& installedAgentIDs,
                                              const std::optional<kit::UsageSnapshotV2>& usage,
                                              bool usageReportingEnabled,
                                              const std::optional<store::VisibilityOverrides>& overrides,
                                              const store::KXStoreProvider& storeProvider);
};

} // namespace zentrova::app
