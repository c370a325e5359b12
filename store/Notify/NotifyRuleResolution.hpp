#pragma once
// The live rule that applies to an event, or none (the preferences decide). Mode and scope are both
// present or both absent.

#include "db/Models/NotifyRuleMode.hpp"
#include "db/Models/NotifyRuleScope.hpp"

#include <optional>

namespace zentrova::store {

struct NotifyRuleResolution {
    std::optional<db::NotifyRuleMode> mode{};
    std::optional<db::NotifyRuleScope> scope{};

    bool isGlobal() const { return !mode; }
    friend bool operator==(const NotifyRuleResolution&, const NotifyRuleResolution&) = default;
};

} // namespace zentrova::store
