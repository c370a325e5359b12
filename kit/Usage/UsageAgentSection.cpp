/*
 * Converts an agent's section between JSON and its struct and answers questions about its current
 * numbers. Today's totals pass through a day check before the fresh-token count is worked out, so
 * yesterday's totals are not counted as today's when both the day and the zone are known. Decoding
 * and encoding use the same keys, and a new field has to be added to both to survive a round trip.
 */
#include "kit/Usage/UsageAgentSection.hpp"

#include "kit/Usage/UsageJsonFields.hpp"
#include "platform/text/ZoneCalendar.hpp"

#include <algorithm>
#include <cstdio>

namespace zentrova::kit {

using namespace usagejson;

std::string UsageAgentSection::localDay(UsageDate date, std::string_view timeZoneID) {
    // Rounding down matters before 1970: half a millisecond before midnight must become -1, not 0,
    // which would already be the next day.
    const auto unixMs = std::chrono::floor<std::chrono::milliseconds>(date).time_since_epoch().count();
    const auto day = platform::text::ZoneCalendar::gregorianDay(unixMs, timeZoneID);
    // Three ints of up to 11 characters, two dashes and the terminator need 36 bytes, so the text
    // fits.
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", day.year, day.month, day.day);
    return text;
}

std::optional<UsageTotalsV2>
UsageAgentSection::currentToday(UsageDate now, const std::optional<std::string>& timeZoneID) const {
    if (!today)
        return std::nullopt;
    // The days are compared as text, so `start` must have the zero-padded form localDay writes:
    // "2024-3-5" would not equal "2024-03-05".
    if (today->start && timeZoneID && localDay(now, *timeZoneID) != *today->start)
        return std::nullopt;
    return today;
}

std::optional<std::int64_t>
UsageAgentSection::currentFreshToday(UsageDate now, const std::optional<std::string>& timeZoneID) const {
    const auto t = currentToday(now, timeZoneID);
    if (!t)
        return std::nullopt;
    // A negative part is treated like a missing one, and the count then has to come from the
    // total.
    if (t->inputTokens && t->outputTokens && t->cacheWriteTokens && *t->inputTokens >= 0 &&
        *t->outputTokens >= 0 && *t->cacheWriteTokens >= 0) {
        std::int64_t sum = 0;
        // The second addition runs only if the first did not overflow. An overflow in either falls
        // through to the total.
        const bool overflow = __builtin_add_overflow(*t->inputTokens, *t->outputTokens, &sum) ||
                              __builtin_add_overflow(sum, *t->cacheWriteTokens, &sum);
        if (!overflow) {
            if (sum > 0)
                return sum;
            // Three zero parts beside a nonzero total suggest that the split was not reported.
            // With total 1000 and cache reads 900 the code goes on and returns 100; without a
            // cache-read count, or with total 0, it returns 0.
            if (!(t->cacheReadTokens && t->totalTokens && *t->totalTokens != 0))
                return 0;
        }
    }
    if (t->totalTokens && t->cacheReadTokens) {
        // Keeps the difference from going negative: more cache reads than total tokens yields no
        // count rather than a wrong one.
        if (*t->cacheReadTokens < 0 || *t->cacheReadTokens > *t->totalTokens)
            return std::nullopt;
        return *t->totalTokens - *t->cacheReadTokens;
    }
    return std::nullopt;
}

// Filters into a new list, so `series` keeps its points and their order.
std::vector<UsageSeriesPoint> UsageAgentSection::daySeries() const {
    std::vector<UsageSeriesPoint> days;
    std::copy_if(series.begin(), series.end(), std::back_inserter(days),
                 [](const UsageSeriesPoint& p) { return p.bucket == "day"; });
    std::stable_sort(days.begin(), days.end(),
                     [](const auto& a, const auto& b) { return a.start < b.start; });
    return days;
}

// A section that carries just quota windows has no data in this sense.
bool UsageAgentSection::hasData() const {
    return (status == UsageAgentStatus::ok || status == UsageAgentStatus::partial) && today.has_value();
}

UsageAgentSection UsageAgentSection::decode(const Json& j) {
    json::requireObject(j, "agent section");
    auto agent = json::tolerantString(j, "agent");
    if (!agent)
        missing("agent", "section without agent");
    UsageAgentSection s;
    s.agent = std::move(*agent);
    // Both fallbacks are needed: the argument covers an unknown text, value_or a missing status.
    // `dailyQuality` below has just the first, so it stays empty when absent.
    s.status = tolerantEnum(j, "status", usageAgentStatusNames, UsageAgentStatus::error)
                   .value_or(UsageAgentStatus::error);
    s.errorCode = json::tolerantString(j, "errorCode");
    s.observedAt = tolerantDate(j, "observedAt");
    s.source = tolerantRecord<UsageSource>(j, "source");
    s.dailyQuality = tolerantEnum(j, "dailyQuality", usageDailyQualityNames, UsageDailyQuality::unknown);
    s.today = tolerantRecord<UsageTotalsV2>(j, "today");
    s.week = tolerantRecord<UsageTotalsV2>(j, "week");
    // A list element that cannot be read is dropped and the others are kept.
    s.series = lossyArray<UsageSeriesPoint>(j, "series");
    s.models = lossyArray<UsageModelUsage>(j, "models");
    s.sessions = lossyArray<UsageSessionV2>(j, "sessions");
    s.activity = tolerantRecord<UsageActivityV2>(j, "activity");
    s.windows = lossyArray<UsageQuotaWindow>(j, "windows");
    s.pricesAsOf = json::tolerantString(j, "pricesAsOf");
    s.priceSource = json::tolerantString(j, "priceSource");
    s.limitResetAt = tolerantDate(j, "limitResetAt");
    s.quotaReason = json::tolerantString(j, "quotaReason");
    s.credits = tolerantRecord<UsageCredits>(j, "credits");
    s.extraUsage = tolerantRecord<UsageExtraUsage>(j, "extraUsage");
    return s;
}

Json UsageAgentSection::encode() const {
    Json j = {{"agent", agent}, {"status", std::string(rawValue(status))}};
    put(j, "errorCode", errorCode);
    putDate(j, "observedAt", observedAt);
    putRecord(j, "source", source);
    putEnum(j, "dailyQuality", dailyQuality, usageDailyQualityNames);
    putRecord(j, "today", today);
    putRecord(j, "week", week);
    // The lists are written even when empty, unlike the optional fields around them.
    j["series"] = encodeList(series);
    j["models"] = encodeList(models);
    j["sessions"] = encodeList(sessions);
    putRecord(j, "activity", activity);
    j["windows"] = encodeList(windows);
    put(j, "pricesAsOf", pricesAsOf);
    put(j, "priceSource", priceSource);
    putDate(j, "limitResetAt", limitResetAt);
    put(j, "quotaReason", quotaReason);
    putRecord(j, "credits", credits);
    putRecord(j, "extraUsage", extraUsage);
    return j;
}

} // namespace zentrova::kit
