/*
 * Sorts notification rules into three maps by scope and answers which live rule governs an event.
 * The constructor files the rules, and resolve looks from the narrowest scope to the widest,
 * stopping at the first rule whose deadline has not passed. Agent names go through the same
 * normalisation on both sides, since a difference in spelling would leave a stored rule unfound.
 */
#include "store/Notify/NotifyRuleSet.hpp"

#include "platform/text/Text.hpp"
#include "store/Notify/NotifyPrecedence.hpp"

namespace zentrova::store {

namespace {

// The NUL byte keeps the two parts apart: without it computer "ab" with agent "c" and computer "a"
// with agent "bc" would share one key.
std::string agentKey(std::string_view machineID, const std::string& agent) {
    std::string key(machineID);
    key.push_back('\0');
    key += agent;
    return key;
}

// The deadline itself is already too late: a rule muted until 1000 is live at 999 and no longer at
// 1000.
bool isLive(const db::NotifyRule& rule, std::int64_t now) {
    return !rule.mutedUntilMs || now < *rule.mutedUntilMs;
}

// The pointer refers into the map, so it holds only while the set is unchanged.
const db::NotifyRule* liveEntry(const std::map<std::string, db::NotifyRule, std::less<>>& map,
                                std::string_view key, std::int64_t now) {
    auto it = map.find(key);
    return it != map.end() && isLive(it->second, now) ? &it->second : nullptr;
}

NotifyRuleResolution resolution(const db::NotifyRule& rule, db::NotifyRuleScope scope) {
    return {rule.mode, scope};
}

} // namespace

NotifyRuleSet::NotifyRuleSet(const std::vector<db::NotifyRule>& rules) {
    for (const auto& rule : rules) {
        switch (rule.scope) {
        case db::NotifyRuleScope::machine:
            if (!rule.machineID.empty())
                machines_.insert_or_assign(rule.machineID, rule);
            break;
        case db::NotifyRuleScope::agent:
            if (!rule.machineID.empty() && !rule.agentID.empty()) {
                // A name that normalizeAgent gives no value for is kept under its lower-case form
                // instead of being dropped.
                auto name = NotifyPrecedence::normalizeAgent(rule.agentID)
                                .value_or(platform::text::lowercased(rule.agentID));
                agents_.insert_or_assign(agentKey(rule.machineID, name), rule);
            }
            break;
        case db::NotifyRuleScope::conversation:
            if (!rule.conversationID.empty())
                conversations_.insert_or_assign(rule.conversationID, rule);
            break;
        }
    }
}

NotifyRuleResolution NotifyRuleSet::resolve(NotifyEventKind kind, const NotifyContext& context,
                                            std::int64_t now) const {
    if (kind == NotifyEventKind::offline) {
        if (context.machineID)
            if (const auto* rule = liveEntry(machines_, *context.machineID, now))
                return resolution(*rule, db::NotifyRuleScope::machine);
        return {};
    }
    if (context.conversationID)
        if (const auto* rule = liveEntry(conversations_, *context.conversationID, now))
            return resolution(*rule, db::NotifyRuleScope::conversation);
    if (!context.machineID)
        return {};
    // An expired conversation rule ends up here too, so a wider rule can take over from it.
    if (auto agent = NotifyPrecedence::normalizeAgent(context.agentID))
        if (const auto* rule = liveEntry(agents_, agentKey(*context.machineID, *agent), now))
            return resolution(*rule, db::NotifyRuleScope::agent);
    if (const auto* rule = liveEntry(machines_, *context.machineID, now))
        return resolution(*rule, db::NotifyRuleScope::machine);
    return {};
}

} // namespace zentrova::store
