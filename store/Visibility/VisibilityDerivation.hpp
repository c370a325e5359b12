#pragma once
// The visibility rules over in-memory facts: which computers pass, which agents are installed on a
// visible computer and shown, and which usage entries remain. The account database states the same
// rules as views (VisibilitySnapshot::load); both give the same answer for the same facts.

#include "store/Visibility/VisibilityInput.hpp"
#include "store/Visibility/VisibilitySnapshot.hpp"

#include <string>

namespace zentrova::store {

struct VisibilityDerivation {
    /// Pure; never fails.
    static VisibilitySnapshot derive(const VisibilityInput& input);

    /// Name (display name, else id) lower-cased, then id.
    static bool machineOrder(const VisibilityMachine& a, const VisibilityMachine& b);
    /// Sort order, display name lower-cased, id.
    static bool agentOrder(const VisibilityAgent& a, const VisibilityAgent& b);
    static bool moduleOrder(const VisibilityModule& a, const VisibilityModule& b);
    static bool usageOrder(const VisibilityUsageRow& a, const VisibilityUsageRow& b);

    /// The Unicode lower-case mapping of the whole text.
    static std::string lowercased(const std::string& text);
};

} // namespace zentrova::store
