#pragma once
// The facts a visibility snapshot is derived from, with the overrides in force.

#include "store/Visibility/VisibilityAgentFact.hpp"
#include "store/Visibility/VisibilityMachineFact.hpp"
#include "store/Visibility/VisibilityModuleFact.hpp"
#include "store/Visibility/VisibilityOverrides.hpp"
#include "store/Visibility/VisibilityUsageFact.hpp"

#include <vector>

namespace zentrova::store {

struct VisibilityInput {
    std::vector<VisibilityMachineFact> machines{};
    std::vector<VisibilityAgentFact> agents{};
    std::vector<VisibilityModuleFact> modules{};
    std::vector<VisibilityUsageFact> usage{};
    VisibilityOverrides overrides{};
};

} // namespace zentrova::store
