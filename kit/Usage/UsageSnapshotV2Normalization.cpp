// The normalisation of a V2 usage snapshot: what every consumer may rely on, whoever wrote it.

#include "kit/Usage/UsageAgentID.hpp"
#include "kit/Usage/UsageSnapshotV2.hpp"
#include "kit/Usage/UsageText.hpp"
#include "platform/text/ZoneCalendar.hpp"

#include <algorithm>
#include <cmath>
#include <set>

namespace zentrova::kit {

namespace {

// A negative count becomes absent, not 0, so it reads as unknown; a real 0 stays.
void dropNegative(std::optional<std::int64_t>& count) {
    if (count && *count < 0)
        count.reset();
}

// NaN compares false with everything, so the sign test alone would let it through; isfinite stops
// it and both infinities.
void dropBadMoney(std::optional<double>& amount) {
    if (amount && (!std::isfinite(*amount) || *amount < 0))
        amount.reset();
}

// Both bounds are included; an absent value or NaN is never within.
bool within(const std::optional<double>& value, double low, double high) {
    return value && std::isfinite(*value) && *value >= low && *value <= high;
}

/// "yyyy-MM-dd" by shape only: four, two and two ASCII digits; the ranges are not checked.
bool isDay(std::string_view text) {
    // The length test comes first so that indexes 4 and 7 exist. "2025-1-05" fails here with 9
    // characters, while "2025-13-99" passes the whole check.
    if (text.size() != 10 || text[4] != '-' || text[7] != '-')
        return false;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (i != 4 && i != 7 && (text[i] < '0' || text[i] > '9'))
            return false;
    return true;
}

UsageTotalsV2 sanitized(UsageTotalsV2 t) {
    for (auto* count : {&t.inputTokens, &t.outputTokens, &t.cacheReadTokens, &t.cacheWriteTokens,
                        &t.reasoningTokens, &t.totalTokens, &t.requestCount})
        dropNegative(*count);
    dropBadMoney(t.costUSD);
    // The partial flag describes the cost, so it goes whenever no cost is left, whether dropped
    // just above or absent from the start.
    if (!t.costUSD)
        t.costPartial.reset();
    return t;
}

std::vector<UsageSeriesPoint> normalizedSeries(const std::vector<UsageSeriesPoint>& series) {
    std::vector<UsageSeriesPoint> days;
    std::set<std::string> seen;
    for (auto point : series) {
        // The bucket is tested first, so a point of another bucket is not recorded in seen and
        // cannot displace a day with the same start. Of several days with one start, the first in
        // input order wins.
        if (point.bucket != "day" || !seen.insert(point.start).second)
            continue;
        dropNegative(point.totalTokens);
        dropNegative(point.freshTokens);
        dropNegative(point.requestCount);
        days.push_back(std::move(point));
    }
    // Sorting must precede the cut below, which removes from the front. The order is that of the
    // text, which puts 2025-01-31 before 2025-02-01.
    std::stable_sort(days.begin(), days.end(),
                     [](const auto& a, const auto& b) { return a.start < b.start; });
    // Keeps the latest days: with three more than the limit, the first three are erased.
    if (days.size() > UsageSnapshotV2::maxSeriesDays)
        days.erase(days.begin(), days.end() - static_cast<std::ptrdiff_t>(UsageSnapshotV2::maxSeriesDays));
    return days;
}

std::vector<UsageModelUsage> normalizedModels(const std::vector<UsageModelUsage>& models) {
    std::vector<UsageModelUsage> out;
    for (auto model : models) {
        // The limit counts models already kept, so one skipped for its name takes no place. Input
        // order decides which survive.
        if (out.size() == UsageSnapshotV2::maxModelsPerAgent)
            break;
        auto name = UsageText::modelName(model.model);
        if (!name)
            continue;
        model.model = std::move(*name);
        // An unusable provider costs just this field, whereas an unusable model name above drops
        // the whole entry.
        if (model.provider)
            model.provider = UsageText::modelName(*model.provider);
        for (auto* count : {&model.totalTokens, &model.requestCount, &model.inputTokens, &model.outputTokens,
                            &model.cacheReadTokens, &model.cacheWriteTokens})
            dropNegative(*count);
        dropBadMoney(model.costUSD);
        out.push_back(std::move(model));
    }
    return out;
}

std::vector<UsageSessionV2> normalizedSessions(const std::vector<UsageSessionV2>& sessions) {
    std::vector<UsageSessionV2> out;
    for (auto session : sessions) {
        // Nothing is sorted here: the earliest entries of the input are the ones kept, so the
        // writer's order matters.
        if (out.size() == UsageSnapshotV2::maxSessionsPerAgent)
            break;
        session.projectName = UsageText::projectName(session.projectName);
        dropNegative(session.totalTokens);
        dropNegative(session.requestCount);
        out.push_back(std::move(session));
    }
    return out;
}

/// A window stays when it was observed and its used share is a plausible percentage, or unknown on
/// purpose (a placeholder, or usage marked as not known).
std::vector<UsageQuotaWindow> normalizedWindows(const std::vector<UsageQuotaWindow>& windows) {
    std::vector<UsageQuotaWindow> out;
    for (auto window : windows) {
        if (!window.observedAt)
            continue;
        // A used share that is present must itself be valid: 100 stays, 100.5 is dropped even for
        // a placeholder. Without one, a flag has to say so explicitly, since an absent
        // isPlaceholder equals neither true nor false, and likewise usageKnown.
        const bool keep = window.usedPercent ? within(window.usedPercent, 0, 100)
                                             : (window.isPlaceholder == true || window.usageKnown == false);
        if (!keep)
            continue;
        // From here on a bad value clears its own field and the window stays, because the used
        // share can be shown without it.
        if (window.windowMinutes && *window.windowMinutes <= 0)
            window.windowMinutes.reset();
        if (window.expectedUsedPercent && !within(window.expectedUsedPercent, 0, 100))
            window.expectedUsedPercent.reset();
        // A difference may point either way, so the range is -100 to 100.
        if (window.deltaPercent && !within(window.deltaPercent, -100, 100))
            window.deltaPercent.reset();
        // Zero is dropped too: a remaining time has to be above 0.
        if (window.etaSeconds && !(std::isfinite(*window.etaSeconds) && *window.etaSeconds > 0))
            window.etaSeconds.reset();
        out.push_back(std::move(window));
    }
    return out;
}

// Works on its own copy of the section; fields not touched here, such as status and observedAt,
// pass through as they came.
UsageAgentSection normalizedSection(UsageAgentSection s) {
    s.errorCode = UsageText::errorCode(s.errorCode);
    if (s.pricesAsOf && !isDay(*s.pricesAsOf))
        s.pricesAsOf.reset();
    if (s.priceSource)
        s.priceSource = UsageText::modelName(*s.priceSource);
    if (s.today)
        s.today = sanitized(*s.today);
    if (s.week)
        s.week = sanitized(*s.week);
    s.series = normalizedSeries(s.series);
    s.models = normalizedModels(s.models);
    s.sessions = normalizedSessions(s.sessions);
    if (s.activity) {
        dropNegative(s.activity->totalTokens);
        dropNegative(s.activity->requestCount);
        dropNegative(s.activity->remainingMinutes);
        // Set whatever the writer claimed, so consumers always see activity as an estimate.
        s.activity->isLocalEstimate = true;
    }
    s.windows = normalizedWindows(s.windows);
    if (s.credits)
        dropBadMoney(s.credits->balance);
    if (s.extraUsage) {
        dropBadMoney(s.extraUsage->usedUSD);
        dropBadMoney(s.extraUsage->limitUSD);
    }
    return s;
}

/// Only what the budget alerts read: status, quota windows, today's totals and the price day.
UsageAgentSection alertSection(const UsageAgentSection& from) {
    // Starts from an empty section, so a field added later stays out of the alert form until it is
    // copied here.
    UsageAgentSection s;
    s.agent = from.agent;
    s.status = from.status;
    if (from.pricesAsOf && isDay(*from.pricesAsOf))
        s.pricesAsOf = from.pricesAsOf;
    if (from.today)
        s.today = sanitized(*from.today);
    s.windows = normalizedWindows(from.windows);
    return s;
}

// Shared walk over the snapshot for both public forms; the section argument decides how much of
// each agent is kept.
template <typename Section>
UsageSnapshotV2 normalizedWith(const UsageSnapshotV2& from, Section section) {
    UsageSnapshotV2 out;
    out.schemaVersion = from.schemaVersion;
    out.machineId = from.machineId;
    out.collectedAt = from.collectedAt;
    // An unknown zone name leaves the field absent, so consumers need not handle a failed lookup.
    if (from.timeZone && platform::text::ZoneCalendar::isKnownTimeZone(*from.timeZone))
        out.timeZone = from.timeZone;
    out.collector = from.collector;
    std::set<std::string, std::less<>> kept;
    for (const auto& each : from.agents) {
        // An invalid id is rejected before it is recorded. For a repeated id the first section
        // wins, and the remaining sections keep their order.
        if (!UsageAgentID::isValid(each.agent) || !kept.insert(each.agent).second)
            continue;
        out.agents.push_back(section(each));
    }
    return out;
}

} // namespace

// The full form, used by fitting before writing and by the codec after reading.
UsageSnapshotV2 UsageSnapshotV2::normalized() const {
    return normalizedWith(*this, [](const UsageAgentSection& s) { return normalizedSection(s); });
}

// Skips the work on series, models and sessions, which this form leaves empty.
UsageSnapshotV2 UsageSnapshotV2::normalizedForAlerts() const {
    return normalizedWith(*this, [](const UsageAgentSection& s) { return alertSection(s); });
}

} // namespace zentrova::kit
