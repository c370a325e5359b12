#pragma once
// Whether an event notifies, and which input decided.

#include "db/Models/NotifyRuleMode.hpp"
#include "db/Models/NotifyRuleScope.hpp"
#include "platform/WireEnum.hpp"

#include <optional>
#include <string>
#include <vector>

namespace zentrova::store {

enum class NotifyDecisionSource { rules, preferences };

inline constexpr auto notifyDecisionSourceWire = platform::makeWireTable<NotifyDecisionSource>(
    std::pair{NotifyDecisionSource::rules, "rules"},
    std::pair{NotifyDecisionSource::preferences, "preferences"});

struct NotifyDecision {
    bool allowed = false;
    NotifyDecisionSource source = NotifyDecisionSource::preferences;
    /// The applied rule's mode and scope; absent when the preferences decided.
    std::optional<db::NotifyRuleMode> mode{};
    std::optional<db::NotifyRuleScope> scope{};

    /// "allowed=…", "source=…", "mode=…" and "scope=…" ("-" for an absent one), for comparison and
    /// logs.
    std::vector<std::string> signature() const;
    friend bool operator==(const NotifyDecision&, const NotifyDecision&) = default;
};

} // namespace zentrova::store
