#include "app/Dashboard/MenuBarDashboardData.hpp"

#include "domain/ConversationStatusFacts.hpp"
#include "domain/StatusDerivation.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <map>

namespace zentrova::app {

namespace {

using std::chrono::duration_cast;
using std::chrono::milliseconds;

std::int64_t dashboardTokenCount(const kit::UsageTotalsV2& totals) {
    if (const auto fresh = totals.freshTokens())
        return *fresh;
    return totals.totalTokens.value_or(0);
}

std::int64_t dashboardSeriesCount(const kit::UsageSeriesPoint& point) {
    return point.freshTokens ? *point.freshTokens : point.totalTokens.value_or(0);
}

/// `value` with `decimals` digits after a point, whatever the process locale says.
std::string dashboardFixed(double value, int decimals) {
    char buffer[64];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    return std::string(buffer, result.ptr);
}

/// The last path component, a trailing "/" ignored.
std::string_view dashboardLastComponent(std::string_view word) {
    while (word.size() > 1 && word.back() == '/')
        word.remove_suffix(1);
    if (const auto slash = word.rfind('/'); slash != std::string_view::npos && word.size() > 1)
        return word.substr(slash + 1);
    return word;
}

} // namespace

std::string_view MenuBarPermissionKinds::rawValue(MenuBarPermissionKind kind) {
    return kind == MenuBarPermissionKind::accessibility ? "accessibility" : "diskAccess";
}

std::optional<MenuBarPermissionKind> MenuBarPermissionKinds::fromRawValue(std::string_view raw) {
    if (raw == "accessibility")
        return MenuBarPermissionKind::accessibility;
    if (raw == "diskAccess")
        return MenuBarPermissionKind::diskAccess;
    return std::nullopt;
}

int MenuBarDashboardData::runningCount() const {
    return static_cast<int>(std::count_if(agents.begin(), agents.end(), [](const MenuBarAgentRow& row) {
        return row.state == MenuBarAgentState::running;
    }));
}

std::optional<MenuBarUsage> MenuBarAggregator::usage(const std::vector<kit::UsageAgentSection>& sections,
                                                     kit::UsageDate now,
                                                     const domain::AppCalendar& calendar) {
    std::vector<const kit::UsageAgentSection*> pointers;
    pointers.reserve(sections.size());
    for (const auto& section : sections)
        pointers.push_back(&section);
    return usage(pointers, now, calendar);
}

std::optional<MenuBarUsage>
MenuBarAggregator::usage(const std::vector<const kit::UsageAgentSection*>& sections, kit::UsageDate now,
                         const domain::AppCalendar& calendar) {
    if (sections.empty())
        return std::nullopt;
    struct TodayPair {
        const kit::UsageAgentSection* section;
        kit::UsageTotalsV2 totals;
        std::int64_t tokens;
    };
    std::vector<TodayPair> today;
    for (const auto* section : sections)
        if (auto totals = section->currentToday(now, calendar.timeZoneID)) {
            const auto tokens = dashboardTokenCount(*totals);
            today.push_back({section, std::move(*totals), tokens});
        }

    MenuBarUsage out;
    for (const auto& pair : today)
        out.totalTokens += pair.tokens;
    // Today's bounds once (a time-zone computation per session would dominate the build).
    const auto dayStart = calendar.startOfDay(now);
    const auto dayEnd = dayStart ? calendar.addingDays(1, *dayStart) : std::nullopt;
    auto isToday = [&](kit::UsageDate date) {
        if (dayStart && dayEnd)
            return date >= *dayStart && date < *dayEnd;
        return calendar.isSameDay(date, now);
    };
    for (const auto* section : sections)
        for (const auto& session : section->sessions)
            if (session.lastActivityAt && isToday(*session.lastActivityAt))
                ++out.sessionCount;

    std::size_t billable = 0;
    std::size_t costs = 0;
    bool anyPartial = false;
    for (const auto& pair : today) {
        if (pair.tokens <= 0)
            continue;
        ++billable;
        if (pair.totals.costUSD) {
            ++costs;
            out.costUSD = out.costUSD.value_or(0) + *pair.totals.costUSD;
        }
        if (pair.totals.costPartial.value_or(false))
            anyPartial = true;
    }
    out.costIsPartial = (costs > 0 && costs < billable) || anyPartial;
    for (const auto& pair : today)
        if (pair.totals.costUSD && pair.section->pricesAsOf)
            if (!out.priceAsOf || *pair.section->pricesAsOf < *out.priceAsOf)
                out.priceAsOf = pair.section->pricesAsOf;

    std::map<std::string, std::int64_t> daily;
    for (const auto* section : sections)
        for (const auto& point : section->series)
            daily[point.start] += dashboardSeriesCount(point);
    std::vector<std::optional<std::int64_t>> bars;
    auto first = daily.begin();
    if (daily.size() > 12)
        std::advance(first, daily.size() - 12);
    for (auto it = first; it != daily.end(); ++it)
        bars.emplace_back(it->second);
    if (!bars.empty())
        bars.back() = std::max(*bars.back(), out.totalTokens);
    else if (!today.empty())
        bars.emplace_back(out.totalTokens);
    bars.insert(bars.begin(), 12 - bars.size(), std::nullopt);
    out.bars = std::move(bars);
    return out;
}

MenuBarAgentState MenuBarAggregator::agentState(const kit::UsageAgentSection* section, bool live,
                                                kit::UsageDate now) {
    std::optional<kit::UsageDate> latest;
    if (section) {
        auto note = [&latest](const std::optional<kit::UsageDate>& date) {
            if (date && (!latest || *date > *latest))
                latest = date;
        };
        for (const auto& session : section->sessions)
            note(session.lastActivityAt);
        if (section->activity)
            note(section->activity->lastActivityAt);
    }
    domain::ConversationStatusFacts facts;
    facts.channelLive = true;
    facts.machine = domain::ConversationMachineState::reachable;
    facts.mainTurnRunning = live;
    facts.lastTurnOutcome = latest && now - *latest <= std::chrono::seconds(900)
                                ? domain::ConversationTurnOutcome::completed
                                : domain::ConversationTurnOutcome::none;
    const auto status = domain::StatusDerivation::derive(facts).status;
    if (!status)
        return MenuBarAgentState::idle;
    switch (*status) {
    case domain::ConversationStatus::running: {
        if (latest) {
            const auto latestMs = duration_cast<milliseconds>(latest->time_since_epoch()).count();
            const auto nowMs = duration_cast<milliseconds>(now.time_since_epoch()).count();
            if (latestMs >= 1 && nowMs - latestMs > 1'799'999)
                return MenuBarAgentState::possiblyStuck;
        }
        return MenuBarAgentState::running;
    }
    case domain::ConversationStatus::needsYou:
        return MenuBarAgentState::waiting;
    case domain::ConversationStatus::done:
        return MenuBarAgentState::done;
    case domain::ConversationStatus::failed:
        return MenuBarAgentState::failed;
    case domain::ConversationStatus::offline:
        return MenuBarAgentState::offline;
    case domain::ConversationStatus::idle:
    case domain::ConversationStatus::possiblyStuck:
        return MenuBarAgentState::idle;
    }
    return MenuBarAgentState::idle;
}

const std::vector<std::string>& MenuBarAggregator::sessionAgentIDs() {
    static const std::vector<std::string> ids{"claude", "codex", "dsh", "opencode", "hermes", "openclaw"};
    return ids;
}

std::optional<std::string> MenuBarAggregator::agentID(const std::vector<std::string>& commands) {
    const auto& known = sessionAgentIDs();
    for (const auto& line : commands) {
        std::string_view rest(line);
        for (int words = 0; words < 3;) {
            const auto start = rest.find_first_not_of(' ');
            if (start == std::string_view::npos)
                break;
            rest.remove_prefix(start);
            const auto end = rest.find(' ');
            const auto word = rest.substr(0, end);
            rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
            ++words;
            const auto name = dashboardLastComponent(word);
            if (const auto found = std::find(known.begin(), known.end(), name); found != known.end())
                return *found;
        }
    }
    return std::nullopt;
}

std::string MenuBarFormat::tokens(std::int64_t count) {
    const auto value = static_cast<double>(count);
    if (count >= 1'000'000'000)
        return dashboardFixed(value / 1e9, 2) + "B";
    if (count >= 1'000'000)
        return dashboardFixed(value / 1e6, 2) + "M";
    if (count >= 10'000)
        return dashboardFixed(value / 1e3, 1) + "K";
    return std::to_string(count);
}

std::string MenuBarFormat::dollars(double amount) {
    return "$" + dashboardFixed(amount, amount < 10 ? 2 : 1);
}

} // namespace zentrova::app
