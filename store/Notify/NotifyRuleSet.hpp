#pragma once
// The notification rules of the moment keyed for lookup: per computer, per agent on a computer (the
// agent's name normalised) and per conversation. A later rule of the same key replaces an earlier one.

#include "db/Models/NotifyRule.hpp"
#include "store/Notify/NotifyContext.hpp"
#include "store/Notify/NotifyEventKind.hpp"
#include "store/Notify/NotifyRuleResolution.hpp"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace zentrova::store {

class NotifyRuleSet {
public:
    NotifyRuleSet() = default;
    explicit NotifyRuleSet(const std::vector<db::NotifyRule>& rules);

    /// The live rule for the event: offline events look only at the computer's rule; others at the
    /// conversation's, then (with a computer) the agent's, then the computer's. A rule at or past its
    /// deadline counts as absent.
    NotifyRuleResolution resolve(NotifyEventKind kind, const NotifyContext& context, std::int64_t now) const;
    std::size_t count() const { return machines_.size() + agents_.size() + conversations_.size(); }

    friend bool operator==(const NotifyRuleSet&, const NotifyRuleSet&) = default;

private:
    std::map<std::string, db::NotifyRule, std::less<>> machines_;
    std::map<std::string, db::NotifyRule, std::less<>> agents_;
    std::map<std::string, db::NotifyRule, std::less<>> conversations_;
};

} // namespace zentrova::store
