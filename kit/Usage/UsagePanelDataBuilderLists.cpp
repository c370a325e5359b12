// The detail lists of the usage window: models, sessions, projects, data health and spend, each from
// the agent rows the builder has made.

#include "kit/Usage/UsageAgentDisplay.hpp"
#include "kit/Usage/UsageLanguage.hpp"
#include "kit/Usage/UsagePanelDataBuilder.hpp"
#include "kit/Usage/UsageQuotaDerivation.hpp"
#include "kit/Usage/UsageTimeFormat.hpp"

#include <algorithm>
#include <limits>
#include <map>

namespace zentrova::kit {

namespace {

// Clamps at the limits of the type, so that a huge count cannot turn a sum negative and upset the
// sorting by tokens.
std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
    std::int64_t out = 0;
    if (__builtin_add_overflow(a, b, &out))
        return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    return out;
}

// Running total of one agent and model pair. Once an entry without a token count is met, lower is
// set and tokens is only a minimum.
struct ModelSum {
    std::int64_t tokens = 0;
    std::optional<double> cost;
    bool lower = false;
    std::string agent;
    std::string name;
};

// Running total of one project. The tokens are absent both before the first count and after a gap,
// so incomplete is needed to tell the two apart.
struct ProjectSum {
    std::int64_t count = 0;
    std::optional<std::int64_t> tokens;
    /// Set once a session without a count was added: the sum stays absent from then on.
    bool incomplete = false;
};

} // namespace

// Merges usage entries by agent and model, then sorts and cuts. The agent is part of the key, so
// two agents using the same model keep separate rows.
std::vector<UsageModelRow> UsagePanelDataBuilder::models(const std::vector<UsageAgentUsageRow>& rows,
                                                         UsageDate) {
    std::vector<ModelSum> sums;
    // Holds positions in sums and not pointers, since push_back may move the elements.
    std::map<std::string, std::size_t> index;
    for (const auto& row : rows) {
        if (!row.section)
            continue;
        for (const auto& usage : row.section->models) {
            auto key = row.agent + "/" + usage.model;
            // The current size is the position the next element will get, so a new key must be
            // followed by exactly one push_back.
            auto [it, inserted] = index.emplace(std::move(key), sums.size());
            if (inserted)
                sums.push_back(ModelSum{0, std::nullopt, false, row.agent, usage.model});
            auto& sum = sums[it->second];
            // An entry without a count still makes a row: 400 and none give 400, marked as a lower
            // bound.
            if (usage.totalTokens)
                sum.tokens = saturatingAdd(sum.tokens, *usage.totalTokens);
            else
                sum.lower = true;
            if (usage.costUSD)
                sum.cost = sum.cost.value_or(0) + *usage.costUSD;
        }
    }
    std::stable_sort(sums.begin(), sums.end(), [](const auto& a, const auto& b) {
        // Most tokens first, then by name. Equal names from two agents stay in the order in which
        // they were first met, thanks to the stable sort.
        if (a.tokens != b.tokens)
            return a.tokens > b.tokens;
        return a.name < b.name;
    });
    // Must follow the sort, or the cut would drop entries by input order and not the smallest
    // ones.
    if (sums.size() > maxModels)
        sums.resize(maxModels);
    std::vector<UsageModelRow> out;
    out.reserve(sums.size());
    for (auto& sum : sums)
        out.push_back(UsageModelRow{std::move(sum.name), sum.agent, UsageAgentDisplay::name(sum.agent),
                                    sum.tokens, sum.cost, sum.lower});
    return out;
}

// Sorts small entries that point into rows, so only the sessions left after the cut are turned
// into display rows.
std::vector<UsageSessionRow> UsagePanelDataBuilder::sessionRows(const std::vector<UsageAgentUsageRow>& rows,
                                                                UsageDate now) {
    struct Entry {
        const UsageSessionV2* session;
        const UsageAgentUsageRow* row;
        std::string key;
    };
    std::vector<Entry> entries;
    for (const auto& row : rows)
        if (row.section)
            for (const auto& s : row.section->sessions)
                entries.push_back({&s, &row, row.agent + "/" + s.ref});
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        const auto& ta = a.session->lastActivityAt;
        const auto& tb = b.session->lastActivityAt;
        // Sessions with a known time go before those without. Once this test is passed, both times
        // are set or both are absent, so checking ta alone is enough for the next comparison.
        if (ta.has_value() != tb.has_value())
            return ta.has_value();
        if (ta && *ta != *tb)
            return *ta > *tb;
        // With equal or unknown times the agent and ref decide, so the order does not hinge on
        // that of the rows.
        return a.key < b.key;
    });
    if (entries.size() > maxSessions)
        entries.resize(maxSessions);
    std::vector<UsageSessionRow> out;
    out.reserve(entries.size());
    for (const auto& e : entries) {
        const auto& s = *e.session;
        out.push_back(UsageSessionRow{s.ref, e.row->agent, e.row->name, s.projectName, s.lastActivityAt,
                                      s.lastActivityAt ? UsageTimeFormat::ago(*s.lastActivityAt, now)
                                                       : UsageLanguage::text("时间未知"),
                                      s.totalTokens});
    }
    return out;
}

