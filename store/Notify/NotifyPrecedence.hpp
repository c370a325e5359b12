#pragma once
// Whether an agent event notifies the user. A live rule, when one applies, takes the place of the
// per-kind switches; quiet hours hold back every event a rule does not block, approval requests
// excepted when the preferences say so. Pure functions: the caller passes now (epoch milliseconds)
// and, when it has one, the time zone to read the quiet hours in.

#include "db/Models/NotifyRule.hpp"
#include "kit/Notify/NotifyMode.hpp"
#include "store/Notify/NotifyContext.hpp"
#include "store/Notify/NotifyDecision.hpp"
#include "store/Notify/NotifyEventKind.hpp"
#include "store/Notify/NotifyPreferences.hpp"
#include "store/Notify/NotifyRuleResolution.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova::kit {
struct NotifyRules;
}

namespace zentrova::store {

struct NotifyPrecedence {
    /// A time zone identifier; when given it is used instead of the preferences' zone.
    using TimeZone = std::optional<std::string>;

    static NotifyDecision decide(const NotifyPreferences& preferences,
                                 const std::vector<db::NotifyRule>& rules, NotifyEventKind kind,
                                 const NotifyContext& context, std::int64_t now,
                                 const TimeZone& timeZone = std::nullopt);
    static NotifyDecision decide(const NotifyPreferences& preferences, const NotifyRuleResolution& resolution,
                                 NotifyEventKind kind, std::int64_t now,
                                 const TimeZone& timeZone = std::nullopt);
    static NotifyDecision decide(const kit::NotifyRules& legacyRules, const NotifyPreferences& preferences,
                                 NotifyEventKind kind, const std::optional<std::string>& sessionID,
                                 const std::optional<std::string>& machineID,
                                 const std::optional<std::string>& agentID, std::int64_t now,
                                 const TimeZone& timeZone = std::nullopt);

    static NotifyRuleResolution resolve(const std::vector<db::NotifyRule>& rules, NotifyEventKind kind,
                                        const NotifyContext& context, std::int64_t now);
    /// Over the synced document: the session's index entry fills in a missing computer or agent.
    static NotifyRuleResolution resolve(const kit::NotifyRules& legacyRules, NotifyEventKind kind,
                                        const std::optional<std::string>& sessionID,
                                        const std::optional<std::string>& machineID,
                                        const std::optional<std::string>& agentID, std::int64_t now);

    static bool modeAllowsKind(db::NotifyRuleMode mode, NotifyEventKind kind);
    static bool quietHoursSuppress(const NotifyPreferences& preferences, NotifyEventKind kind,
                                   std::int64_t now, const TimeZone& timeZone = std::nullopt);
    /// The kind's switch; true for kinds that have none.
    static bool preferencesAllow(const NotifyPreferences& preferences, NotifyEventKind kind);
    /// Trimmed of white space and line breaks and lower-cased; nothing for empty or "unknown".
    static std::optional<std::string> normalizeAgent(const std::optional<std::string>& agent);
    static db::NotifyRuleMode ruleMode(kit::NotifyMode mode);
    static kit::NotifyMode notifyMode(db::NotifyRuleMode mode);
    /// False unless all three lie within 0...23; every hour when start equals end; the window wraps
    /// past midnight when start is after end.
    static bool isQuietHour(std::int64_t hour, std::int64_t startHour, std::int64_t endHour);
    /// The local hour of `now` in a known zone, else nothing.
    static std::optional<int> localHour(std::int64_t now, std::string_view timeZoneIdentifier);
};

} // namespace zentrova::store
