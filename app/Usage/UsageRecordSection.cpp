/*
 * Turns a flat list of usage records into one agent section. `make` first keeps the records of the
 * 14-day window and prices each of them once; the series, model rows, sessions and period totals
 * are then all built from pointers into that window. Counts go through `strictAdd`, so one unknown
 * count makes the whole sum unknown instead of too small. Days are compared as text, which works
 * only while the text order of `localDay` is also the date order.
 */
#include "app/Usage/UsageRecordSection.hpp"

#include "app/Usage/UsageMoney.hpp"
#include "app/Usage/UsagePriceTable.hpp"
#include "app/Usage/UsageReportBuilder.hpp"

#include <algorithm>
#include <map>

namespace zentrova::app {

namespace {

using Count = std::optional<std::int64_t>;

// Absent as soon as one operand is, or when the sum overflows; absent stays absent.
void strictAdd(Count& accumulator, const Count& value) {
    if (!accumulator)
        return;
    // The builtin stores the wrapped result even when it reports overflow, so the reset is also
    // what discards that value.
    if (!value || __builtin_add_overflow(*accumulator, *value, &*accumulator))
        accumulator.reset();
}

// Everything except cache reads: input 100, output 20, cache write 5 and cache read 900 give 125.
// An unknown cache read does not matter here, though it makes `total()` absent.
Count freshOf(const UsageRecord& record) {
    if (!record.input || !record.output || !record.cacheWrite)
        return std::nullopt;
    std::int64_t sum = 0;
    for (std::int64_t part : {*record.input, *record.output, *record.cacheWrite})
        if (__builtin_add_overflow(sum, part, &sum))
            return std::nullopt;
    return sum;
}

// A record inside the window with its local day and its price. `record` points into the vector
// given to `make`, so a `Tagged` must not outlive that call.
struct Tagged {
    std::string day;
    const UsageRecord* record;
    std::optional<double> cost;
};

// Running sums of one model row. They start at 0, not absent, because `strictAdd` never brings an
// absent sum back.
struct ModelAcc {
    std::optional<std::string> provider;
    Count input = 0, output = 0, cacheRead = 0, cacheWrite = 0, total = 0;
    std::optional<double> cost = 0.0;
    Count requests = 0;
};

// Running state of one session. `last` and `project` get their first values from the record that
// opens the entry.
struct SessionAcc {
    Count tokens = 0;
    std::chrono::system_clock::time_point last;
    std::optional<std::string> project;
    Count requests = 0;
};

// `start` only labels the result; nothing is filtered by it, so the caller has to pass records
// that already belong to the period.
kit::UsageTotalsV2 totals(const std::vector<const Tagged*>& records, const std::string& start) {
    kit::UsageTotalsV2 out;
    out.start = start;
    // With no records these stay 0 and are reported as 0, while the request count is absent.
    Count input = 0, output = 0, cacheRead = 0, cacheWrite = 0, total = 0;
    std::vector<std::optional<double>> costs;
    std::vector<const UsageRecord*> plain;
    bool unpriced = false;
    for (const Tagged* tagged : records) {
        const UsageRecord& record = *tagged->record;
        strictAdd(input, record.input);
        strictAdd(output, record.output);
        strictAdd(cacheRead, record.cacheRead);
        strictAdd(cacheWrite, record.cacheWrite);
        auto recordTotal = record.total();
        strictAdd(total, recordTotal);
        costs.push_back(tagged->cost);
        plain.push_back(&record);
        // A record without a cost is harmless only when its total is known to be 0. An unknown
        // total may hide tokens, so it counts as unpriced too.
        if (!tagged->cost && (!recordTotal || *recordTotal > 0))
            unpriced = true;
    }
    out.inputTokens = input;
    out.outputTokens = output;
    out.cacheReadTokens = cacheRead;
    out.cacheWriteTokens = cacheWrite;
    out.totalTokens = total;
    out.requestCount = UsageRecordSection::requestCount(plain);
    out.costUSD = UsageMoney::sum(costs);
    // The partial flag is set only beside a cost; without one there is nothing to qualify.
    if (out.costUSD)
        out.costPartial = unpriced;
    return out;
}

} // namespace

std::optional<std::int64_t> UsageRecordSection::requestCount(const std::vector<const UsageRecord*>& records) {
    if (records.empty())
        return std::nullopt;
    // Starts at a known 0 so that counts of 2 and 3 give 5; an overflow leaves the sum absent for
    // the rest of the loop.
    Count sum = 0;
    for (const UsageRecord* record : records) {
        if (!record->requests)
            return std::nullopt;
        strictAdd(sum, record->requests);
    }
    return sum;
}

// The pointers refer to the caller's records and are used only during this call.
std::optional<std::int64_t> UsageRecordSection::requestCount(const std::vector<UsageRecord>& records) {
    std::vector<const UsageRecord*> pointers;
    pointers.reserve(records.size());
    for (const auto& record : records)
        pointers.push_back(&record);
    return requestCount(pointers);
}

std::optional<std::string> UsageRecordSection::projectName(std::string_view cwd) {
    // Stopping at one character keeps the root recognizable: "/home/me/app//" ends in "app", while
    // "///" shrinks to "/" and gives nothing.
    while (cwd.size() > 1 && cwd.back() == '/')
        cwd.remove_suffix(1);
    if (cwd.empty() || cwd == "/")
        return std::nullopt;
    auto slash = cwd.rfind('/');
    auto last = slash == std::string_view::npos ? cwd : cwd.substr(slash + 1);
    if (last.empty())
        return std::nullopt;
    return std::string(last);
}

kit::UsageAgentSection UsageRecordSection::make(const std::string& agent,
                                                const std::vector<UsageRecord>& records,
                                                const AdapterEnvironment& env, const std::string& tool,
                                                kit::UsageDailyQuality dailyQuality) {
    // Both spans include today, so -6 gives seven days and -13 gives fourteen.
    const std::string today = env.localDay(env.now);
    const std::string weekStart = env.localDay(env.nowPlusDays(-6));
    const std::string windowStart = env.localDay(env.nowPlusDays(-13));
    bool priced = false;

    std::vector<Tagged> window;
    for (const auto& record : records) {
        std::string day = env.localDay(record.at);
        // Records dated after today are dropped here, which later steps rely on.
        if (day < windowStart || day > today)
            continue;
        // Stays absent without a price table or a model name, and when the table cannot price the
        // record.
        std::optional<double> cost;
        if (env.prices && record.model) {
            // A record of one request is one message, whose long-context tokens have rates of their own.
            cost = record.requests == 1
                       ? env.prices->messageCost(*record.model, record.at, record.input, record.output,
                                                 record.cacheRead, record.cacheWrite)
                       : env.prices->cost(*record.model, record.at, record.input, record.output,
                                          record.cacheRead, record.cacheWrite);
            if (cost)
                priced = true;
        }
        window.push_back({std::move(day), &record, cost});
    }

    kit::UsageAgentSection section;
    section.agent = agent;
    section.status = kit::UsageAgentStatus::ok;
    section.observedAt = env.now;
    kit::UsageSource source;
    source.kind = kit::UsageSourceKind::localLog;
    source.tool = tool;
    source.coverage = kit::UsageSource::Coverage{windowStart, today, std::nullopt};
    section.source = std::move(source);
    section.dailyQuality = dailyQuality;

    // Series: one point per day that has records, oldest first.
    std::map<std::string, std::vector<const Tagged*>> byDay;
    // `window` must not grow from here on: the lists below hold pointers to its elements, which a
    // reallocation would leave dangling.
    for (const auto& tagged : window)
        byDay[tagged.day].push_back(&tagged);
    for (const auto& [day, list] : byDay) {
        kit::UsageSeriesPoint point;
        point.bucket = "day";
        point.start = day;
        Count total = 0, fresh = 0;
        std::vector<const UsageRecord*> plain;
        for (const Tagged* tagged : list) {
            // The two sums fail independently: one record with an unknown cache read removes the
            // day's total but not its fresh tokens.
            strictAdd(total, tagged->record->total());
            strictAdd(fresh, freshOf(*tagged->record));
            plain.push_back(tagged->record);
        }
        point.totalTokens = total;
        point.freshTokens = fresh;
        point.requestCount = requestCount(plain);
        section.series.push_back(std::move(point));
    }

    std::vector<const Tagged*> week, todays, all;
    for (const auto& tagged : window) {
        all.push_back(&tagged);
        // The lower bound is enough, since days after today never entered the window.
        if (tagged.day >= weekStart)
            week.push_back(&tagged);
        if (tagged.day == today)
            todays.push_back(&tagged);
    }

    // Model rows over the week, keyed by the model exactly as written.
    std::map<std::string, ModelAcc> models;
    for (const Tagged* tagged : week) {
        const UsageRecord& record = *tagged->record;
        if (!record.model)
            continue;
        // The first record of a model decides the provider, even when it has none; later records
        // do not fill it in.
        auto [it, opened] = models.try_emplace(*record.model);
        ModelAcc& acc = it->second;
        if (opened)
            acc.provider = record.provider;
        strictAdd(acc.input, record.input);
        strictAdd(acc.output, record.output);
        strictAdd(acc.cacheRead, record.cacheRead);
        strictAdd(acc.cacheWrite, record.cacheWrite);
        strictAdd(acc.total, record.total());
        // One unpriced record removes the cost of the whole row, because a model row gets no
        // partial flag here as the period totals do.
        if (acc.cost) {
            if (tagged->cost)
                *acc.cost += *tagged->cost;
            else
                acc.cost.reset();
        }
        if (acc.requests && record.requests)
            strictAdd(acc.requests, record.requests);
        else
            acc.requests.reset();
    }
    std::vector<std::pair<std::string, ModelAcc>> modelRows(models.begin(), models.end());
    std::stable_sort(modelRows.begin(), modelRows.end(), [](const auto& a, const auto& b) {
        // An unknown total sorts as -1, after a known 0. Equal totals fall back to the model name,
        // which is unique as a map key, so the order is fully determined.
        std::int64_t ta = a.second.total.value_or(-1), tb = b.second.total.value_or(-1);
        if (ta != tb)
            return ta > tb;
        return a.first < b.first;
    });
    for (auto& [model, acc] : modelRows) {
        kit::UsageModelUsage row;
        row.model = model;
        row.provider = acc.provider;
        row.totalTokens = acc.total;
        row.requestCount = acc.requests;
        row.inputTokens = acc.input;
        row.outputTokens = acc.output;
        row.cacheReadTokens = acc.cacheRead;
        row.cacheWriteTokens = acc.cacheWrite;
        // Rounded once after summing, so rounding errors of single records do not add up.
        if (acc.cost)
            row.costUSD = UsageMoney::rounded(*acc.cost);
        section.models.push_back(std::move(row));
    }

    // Sessions over the whole window; only hashes (and, when allowed, the folder name) leave here.
    std::map<std::string, SessionAcc> sessions;
    for (const Tagged* tagged : all) {
        const UsageRecord& record = *tagged->record;
        if (!record.sessionID)
            continue;
        auto [it, opened] = sessions.try_emplace(*record.sessionID);
        SessionAcc& acc = it->second;
        if (opened) {
            acc.last = record.at;
            acc.project = record.projectPath;
        }
        strictAdd(acc.tokens, record.total());
        // Records may come in any order, so the latest time is searched for rather than taken from
        // the last record.
        acc.last = std::max(acc.last, record.at);
        // The first known path stays; a later record fills it in only while it is missing.
        if (!acc.project)
            acc.project = record.projectPath;
        if (acc.requests && record.requests)
            strictAdd(acc.requests, record.requests);
        else
            acc.requests.reset();
    }
    std::vector<std::pair<std::string, SessionAcc>> sessionRows(sessions.begin(), sessions.end());
    std::stable_sort(sessionRows.begin(), sessionRows.end(), [](const auto& a, const auto& b) {
        // Newest first, with the id breaking ties, so the same sessions survive the cut below
        // whatever the input order.
        if (a.second.last != b.second.last)
            return a.second.last > b.second.last;
        return a.first < b.first;
    });
    if (sessionRows.size() > 50)
        sessionRows.resize(50);
    for (const auto& [id, acc] : sessionRows) {
        kit::UsageSessionV2 session;
        session.ref = UsageReportBuilder::shortHash(id);
        if (acc.project) {
            session.projectRef = UsageReportBuilder::shortHash(*acc.project);
            // The hash of the path is given either way; the readable folder name needs the
            // setting.
            if (env.showProjectNames)
                session.projectName = projectName(*acc.project);
        }
        session.lastActivityAt = acc.last;
        session.totalTokens = acc.tokens;
        session.requestCount = acc.requests;
        section.sessions.push_back(std::move(session));
    }

    section.today = totals(todays, today);
    section.week = totals(week, weekStart);
    // The price date is claimed only if at least one record of the 14 days got a cost, which may
    // lie outside the week.
    if (priced && env.prices) {
        section.pricesAsOf = env.prices->pricesAsOf;
        section.priceSource = "official API prices";
    }
    return section;
}

} // namespace zentrova::app
