/*
 * Turns a usage snapshot, or its absence, into the complete panel value. The make function settles
 * the list of agent ids, builds one row per id with agentRow and derives most other parts from
 * those rows; the quota section, the coverage note and the collection time come straight from the
 * snapshot. Summaries, models, sessions and spend get just the rows that have data, while health
 * and the empty state get all of them. Order matters: the price note reads the finished summaries,
 * and the project list reads the finished session list. Nothing is kept between calls.
 */
#include "kit/Usage/UsagePanelDataBuilder.hpp"

#include "kit/Usage/UsageAgentDisplay.hpp"
#include "kit/Usage/UsageLanguage.hpp"
#include "kit/Usage/UsageTimeFormat.hpp"

#include <algorithm>
#include <limits>
#include <map>

namespace zentrova::kit {

namespace {

// A signed addition can overflow only when both operands have the same sign, so the sign of b
// alone tells which limit to return: the maximum plus 1 stays the maximum, the minimum plus -1
// stays the minimum.
std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
    std::int64_t out = 0;
    if (__builtin_add_overflow(a, b, &out))
        return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    return out;
}

/// The local day [start, next start) of `now`, for same-day tests of many dates at once.
struct DayRange {
    // Either bound is absent when the calendar cannot supply it, and contains is then false for
    // every date.
    std::optional<UsageDate> start;
    std::optional<UsageDate> end;

    DayRange(UsageDate now, const domain::AppCalendar& calendar)
        : start(calendar.startOfDay(now)) {
        // The end comes from the calendar and not from adding a fixed 24 hours, since a day with a
        // clock change can be shorter or longer.
        if (start)
            if (auto next = calendar.addingDays(1, *start))
                end = calendar.startOfDay(*next);
    }
    bool contains(UsageDate date) const { return start && end && date >= *start && date < *end; }
};

// Keeps the caller's order. An absent installed list lets every agent through, whereas a present
// but empty one lets none through.
std::vector<std::string> visibleAgents(const std::vector<std::string>& agents,
                                       const std::optional<std::set<std::string>>& installed) {
    std::vector<std::string> out;
    for (const auto& a : agents)
        if (!installed || installed->contains(a))
            out.push_back(a);
    return out;
}

// The order of the tests decides the message. One row with data suppresses it altogether. The
// check for no rows must come before all_of, which is true for an empty list and would report
// everything as disabled. After that the first row in error supplies the code, and any other mix
// counts as no source.
std::optional<UsageEmptyState> emptyState(const std::vector<UsageAgentUsageRow>& rows) {
    if (std::any_of(rows.begin(), rows.end(), [](const auto& r) { return r.hasData(); }))
        return std::nullopt;
    if (rows.empty())
        return UsageEmptyState::noSource();
    if (std::all_of(rows.begin(), rows.end(),
                    [](const auto& r) { return r.status == UsageAgentRowStatus::disabled; }))
        return UsageEmptyState::allDisabled();
    for (const auto& r : rows)
        if (r.status == UsageAgentRowStatus::error)
            return UsageEmptyState{
                UsageEmptyState::Kind::error, UsageLanguage::text("读取失败"),
                UsageLanguage::text("错误码 %@，稍后自动重试", {r.errorCode.value_or("error")}),
                UsageLanguage::text("立即刷新")};
    return UsageEmptyState::noSource();
}

// The first section with limited retention and a known start supplies the note. A limit without a
// start is passed over, as the text needs the date.
std::optional<std::string> coverageNote(const UsageSnapshotV2& snapshot) {
    for (const auto& s : snapshot.agents) {
        if (!s.source || !s.source->coverage)
            continue;
        const auto& coverage = *s.source->coverage;
        if (coverage.retentionLimited.value_or(false) && coverage.from)
            return UsageLanguage::text("本机日志只保留到 %@，更早的数据不计入", {*coverage.from});
    }
    return std::nullopt;
}

// Tied to today's cost: if only the week has one, there is no note. The price day falls back from
// today's to the week's, then to a fixed word.
std::optional<std::string> priceFootnote(const UsagePeriodSummary& today, const UsagePeriodSummary& week) {
    if (!today.costUSD)
        return std::nullopt;
    const auto day = today.priceAsOf  ? *today.priceAsOf
                     : week.priceAsOf ? *week.priceAsOf
                                      : UsageLanguage::text("官方");
    auto text = UsageLanguage::text("按 %@ 价格折算 · 不是账单", {day});
    if (today.costIsPartial)
        return UsageLanguage::text("%@ · 部分模型无价", {text});
    return text;
}

} // namespace

// Gives nothing when neither figure is known, which summary treats as a gap in its sum and not as
// 0.
std::optional<std::int64_t> UsagePanelDataBuilder::countedTokens(const UsageTotalsV2& totals) {
    if (auto fresh = totals.freshTokens())
        return fresh;
    return totals.totalTokens;
}

