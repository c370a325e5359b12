/*
 * Compares a usage snapshot with the quota thresholds and cost limits and returns an alert for
 * each crossing not yet recorded. Evaluation first prunes the caller's state, so that ended
 * windows and other days' cost keys no longer block anything, then runs the quota pass and the
 * cost pass. Both build an identity string, look it up in the state and record it before adding
 * the alert, which carries the string as its dedupe key. The caller has to keep the changed state
 * for the next evaluation, or the same alerts come again.
 */
#include "kit/Usage/UsageAlertEvaluator.hpp"

#include "kit/Usage/UsageAgentSection.hpp"
#include "kit/Usage/UsageCostFormat.hpp"
#include "kit/Usage/UsageCostSum.hpp"
#include "kit/Usage/UsageLanguage.hpp"
#include "kit/Usage/UsageNumberFormat.hpp"
#include "platform/text/DateFormat.hpp"
#include "platform/text/Text.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>

namespace zentrova::kit {

namespace {

// Floor, unlike a cast, rounds to the earlier millisecond for times before 1970 too.
std::int64_t unixMs(UsageDate date) {
    return std::chrono::floor<std::chrono::milliseconds>(date).time_since_epoch().count();
}

bool contains(const std::vector<std::string>& keys, const std::string& key) {
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

// Leaves both quota maps with the same keys: the first loop drops levels whose expiry is missing
// or reached, the second drops expiries that are over or have no level left. An expiry equal to
// now counts as over.
void prune(UsageAlertState& state, UsageDate now, const std::string& day) {
    for (auto it = state.quotaHighest.begin(); it != state.quotaHighest.end();) {
        auto expiry = state.quotaExpiry.find(it->first);
        if (expiry != state.quotaExpiry.end() && expiry->second > now)
            ++it;
        else
            it = state.quotaHighest.erase(it);
    }
    for (auto it = state.quotaExpiry.begin(); it != state.quotaExpiry.end();) {
        if (it->second > now && state.quotaHighest.contains(it->first))
            ++it;
        else
            it = state.quotaExpiry.erase(it);
    }
    // The day stands between two bars in a cost key, so a key made for another day does not match
    // and is erased.
    const auto mark = "|" + day + "|";
    std::erase_if(state.costKeys, [&](const auto& key) { return key.find(mark) == std::string::npos; });
}

} // namespace

std::string UsageAlertEvaluator::localDay(UsageDate date, const domain::AppCalendar& calendar) {
    return UsageAgentSection::localDay(date, calendar.timeZoneID);
}

std::pair<std::string, UsageDate> UsageAlertEvaluator::windowIdentity(std::string_view agent,
                                                                      const UsageQuotaWindow& window,
                                                                      UsageDate observedAt,
                                                                      const domain::AppCalendar& calendar) {
    const std::string base = std::string(agent) + "|" + window.id;
    if (window.resetsAt) {
        // Whole seconds keep the identity the same when only the fraction of a second differs
        // between snapshots. A new reset time gives a new identity, so the next instance can alert
        // again.
        const auto seconds =
            std::chrono::duration_cast<std::chrono::seconds>(window.resetsAt->time_since_epoch());
        return {base + "|r" + std::to_string(seconds.count()), *window.resetsAt};
    }
    std::optional<UsageDate> expiry;
    // A day is added before cutting to the start of the day, which gives the coming midnight. If
    // that yields no date, the instance ends 24 hours after the observation.
    if (auto next = calendar.addingDays(1, observedAt))
        expiry = calendar.startOfDay(*next);
    return {base + "|d" + localDay(observedAt, calendar),
            expiry.value_or(observedAt + std::chrono::seconds(86400))};
}

std::string UsageAlertEvaluator::displayName(std::string_view agent) {
    static constexpr std::pair<std::string_view, std::string_view> names[] = {
        {"claude", "Claude Code"}, {"codex", "Codex"},       {"opencode", "OpenCode"},
        {"hermes", "Hermes"},      {"openclaw", "OpenClaw"}, {"dsh", "DeepSeek"}};
    for (const auto& [id, name] : names)
        if (id == agent)
            return std::string(name);
    // An id outside the table gets its first character uppercased, so foo becomes Foo. Taking a
    // whole code point instead of a byte keeps a multi-byte letter intact.
    const auto trimmed = platform::text::trim(agent, platform::text::isSpaceOrTab);
    if (trimmed.empty())
        return UsageLanguage::text("智能体");
    const auto first = platform::text::utf8(platform::text::firstCodePoint(trimmed));
    return platform::text::uppercased(first) + trimmed.substr(first.size());
}

std::string UsageAlertEvaluator::resetText(UsageDate reset, UsageDate now,
                                           const domain::AppCalendar& calendar) {
    // Stays in use for any day but today and tomorrow, past days included. In the other two
    // patterns the quotes mark literal text.
    std::string key = "M月d日 HH:mm";
    if (calendar.isSameDay(reset, now)) {
        key = "'今天' HH:mm";
    } else if (auto tomorrow = calendar.addingDays(1, now);
               tomorrow && calendar.isSameDay(reset, *tomorrow)) {
        key = "'明天' HH:mm";
    }
    return platform::text::DateFormat::format(platform::text::DateFormat::usePattern,
                                              UsageLanguage::text(key), calendar.identifier,
                                              calendar.timeZoneID, UsageLanguage::locale(), unixMs(reset));
}

std::optional<std::string> UsageAlertEvaluator::costKey(std::string_view scope, std::string_view day,
                                                        double limit) {
    if (!std::isfinite(limit) || limit <= 0)
        return std::nullopt;
    // The limit is part of the key, so 20 dollars gives 2000, and raising it to 25 gives a new key
    // that can alert again on the same day.
    const auto cents = UsageNumberFormat::roundedInteger(limit * 100);
    if (!cents)
        return std::nullopt;
    return "cost|" + std::string(scope) + "|" + std::string(day) + "|" + std::to_string(*cents);
}

std::vector<UsageAlert> UsageAlertEvaluator::evaluate(const UsageSnapshotV2& raw, UsageDate now,
                                                      UsageAlertState& state) const {
    const auto snapshot = raw.normalizedForAlerts();
    const auto day = localDay(now, calendar);
    // Runs before both passes and even when both kinds of alert are off, so ended entries do not
    // pile up.
    prune(state, now, day);
    std::vector<UsageAlert> alerts;

    if (settings.quotaEnabled) {
        for (const auto& section : snapshot.agents) {
            if (section.status != UsageAgentStatus::ok && section.status != UsageAgentStatus::partial)
                continue;
            for (const auto& w : section.windows) {
                if (!w.usedPercent || !std::isfinite(*w.usedPercent) || *w.usedPercent < 0 ||
                    *w.usedPercent > 100)
                    continue;
                // Needed for the identity of a window without a reset time, but required of the
                // others as well.
                if (!w.observedAt)
                    continue;
                // A window that names no source passes; only a named source of another kind is
                // skipped.
                if (w.source && w.source->kind != UsageSourceKind::officialClient)
                    continue;
                // An instance that is over must not be recorded: the next prune would drop its
                // entry, and the same window would alert again.
                if (w.resetsAt && *w.resetsAt <= now)
                    continue;
                const double used = *w.usedPercent;
                // The higher threshold comes first and the share is not rounded: 92 gives 90, 85
                // gives 80, and 79.9 gives 0, which means no alert.
                const int level = used >= quotaThresholds[0]   ? quotaThresholds[0]
                                  : used >= quotaThresholds[1] ? quotaThresholds[1]
                                                               : 0;
                if (level == 0)
                    continue;
                auto [id, expiry] = windowIdentity(section.agent, w, *w.observedAt, calendar);
                auto known = state.quotaHighest.find(id);
                // An instance only alerts upward. After 80 is recorded, 85 is skipped and 92
                // alerts once more; a jump straight to 92 records 90, so a later 85 stays silent.
                if (known != state.quotaHighest.end() && known->second >= level)
                    continue;
                // Both maps must be written together, since prune drops a level that has no
                // expiry.
                state.quotaHighest[id] = level;
                state.quotaExpiry[id] = expiry;
                const auto name = displayName(section.agent);
                const auto shown = UsageNumberFormat::roundedInteger(used).value_or(0);
                UsageAlert alert;
                alert.agent = section.agent;
                alert.kind = level == 90 ? UsageAlert::Kind::quotaCritical : UsageAlert::Kind::quotaWarning;
                alert.dedupeKey = id;
                alert.title = UsageLanguage::text(
                    level == 90 ? "%@ 额度快用完了（已用 %lld%%）" : "%@ 额度已用 %lld%%", {name, shown});
                alert.body =
                    w.resetsAt ? UsageLanguage::text("将于 %@ 重置", {resetText(*w.resetsAt, now, calendar)})
                               : UsageLanguage::text("重置时间未知");
                alert.createdAt = now;
                alert.usedPercent = w.usedPercent;
                alert.resetAt = w.resetsAt;
                alerts.push_back(std::move(alert));
            }
        }
    }

    if (settings.dailyCostEnabled) {
        double sum = 0;
        bool anyPartial = false;
        bool counted = false;
        std::optional<std::string> earliest;
        for (const auto& section : snapshot.agents) {
            if (!section.today || !section.today->costUSD)
                continue;
            const double cost = *section.today->costUSD;
            // Skipped amounts also leave the partial flag and the price day of the total
            // untouched.
            if (!std::isfinite(cost) || cost <= 0)
                continue;
            // Day texts sort by date, so the smaller string is the older price list, and the total
            // names the oldest one.
            if (section.pricesAsOf && (!earliest || *earliest > *section.pricesAsOf))
                earliest = section.pricesAsOf;
            const bool partial = section.today->costPartial.value_or(false);
            auto limit = settings.dailyCostAgentUSD.find(section.agent);
            if (limit != settings.dailyCostAgentUSD.end() && cost >= limit->second) {
                auto key = costKey("agent-" + section.agent, day, limit->second);
                // There is no key for a limit of 0 or less, so such a limit raises nothing
                // although the cost has passed the comparison above.
                if (key && !contains(state.costKeys, *key)) {
                    state.costKeys.push_back(*key);
                    UsageAlert alert;
                    alert.agent = section.agent;
                    alert.kind = UsageAlert::Kind::dailyCostAgent;
                    alert.dedupeKey = *key;
                    alert.title =
                        UsageLanguage::text("%@ 今日金额已到 %@", {displayName(section.agent),
                                                                   UsageCostFormat::usd(limit->second)});
                    alert.body = UsageCostSum{cost, partial, section.pricesAsOf}.line();
                    alert.createdAt = now;
                    alert.costUSD = cost;
                    alert.thresholdUSD = limit->second;
                    alert.pricesAsOf = section.pricesAsOf;
                    alert.isLowerBound = partial;
                    alerts.push_back(std::move(alert));
                }
            }
            // Counts each accepted cost whether or not its agent has a limit or has alerted: 6 and
            // 5 dollars reach a total limit of 10 though neither does alone.
            sum += cost;
            anyPartial = anyPartial || partial;
            counted = true;
        }
        if (counted && settings.dailyCostTotalUSD && sum >= *settings.dailyCostTotalUSD) {
            auto key = costKey("total", day, *settings.dailyCostTotalUSD);
            if (key && !contains(state.costKeys, *key)) {
                state.costKeys.push_back(*key);
                UsageAlert alert;
                alert.kind = UsageAlert::Kind::dailyCostTotal;
                alert.dedupeKey = *key;
                alert.title = UsageLanguage::text("今日用量金额已到 %@",
                                                  {UsageCostFormat::usd(*settings.dailyCostTotalUSD)});
                alert.body = UsageCostSum{sum, anyPartial, earliest}.line();
                alert.createdAt = now;
                alert.costUSD = sum;
                alert.thresholdUSD = settings.dailyCostTotalUSD;
                alert.pricesAsOf = earliest;
                alert.isLowerBound = anyPartial;
                alerts.push_back(std::move(alert));
            }
        }
    }
    return alerts;
}

} // namespace zentrova::kit
