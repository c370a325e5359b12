/*
 * Decides whether an event may notify in two steps: first the rule or the switch for its kind,
 * then the quiet hours. The overloads of decide meet in the one that takes a resolution; the other
 * two first reduce their rules, a list of rule rows or the synced document, to such a resolution.
 * A resolution without a mode hands the first step to the preferences. Nothing is kept between
 * calls, so callers may ask in any order.
 */
#include "store/Notify/NotifyPrecedence.hpp"

#include "kit/Notify/NotifyRules.hpp"
#include "platform/text/Text.hpp"
#include "platform/text/ZoneCalendar.hpp"
#include "store/Notify/NotifyRuleSet.hpp"

namespace zentrova::store {

using db::NotifyRuleMode;
using db::NotifyRuleScope;
namespace text = platform::text;

namespace {

/// The zone the quiet hours are read in: the caller's, else the preferences' when it names one.
std::optional<std::string> quietZone(const NotifyPreferences& preferences,
                                     const NotifyPrecedence::TimeZone& given) {
    // A given identifier wins even when it is unknown: the result is then nothing, without falling
    // back on the preferences' zone.
    const std::string& identifier = given ? *given : preferences.quietHoursTimeZone;
    if (!text::ZoneCalendar::isKnownTimeZone(identifier))
        return std::nullopt;
    return identifier;
}

bool isQuiet(const NotifyPreferences& preferences, std::int64_t now,
             const NotifyPrecedence::TimeZone& given) {
    if (!preferences.quietHoursEnabled)
        return false;
    auto zone = quietZone(preferences, given);
    // Without a known zone there is no local hour to compare, so the quiet hours hold nothing
    // back.
    if (!zone)
        return false;
    auto hour = NotifyPrecedence::localHour(now, *zone);
    return hour && NotifyPrecedence::isQuietHour(*hour, preferences.quietHoursStartHour,
                                                 preferences.quietHoursEndHour);
}

} // namespace

NotifyDecision NotifyPrecedence::decide(const NotifyPreferences& preferences,
                                        const std::vector<db::NotifyRule>& rules, NotifyEventKind kind,
                                        const NotifyContext& context, std::int64_t now,
                                        const TimeZone& timeZone) {
    return decide(preferences, resolve(rules, kind, context, now), kind, now, timeZone);
}

NotifyDecision NotifyPrecedence::decide(const NotifyPreferences& preferences,
                                        const NotifyRuleResolution& resolution, NotifyEventKind kind,
                                        std::int64_t now, const TimeZone& timeZone) {
    const bool approval = isApproval(kind);
    // True outside the quiet hours; inside them, true only for an approval request with the
    // exception switched on. At 23:00 with quiet hours 22 to 7, `permission` can pass and `done`
    // cannot. It is a lambda so that the zone lookup runs only when the first step has not already
    // blocked the event.
    auto underQuietHours = [&] {
        return isQuiet(preferences, now, timeZone) ? approval && preferences.quietHoursApprovalException
                                                   : true;
    };
    if (const auto mode = resolution.mode) {
        NotifyDecision decision{false, NotifyDecisionSource::rules, mode, resolution.scope};
        // A blocking rule is final: the approval exception lifts quiet hours, not a rule. The test
        // matches modeAllowsKind and has to change together with it.
        if (*mode == NotifyRuleMode::none || (*mode == NotifyRuleMode::approvalOnly && !approval))
            return decision;
        // The kind's own switch is not asked here. With mode `all`, `done` passes outside quiet
        // hours even when completionAlerts is off.
        decision.allowed = underQuietHours();
        return decision;
    }
    NotifyDecision decision{false, NotifyDecisionSource::preferences, std::nullopt, std::nullopt};
    decision.allowed = preferencesAllow(preferences, kind) && underQuietHours();
    return decision;
}

NotifyDecision NotifyPrecedence::decide(const kit::NotifyRules& legacyRules,
                                        const NotifyPreferences& preferences, NotifyEventKind kind,
                                        const std::optional<std::string>& sessionID,
                                        const std::optional<std::string>& machineID,
                                        const std::optional<std::string>& agentID, std::int64_t now,
                                        const TimeZone& timeZone) {
    return decide(preferences, resolve(legacyRules, kind, sessionID, machineID, agentID, now), kind, now,
                  timeZone);
}

NotifyRuleResolution NotifyPrecedence::resolve(const std::vector<db::NotifyRule>& rules, NotifyEventKind kind,
                                               const NotifyContext& context, std::int64_t now) {
    return NotifyRuleSet(rules).resolve(kind, context, now);
}

NotifyRuleResolution NotifyPrecedence::resolve(const kit::NotifyRules& legacyRules, NotifyEventKind kind,
                                               const std::optional<std::string>& sessionID,
                                               const std::optional<std::string>& machineID,
                                               const std::optional<std::string>& agentID, std::int64_t now) {
    // Points into legacyRules.index, so it holds only as long as that map is left unchanged; it
    // stays null without a session or without an entry for it.
    const kit::NotifyIndexEntry* entry = nullptr;
    if (sessionID)
        if (auto it = legacyRules.index.find(*sessionID); it != legacyRules.index.end())
            entry = &it->second;
    std::optional<std::string> machine = machineID ? machineID : (entry ? entry->m : std::nullopt);
    // The caller's ids win over the index entry. The agent is normalized after that choice, so the
    // lookup below gets a trimmed, lower-case name, or is skipped when none is left.
    std::optional<std::string> agent = normalizeAgent(agentID ? agentID : (entry ? entry->a : std::nullopt));

    // Dereferences `machine`, so each path that calls this must first have checked that it is set.
    auto machineLevel = [&]() -> NotifyRuleResolution {
        if (auto mode = legacyRules.liveMachineMode(*machine, now))
            return {ruleMode(*mode), NotifyRuleScope::machine};
        return {};
    };
    // An offline event looks at the computer's rule alone; a mode set for the conversation or the
    // agent has no effect on it.
    if (kind == NotifyEventKind::offline)
        return machine ? machineLevel() : NotifyRuleResolution{};
    // From here the narrowest level that yields a mode wins: conversation, then agent, then
    // computer. The conversation lookup needs no computer, which is why it comes before the check
    // for one.
    if (sessionID)
        if (auto mode = legacyRules.liveSessionMode(*sessionID, now))
            return {ruleMode(*mode), NotifyRuleScope::conversation};
    // Agent modes are looked up under a computer, so without one neither remaining level can be
    // asked.
    if (!machine)
        return {};
    if (agent)
        if (auto mode = legacyRules.liveAgentMode(*machine, *agent, now))
            return {ruleMode(*mode), NotifyRuleScope::agent};
    return machineLevel();
}

bool NotifyPrecedence::modeAllowsKind(NotifyRuleMode mode, NotifyEventKind kind) {
    switch (mode) {
    case NotifyRuleMode::all:
        return true;
    case NotifyRuleMode::approvalOnly:
        return isApproval(kind);
    case NotifyRuleMode::none:
        return false;
    }
    // Reached only by a value outside the enum, which is treated as blocking.
    return false;
}

bool NotifyPrecedence::quietHoursSuppress(const NotifyPreferences& preferences, NotifyEventKind kind,
                                          std::int64_t now, const TimeZone& timeZone) {
    // The exact opposite of underQuietHours in decide; the two must stay in step, or callers
    // asking here would get another answer than the decision.
    return isQuiet(preferences, now, timeZone) &&
           (!isApproval(kind) || !preferences.quietHoursApprovalException);
}

bool NotifyPrecedence::preferencesAllow(const NotifyPreferences& preferences, NotifyEventKind kind) {
    switch (kind) {
    case NotifyEventKind::permission:
    case NotifyEventKind::question:
        return preferences.approvalAlerts;
    case NotifyEventKind::done:
        return preferences.completionAlerts;
    case NotifyEventKind::error:
        return preferences.errorAlerts;
    case NotifyEventKind::offline:
        return preferences.offlineAlerts;
    case NotifyEventKind::file:
        return preferences.fileAlerts;
    case NotifyEventKind::subagentDone:
        return preferences.subagentDoneAlerts;
    case NotifyEventKind::idle:
        return preferences.idleAlerts;
    // These kinds have no switch, so only a rule or the quiet hours can hold them back.
    case NotifyEventKind::reminder:
    case NotifyEventKind::agentMessage:
    case NotifyEventKind::preview:
    case NotifyEventKind::usageAlert:
        return true;
    }
    return true;
}

std::optional<std::string> NotifyPrecedence::normalizeAgent(const std::optional<std::string>& agent) {
    if (!agent)
        return std::nullopt;
    std::string name = text::lowercased(text::trim(*agent, text::isSpaceOrNewline));
    // Tested after trimming and lower-casing, so " Unknown " also counts as no agent, while "
    // Builder " becomes "builder".
    if (name.empty() || name == "unknown")
        return std::nullopt;
    return name;
}

NotifyRuleMode NotifyPrecedence::ruleMode(kit::NotifyMode mode) {
    switch (mode) {
    case kit::NotifyMode::all:
        return NotifyRuleMode::all;
    case kit::NotifyMode::approvalOnly:
        return NotifyRuleMode::approvalOnly;
    case kit::NotifyMode::off:
        return NotifyRuleMode::none;
    }
    // A value outside the enum maps to the blocking mode, here and in notifyMode.
    return NotifyRuleMode::none;
}

// The inverse of ruleMode: `off` and `none` stand for each other, and a mode taken through both
// comes back unchanged.
kit::NotifyMode NotifyPrecedence::notifyMode(NotifyRuleMode mode) {
    switch (mode) {
    case NotifyRuleMode::all:
        return kit::NotifyMode::all;
    case NotifyRuleMode::approvalOnly:
        return kit::NotifyMode::approvalOnly;
    case NotifyRuleMode::none:
        return kit::NotifyMode::off;
    }
    return kit::NotifyMode::off;
}

bool NotifyPrecedence::isQuietHour(std::int64_t hour, std::int64_t startHour, std::int64_t endHour) {
    auto inDay = [](std::int64_t h) { return h >= 0 && h <= 23; };
    if (!inDay(hour) || !inDay(startHour) || !inDay(endHour))
        return false;
    if (startHour == endHour)
        return true;
    // The end hour itself is not quiet: with 9 to 17, hour 16 is quiet and hour 17 is not.
    if (startHour < endHour)
        return startHour <= hour && hour < endHour;
    // The window passes midnight, so either side is enough. With 22 to 7, hour 23 meets the first
    // test and hour 3 the second, while 7 and 12 meet neither.
    return hour >= startHour || hour < endHour;
}

std::optional<int> NotifyPrecedence::localHour(std::int64_t now, std::string_view timeZoneIdentifier) {
    if (!text::ZoneCalendar::isKnownTimeZone(timeZoneIdentifier))
        return std::nullopt;
    return text::ZoneCalendar::gregorianHour(static_cast<double>(now), timeZoneIdentifier);
}

} // namespace zentrova::store