// Groups the listed sessions by project name; sessions without a name are left out.
std::vector<UsageProjectRow>
UsagePanelDataBuilder::projectRows(const std::vector<UsageSessionRow>& sessions) {
    std::map<std::string, ProjectSum> sums;
    for (const auto& s : sessions) {
        if (!s.projectName)
            continue;
        auto& sum = sums[*s.projectName];
        ++sum.count;
        // Counts of 100, none and 50 give three sessions and no token sum: incomplete stays set,
        // so the third session cannot start a new sum from 0.
        if (!s.tokens || sum.incomplete) {
            sum.incomplete = true;
            sum.tokens.reset();
        } else {
            sum.tokens = saturatingAdd(sum.tokens.value_or(0), *s.tokens);
        }
    }
    std::vector<UsageProjectRow> out;
    out.reserve(sums.size());
    for (const auto& [name, sum] : sums)
        out.push_back(UsageProjectRow{name, sum.count, sum.tokens});
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
        if (a.sessionCount != b.sessionCount)
            return a.sessionCount > b.sessionCount;
        return a.name < b.name;
    });
    return out;
}

std::vector<UsageHealthRow> UsagePanelDataBuilder::health(const std::vector<UsageAgentUsageRow>& rows,
                                                          UsageDate now) {
    std::vector<UsageHealthRow> out;
    for (const auto& row : rows) {
        if (!row.section)
            continue;
        const auto& section = *row.section;
        std::optional<UsageDate> observed = section.observedAt;
        // The windows are consulted only if the section has no time of its own, and the newest of
        // their times is taken.
        if (!observed)
            for (const auto& w : section.windows)
                if (w.observedAt && (!observed || *w.observedAt > *observed))
                    observed = w.observedAt;
        // A row never observed counts as stale; testing that first also keeps the date from being
        // dereferenced when it is absent.
        out.push_back(
            UsageHealthRow{row.agent, row.name,
                           observed ? UsageTimeFormat::ago(*observed, now) : UsageLanguage::text("未观测"),
                           section.errorCode, UsageQuotaDerivation::sourceText(section.source),
                           !observed || isOlderThanLimit(*observed, now), observed.has_value()});
    }
    return out;
}

std::vector<UsageSpendAgentRow> UsagePanelDataBuilder::spendRows(const std::vector<UsageAgentUsageRow>& rows,
                                                                 UsageSpendPeriod period, UsageDate now,
                                                                 const domain::AppCalendar& calendar) {
    // Today is part of the period, so going back 29 days gives 30 days. The bound is a day string
    // because it is compared with point.start.
    std::optional<std::string> monthStart;
    if (period == UsageSpendPeriod::month)
        monthStart =
            UsageAgentSection::localDay(calendar.addingDays(-29, now).value_or(now), calendar.timeZoneID);
    std::vector<UsageSpendAgentRow> out;
    for (const auto& row : rows) {
        if (!row.section)
            continue;
        const auto& section = *row.section;
        UsageSpendAgentRow spend;
        spend.agent = row.agent;
        spend.name = row.name;
        // Only the section's own time counts here; the windows are not consulted as they are in
        // health.
        spend.isStale = !section.observedAt || isOlderThanLimit(*section.observedAt, now);
        switch (period) {
        case UsageSpendPeriod::today:
            spend.costUSD = row.todayCost;
            spend.costIsLowerBound = row.todayCostPartial;
            spend.tokens = row.todayTokens;
            break;
        case UsageSpendPeriod::week:
            spend.costUSD = row.weekCost;
            // The partial flag for the week is read from the section, as agentRow copies only the
            // one for today.
            spend.costIsLowerBound = section.week && section.week->costPartial.value_or(false);
            spend.tokens = row.weekTokens;
            break;
        case UsageSpendPeriod::month: {
            bool any = false;
            std::int64_t tokens = 0;
            for (const auto& point : section.daySeries()) {
                // The bound is set exactly when the period is month, so it can be dereferenced in
                // this case.
                if (point.start < *monthStart)
                    continue;
                any = true;
                if (auto value = point.headlineTokens())
                    tokens = saturatingAdd(tokens, *value);
            }
            // Goes on to the next agent, not just out of the switch: without a point in the period
            // there is no row. The month case sets tokens but no cost.
            if (!any)
                continue;
            spend.tokens = tokens;
            break;
        }
        }
        // One positive figure is enough: a cost of 0 with 200 tokens stays, while 0 and 0 is
        // dropped.
        if ((spend.costUSD && *spend.costUSD > 0) || (spend.tokens && *spend.tokens > 0))
            out.push_back(std::move(spend));
    }
    std::stable_sort(out.begin(), out.end(), UsageSpendAgentRow::spendOrder);
    return out;
}

} // namespace zentrova::kit