bool UsagePanelDataBuilder::isOlderThanLimit(UsageDate date, UsageDate now) {
    return now - date > UsageSnapshotV2::staleAfter;
}

// The today argument is what agentRow accepted as current. If the section has a today but the
// argument is absent, the stored figures did not pass as today's, and the note says so. A partial
// section gets a note only when it carries an error code.
std::optional<std::string> UsagePanelDataBuilder::note(const UsageAgentSection* section,
                                                       const std::optional<UsageTotalsV2>& today,
                                                       const std::string&) {
    if (!section)
        return std::nullopt;
    if (section->status == UsageAgentStatus::partial)
        return section->errorCode ? std::optional(UsageLanguage::text("已保留上次数据")) : std::nullopt;
    if (section->status == UsageAgentStatus::ok && section->today && !today)
        return UsageLanguage::text("今天还没有新数据");
    return std::nullopt;
}

// Fills the row in two stages: first the status and its text from the section's own status, then
// the numbers, which are set only if the row has data. The section, status and today must be in
// place before note and hasData are asked.
UsageAgentUsageRow UsagePanelDataBuilder::agentRow(const std::string& id, const UsageAgentSection* section,
                                                   UsageDate now, const domain::AppCalendar& calendar) {
    UsageAgentUsageRow row;
    row.agent = id;
    row.name = UsageAgentDisplay::name(id);
    if (!section) {
        row.status = UsageAgentRowStatus::noSource;
        row.statusText = UsageLanguage::text("等待首次上报");
        return row;
    }
    // The row takes the section's content, so the later steps read row.section and do not need the
    // caller's pointer.
    row.section = *section;
    row.errorCode = section->errorCode;
    row.today = section->currentToday(now, calendar.timeZoneID);
    row.week = section->week;
    switch (section->status) {
    case UsageAgentStatus::ok:
        // A section that is ok but has no current figures is shown as noSource, with its own text
        // to set it apart from an agent whose data was not found.
        row.status = row.today ? UsageAgentRowStatus::ok : UsageAgentRowStatus::noSource;
        row.statusText = UsageLanguage::text(row.today ? "正常" : "等待今日数据");
        break;
    case UsageAgentStatus::partial:
        row.status = UsageAgentRowStatus::partial;
        row.statusText = UsageLanguage::text("读取不完整，已保留上次数据");
        break;
    case UsageAgentStatus::noSource:
        row.status = UsageAgentRowStatus::noSource;
        row.statusText = UsageLanguage::text("未检测到 %@ 数据", {row.name});
        break;
    case UsageAgentStatus::disabled:
        row.status = UsageAgentRowStatus::disabled;
        row.statusText = UsageLanguage::text("已关闭上报");
        break;
    case UsageAgentStatus::unsupported:
        row.status = UsageAgentRowStatus::unsupported;
        row.statusText = UsageLanguage::text("本版本暂不支持读取");
        break;
    case UsageAgentStatus::error:
        row.status = UsageAgentRowStatus::error;
        row.statusText = section->errorCode ? UsageLanguage::text("读取失败 · %@", {*section->errorCode})
                                            : UsageLanguage::text("读取失败");
        break;
    }
    row.note = note(section, row.today, id);
    // The lines below dereference row.today, so hasData must imply that it is set. Week figures
    // are filled only in here too: a row with a week but no data gets no week numbers.
    if (row.hasData()) {
        row.todayTokens = countedTokens(*row.today);
        row.todayCost = row.today->costUSD;
        row.todayCostPartial = row.today->costPartial.value_or(false);
        row.requestsToday = row.today->requestCount;
        if (row.week) {
            row.weekTokens = countedTokens(*row.week);
            row.weekCost = row.week->costUSD;
        }
    }
    return row;
}

// Adds up one period over the agents. Items without totals are dropped first and do not make the
// result partial. If none remain, the summary is returned empty, before sessions are counted. The
// week call passes no sections, so its session count is 0 when there are totals.
UsagePeriodSummary UsagePanelDataBuilder::summary(const std::vector<SummaryItem>& items,
                                                  const std::vector<const UsageAgentSection*>& sessions,
                                                  UsageDate now, const domain::AppCalendar& calendar) {
    UsagePeriodSummary out;
    std::vector<const SummaryItem*> kept;
    for (const auto& item : items)
        if (item.totals)
            kept.push_back(&item);
    if (kept.empty())
        return out;

    std::int64_t tokens = 0;
    bool skipped = false;
    std::optional<double> cost;
    std::size_t priced = 0;
    bool anyPartial = false;
    // Starts at 0 and is reset for good by the first item without a request count, because the
    // test in the loop then fails for all later items. Counts of 10, none and 5 give no sum, not
    // 15.
    std::optional<std::int64_t> requests = 0;
    for (const auto* item : kept) {
        const auto& t = *item->totals;
        if (auto counted = countedTokens(t))
            tokens = saturatingAdd(tokens, *counted);
        else
            skipped = true;
        if (t.costUSD) {
            cost = cost.value_or(0) + *t.costUSD;
            ++priced;
            // The smallest price day among the priced items is kept. The days are compared as
            // text, so this is the earliest one only while they are written in a sortable form
            // such as year-month-day.
            if (item->priceAsOf && (!out.priceAsOf || *item->priceAsOf < *out.priceAsOf))
                out.priceAsOf = item->priceAsOf;
        }
        anyPartial = anyPartial || t.costPartial.value_or(false);
        if (requests && t.requestCount)
            requests = saturatingAdd(*requests, *t.requestCount);
        else
            requests.reset();
    }
    // If items were skipped and the sum is 0, nothing useful is known and tokens stays absent.
    // With 500 counted and one item skipped, the sum is 500 with its flag set; a 0 with nothing
    // skipped is kept as a real 0.
    if (!(skipped && tokens == 0))
        out.tokens = UsageNumberSum{tokens, skipped};
    if (cost) {
        out.costUSD = cost;
        // Two priced items out of three kept make the cost partial, and so does any item that is
        // itself flagged partial.
        out.costIsPartial = priced < kept.size() || anyPartial;
    }
    out.requestCount = requests;
    // Sessions are counted by their last activity within the local day of now; a session without a
    // time is left out.
    const DayRange day(now, calendar);
    std::int64_t count = 0;
    for (const auto* section : sessions)
        if (section)
            for (const auto& s : section->sessions)
                if (s.lastActivityAt && day.contains(*s.lastActivityAt))
                    ++count;
    out.sessionCount = count;
    return out;
}

// Makes one bar per day of the range, oldest first and today last. Days without any figure get a
// bar as well, with tokens absent instead of 0. For a range of 7 days, k runs from 6 down to 0.
std::vector<UsageDayBar> UsagePanelDataBuilder::bars(const std::vector<UsageAgentUsageRow>& rows,
                                                     UsageRange range, UsageDate now,
                                                     const domain::AppCalendar& calendar) {
    // The two vectors run in parallel: index i means the same row in both, so they must be filled
    // together. Each series is fetched once here and not again for every bar.
    std::vector<const UsageAgentUsageRow*> reporting;
    std::vector<std::vector<UsageSeriesPoint>> series;
    for (const auto& r : rows)
        if (r.hasData()) {
            reporting.push_back(&r);
            series.push_back(r.section ? r.section->daySeries() : std::vector<UsageSeriesPoint>{});
        }
    const DayRange today(now, calendar);
    std::vector<UsageDayBar> out;
    for (int k = days(range) - 1; k >= 0; --k) {
        const auto date = calendar.addingDays(-k, now).value_or(now);
        UsageDayBar bar;
        bar.day = UsageAgentSection::localDay(date, calendar.timeZoneID);
        bar.label = UsageTimeFormat::shortDate(date, calendar.timeZoneID);
        bar.isToday = k == 0;
        std::size_t counted = 0;
        std::int64_t sum = 0;
        for (std::size_t i = 0; i < reporting.size(); ++i) {
            const auto& row = *reporting[i];
            if (!row.section)
                continue;
            std::optional<std::int64_t> value;
            auto point = std::find_if(series[i].begin(), series[i].end(),
                                      [&](const auto& p) { return p.start == bar.day; });
            // A point found for the day decides, even if it holds no count. The row's own figure
            // for today steps in only when the series has no point for today.
            if (point != series[i].end())
                value = point->headlineTokens();
            else if (today.contains(date))
                value = row.todayTokens;
            if (!value)
                continue;
            // A known 0 counts as an answer from the agent although it adds no segment.
            ++counted;
            if (*value > 0) {
                bar.segments.push_back(UsageDaySegment{row.agent, *value, false});
                sum = saturatingAdd(sum, *value);
            }
        }
        // If three agents report and two of them give 100 and 0 for the day, the bar shows 100 as
        // a lower bound.
        if (counted > 0) {
            bar.tokens = sum;
            bar.isLowerBound = counted < reporting.size();
        }
        out.push_back(std::move(bar));
    }
    return out;
}

UsagePanelData UsagePanelDataBuilder::make(const std::optional<UsageSnapshotV2>& snapshot,
                                           const std::vector<std::string>& agents,
                                           const std::optional<std::set<std::string>>& installed,
                                           UsageDate now, const domain::AppCalendar& calendar,
                                           UsageRange range, const std::optional<std::string>& selectedAgent,
                                           const std::optional<std::string>& machineName,
                                           UsageMenuBarTextMode, UsageSpendPeriod spendPeriod) {
    UsagePanelData data;
    data.now = now;
    data.machineName = machineName;
    data.range = range;
    data.spendPeriod = spendPeriod;
    const auto visible = visibleAgents(agents, installed);

    // Without a snapshot each visible agent gets a waiting row, made from a null section, in the
    // caller's order. The bars are still built so that the days appear, and the detail lists stay
    // empty.
    if (!snapshot) {
        for (const auto& id : visible)
            data.agents.push_back(agentRow(id, nullptr, now, calendar));
        data.updatedText = UsageLanguage::text("等待首次上报");
        data.quota = UsageQuotaSection::empty();
        data.bars = bars({}, range, now, calendar);
        data.empty = data.agents.empty() ? UsageEmptyState::noSource() : UsageEmptyState::noReports();
        return data;
    }

    // The pointers refer to elements of snapshot->agents, which must stay unchanged while the map
    // is used. If an agent has several sections the last one wins, while sectionOrder lists the
    // agent once, at its first position.
    std::map<std::string, const UsageAgentSection*> byAgent;
    std::vector<std::string> sectionOrder;
    for (const auto& s : snapshot->agents) {
        if (!byAgent.contains(s.agent))
            sectionOrder.push_back(s.agent);
        byAgent[s.agent] = &s;
    }
    // Merges visible agents, agents in the snapshot and installed agents; taken stops a later
    // source from repeating an id. Visible a, snapshot b and a, installed a and d give a, b, d
    // before sorting. An agent with a section therefore gets a row even if it is not installed.
    std::vector<std::string> ids = visible;
    std::set<std::string> taken(ids.begin(), ids.end());
    for (const auto& a : sectionOrder)
        if (taken.insert(a).second)
            ids.push_back(a);
    if (installed)
        for (const auto& a : *installed)
            if (taken.insert(a).second)
                ids.push_back(a);
    ids = UsageAgentDisplay::sorted(std::move(ids));

    for (const auto& id : ids) {
        auto found = byAgent.find(id);
        data.agents.push_back(agentRow(id, found == byAgent.end() ? nullptr : found->second, now, calendar));
    }
    // This vector must not grow after the loop, because the section pointers collected below refer
    // to its elements.
    std::vector<UsageAgentUsageRow> reporting;
    for (const auto& row : data.agents)
        if (row.hasData())
            reporting.push_back(row);

    std::vector<SummaryItem> todayItems;
    std::vector<SummaryItem> weekItems;
    std::vector<const UsageAgentSection*> sessionSections;
    for (const auto& row : reporting) {
        const auto priceAsOf = row.section ? row.section->pricesAsOf : std::nullopt;
        todayItems.push_back({row.today, priceAsOf});
        weekItems.push_back({row.week, priceAsOf});
        sessionSections.push_back(row.section ? &*row.section : nullptr);
    }
    data.today = summary(todayItems, sessionSections, now, calendar);
    data.week = summary(weekItems, {}, now, calendar);
    data.quota = UsageQuotaSection::make(snapshot->agents, ids, installed, now);
    data.bars = bars(data.agents, range, now, calendar);
    data.models = models(reporting, now);
    data.sessions = sessionRows(reporting, now);
    // Takes the session list after it was cut to maxSessions, so projects cover those sessions
    // only and not the whole snapshot.
    data.projects = projectRows(data.sessions);
    data.health = health(data.agents, now);
    data.spend = spendRows(reporting, spendPeriod, now, calendar);

    // An unknown agent, or one without a section or current figures, leaves the breakdown absent;
    // the selection itself is stored all the same.
    if (selectedAgent && !data.agents.empty()) {
        auto row = std::find_if(data.agents.begin(), data.agents.end(),
                                [&](const auto& r) { return r.agent == *selectedAgent; });
        if (row != data.agents.end() && row->section) {
            if (auto t = row->section->currentToday(now, calendar.timeZoneID))
                data.selected = UsageTokenBreakdown{
                    row->agent,         row->name,           t->inputTokens,     t->outputTokens,
                    t->cacheReadTokens, t->cacheWriteTokens, t->reasoningTokens, t->requestCount,
                    t->totalTokens,     t->freshTokens()};
        }
    }
    data.selectedAgent = selectedAgent;
    data.empty = emptyState(data.agents);
    data.priceFootnote = priceFootnote(data.today, data.week);
    data.coverageNote = coverageNote(*snapshot);
    data.collectedAt = snapshot->collectedAt;
    data.updatedText = UsageTimeFormat::updatedAgo(snapshot->collectedAt, now);
    data.isStale = isOlderThanLimit(snapshot->collectedAt, now);
    return data;
}

} // namespace zentrova::kit
