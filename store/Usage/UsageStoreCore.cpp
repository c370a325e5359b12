/*
 * Turns a usage snapshot into rows of the usage tables and builds a snapshot back from those rows.
 * Writing goes from write() to writeAgent(), which stores an agent's status row first and then
 * replaces its days, sessions and quota windows. Reading goes from readSnapshot() to section(),
 * which recomputes the day, week and series figures from the day rows. The two directions mirror
 * each other: enum mappings, micro-unit amounts and epoch-millisecond dates written by one half
 * are undone by the other, so a change to one usually needs its counterpart changed too. All work
 * uses the database and clock handed to the constructor.
 */
#include "store/Usage/UsageStoreCore.hpp"

#include "db/KXDB.hpp"
#include "db/Repositories/KXDBDiagnostics.hpp"
#include "db/Repositories/STRepository.hpp"
#include "db/Repositories/USRepository.hpp"
#include "kit/Usage/UsageSnapshotCodec.hpp"
#include "kit/Usage/UsageText.hpp"
#include "platform/Json.hpp"
#include "platform/crypto/Digest.hpp"
#include "platform/text/Text.hpp"
#include "store/Usage/UsageDayText.hpp"
#include "store/Usage/UsageQuotaSampler.hpp"
#include "store/Usage/UsageUnits.hpp"

#include <algorithm>
#include <array>
#include <set>

namespace zentrova::store {

namespace {

using db::SQLiteValue;
using platform::Json;
namespace units = usageunits;

// Upper bound on the session rows that one write stores for a machine and agent.
constexpr std::size_t maxStoredSessions = 50;

// Two kit states, noSource and disabled, share the stored value unavailable. The error code that
// writeAgent() puts beside it keeps them apart, and sectionStatus() reads that code to choose
// between them again.
db::UsageAgentStatusStatus storedStatus(kit::UsageAgentStatus status) {
    switch (status) {
    case kit::UsageAgentStatus::ok:
        return db::UsageAgentStatusStatus::ok;
    case kit::UsageAgentStatus::partial:
        return db::UsageAgentStatusStatus::partial;
    case kit::UsageAgentStatus::noSource:
    case kit::UsageAgentStatus::disabled:
        return db::UsageAgentStatusStatus::unavailable;
    case kit::UsageAgentStatus::unsupported:
        return db::UsageAgentStatusStatus::unsupported;
    case kit::UsageAgentStatus::error:
        // Leaves the switch so that the final return serves both this case and a value outside the
        // enumerators.
        break;
    }
    return db::UsageAgentStatusStatus::error;
}

// An empty quality compares unequal to both values, so it ends as nothing without a separate
// check. Any quality other than these two also gives nothing; writeAgent() keeps its raw text in
// another column.
std::optional<db::UsageDailyAttribution> attribution(const std::optional<kit::UsageDailyQuality>& quality) {
    if (quality == kit::UsageDailyQuality::exact)
        return db::UsageDailyAttribution::exact;
    if (quality == kit::UsageDailyQuality::sessionAttributed)
        return db::UsageDailyAttribution::sessionAttributed;
    return std::nullopt;
}

// Maps the same two values as attribution(), but to the quality kept on each day row: exact days
// count as complete, session-attributed ones as partial.
std::optional<db::UsageDayQuality> dayQuality(const std::optional<kit::UsageDailyQuality>& quality) {
    if (quality == kit::UsageDailyQuality::exact)
        return db::UsageDayQuality::complete;
    if (quality == kit::UsageDailyQuality::sessionAttributed)
        return db::UsageDayQuality::partial;
    return std::nullopt;
}

// An unknown status is stored the same way as a missing one, so after reading back both appear as
// a window without a status.
std::optional<db::UsageWindowStatus> windowStatus(const std::optional<kit::UsageWindowStatus>& status) {
    if (!status)
        return std::nullopt;
    switch (*status) {
    case kit::UsageWindowStatus::allowed:
        return db::UsageWindowStatus::allowed;
    case kit::UsageWindowStatus::warning:
        return db::UsageWindowStatus::allowedWarning;
    case kit::UsageWindowStatus::rejected:
        return db::UsageWindowStatus::rejected;
    case kit::UsageWindowStatus::unknown:
        break;
    }
    return std::nullopt;
}

std::optional<std::string> sourceKindText(const std::optional<kit::UsageSource>& source) {
    if (!source)
        return std::nullopt;
    return std::string(kit::rawValue(source->kind));
}

// Writes the high four bits of each byte before the low four, so 0xaf becomes "af": 0xaf >> 4 is
// 10 and 0xaf & 0x0f is 15. The 32 bytes fill exactly the 64 characters reserved.
std::string lowerHex(const std::array<std::uint8_t, 32>& bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(64);
    for (std::uint8_t b : bytes) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 0x0f]);
    }
    return out;
}

// The keys under which the usage records keep instants.
const std::set<std::string, std::less<>>& dateKeys() {
    // Both conversions share this set, so a date field has to be listed here to be turned into
    // milliseconds and back. A field left out keeps the form its encoder gave it.
    static const std::set<std::string, std::less<>> keys = {"observedAt",     "limitResetAt", "resetsAt",
                                                            "lastActivityAt", "startAt",      "endAt"};
    return keys;
}

// Rewrites the ISO 8601 instants of an encoded record as epoch milliseconds, in place.
void datesToMilliseconds(Json& value) {
    // Recurses through arrays and objects to any depth. Scalars reach the object check below and
    // return unchanged, which ends the recursion.
    if (value.is_array()) {
        for (auto& element : value)
            datesToMilliseconds(element);
        return;
    }
    if (!value.is_object())
        return;
    for (auto it = value.begin(); it != value.end(); ++it) {
        // Only a string under a listed key is converted. Text that does not parse as a date stays
        // as it was, and a listed key holding an object or array is still searched for nested
        // dates.
        if (it->is_string() && dateKeys().count(it.key()) != 0) {
            if (auto date = kit::UsageSnapshotCodec::parseDate(it->get<std::string>()))
                *it = units::epochMs(*date);
        } else {
            datesToMilliseconds(*it);
        }
    }
}

// The reverse, for reading a stored record back through its decoder.
void millisecondsToDates(Json& value) {
    if (value.is_array()) {
        for (auto& element : value)
            millisecondsToDates(element);
        return;
    }
    if (!value.is_object())
        return;
    for (auto it = value.begin(); it != value.end(); ++it) {
        if (it->is_number() && dateKeys().count(it.key()) != 0) {
            // A number that cannot be taken as a whole number is left in place, so it is then up
            // to the decoder to accept or refuse it.
            if (auto ms = platform::json::wholeNumber(*it))
                *it = kit::UsageSnapshotCodec::formatDate(units::dateFromMs(*ms));
        } else {
            millisecondsToDates(*it);
        }
    }
}

// Takes the JSON by value because the conversion edits it in place. Throws encodingFailed if the
// text is not valid UTF-8; sectionJSON() passes that on to its caller, while activityJSON() turns
// it into an absent value.
std::string encodeWithMillisecondDates(Json json) {
    datesToMilliseconds(json);
    std::string text = platform::json::writeCompact(json, platform::SlashEscaping::plain);
    if (!platform::text::isValidUTF8(text))
        throw UsageStoreCore::Error::encodingFailed;
    return text;
}

// a + b, or nothing when it does not fit.
std::optional<std::int64_t> checkedSum(std::optional<std::int64_t> a, std::int64_t b) {
    std::int64_t out = 0;
    // An absent left side means that nothing has been summed yet, so the result is b itself. An
    // overflow also comes out as absent, which is why CheckedTotal has to remember it separately.
    if (!a)
        return b;
    if (__builtin_add_overflow(*a, b, &out))
        return std::nullopt;
    return out;
}

// Sums present values; absent when none is present or the sum overflows.
struct CheckedTotal {
    std::optional<std::int64_t> value{};
    bool any = false;
    bool overflowed = false;
    void add(const std::optional<std::int64_t>& v) {
        // After an overflow further values are ignored. Without the flag, adding the largest
        // 64-bit value, then 1, then 3 would empty the sum at the second step and start again at
        // 3, giving a wrong total that looks valid.
        if (!v || overflowed)
            return;
        any = true;
        value = checkedSum(value, *v);
        if (!value)
            overflowed = true;
    }
    std::optional<std::int64_t> result() const {
        // Absent inputs are skipped rather than counted as zero: nothing, 5 and 7 give 12, while
        // nothing but absent values gives no total, which differs from a total of 0.
        if (!any || overflowed)
            return std::nullopt;
        return value;
    }
};

// Undoes storedStatus(). The unavailable state becomes disabled only when the code is exactly
// "source-disabled", the text that writeAgent() stores for that state; another code, or none,
// reads as noSource.
kit::UsageAgentStatus sectionStatus(db::UsageAgentStatusStatus status,
                                    const std::optional<std::string>& errorCode) {
    switch (status) {
    case db::UsageAgentStatusStatus::ok:
        return kit::UsageAgentStatus::ok;
    case db::UsageAgentStatusStatus::partial:
        return kit::UsageAgentStatus::partial;
    case db::UsageAgentStatusStatus::unsupported:
        return kit::UsageAgentStatus::unsupported;
    case db::UsageAgentStatusStatus::unavailable:
        return errorCode == "source-disabled" ? kit::UsageAgentStatus::disabled
                                              : kit::UsageAgentStatus::noSource;
    case db::UsageAgentStatusStatus::error:
    case db::UsageAgentStatusStatus::unknown:
        break;
    }
    return kit::UsageAgentStatus::error;
}

// Missing text and text that names no known kind both give the caller's fallback.
kit::UsageSourceKind sourceKindOf(const std::optional<std::string>& text, kit::UsageSourceKind fallback) {
    if (!text)
        return fallback;
    return kit::usageSourceKindFromRawValue(*text).value_or(fallback);
}

// Adds up the rows of one day, of which there can be several when they were stored under different
// time zones. The list must not be empty, because the day is taken from its first row.
kit::UsageTotalsV2 dayTotals(const std::vector<const db::UsageDay*>& rows) {
    kit::UsageTotalsV2 totals;
    totals.start = rows.front()->day;
    CheckedTotal input, output, cacheRead, cacheWrite, reasoning, tokens, requests, cost;
    bool lowerBound = false;
    for (const auto* row : rows) {
        input.add(row->inputTokens);
        output.add(row->outputTokens);
        cacheRead.add(row->cacheReadTokens);
        cacheWrite.add(row->cacheWriteTokens);
        reasoning.add(row->reasoningTokens);
        tokens.add(row->tokens);
        requests.add(row->requestCount);
        cost.add(row->costUSDMicros);
        // One row with a lower-bound cost makes the whole day's cost a lower bound, since the sum
        // can be no more complete than its parts.
        lowerBound = lowerBound || row->isLowerBound;
    }
    totals.inputTokens = input.result();
    totals.outputTokens = output.result();
    totals.cacheReadTokens = cacheRead.result();
    totals.cacheWriteTokens = cacheWrite.result();
    totals.reasoningTokens = reasoning.result();
    totals.totalTokens = tokens.result();
    totals.requestCount = requests.result();
    // The costs are summed as integer micros and converted once at the end, so the additions bring
    // in no floating-point rounding. The partial flag is set only together with a cost.
    if (auto micros = cost.result()) {
        totals.costUSD = units::fromMicros(*micros);
        totals.costPartial = lowerBound;
    }
    return totals;
}

// Adds up day totals into one period. Token and request counts skip days without a value, so 10,
// nothing and 5 give 15. The cost is stricter: 1.5, nothing and 2 give no cost at all, because a
// sum with a day missing would pass for the whole period's cost.
kit::UsageTotalsV2 periodTotals(const std::vector<const kit::UsageTotalsV2*>& days,
                                const std::string& start) {
    kit::UsageTotalsV2 totals;
    totals.start = start;
    CheckedTotal input, output, cacheRead, cacheWrite, reasoning, tokens, requests;
    bool everyDayCosted = true;
    bool partial = false;
    double cost = 0;
    for (const auto* day : days) {
        input.add(day->inputTokens);
        output.add(day->outputTokens);
        cacheRead.add(day->cacheReadTokens);
        cacheWrite.add(day->cacheWriteTokens);
        reasoning.add(day->reasoningTokens);
        tokens.add(day->totalTokens);
        requests.add(day->requestCount);
        if (!day->costUSD)
            everyDayCosted = false;
        else
            cost += *day->costUSD;
        partial = partial || day->costPartial.value_or(false);
    }
    totals.inputTokens = input.result();
    totals.outputTokens = output.result();
    totals.cacheReadTokens = cacheRead.result();
    totals.cacheWriteTokens = cacheWrite.result();
    totals.reasoningTokens = reasoning.result();
    totals.totalTokens = tokens.result();
    totals.requestCount = requests.result();
    // With no days the flag is still true from its initial value, so the empty check keeps an
    // empty period from reporting a cost of 0.
    if (everyDayCosted && !days.empty()) {
        totals.costUSD = cost;
        totals.costPartial = partial;
    }
    return totals;
}

} // namespace

// Keeps only a pointer to the database, which therefore has to outlive this object.
UsageStoreCore::UsageStoreCore(db::KXDB& database, domain::AppCalendar calendar, Clock now)
    : database_(&database)
    , calendar_(std::move(calendar))
    , now_(std::move(now)) {}

// Stores all sections in a single transaction, so the result lists every agent either as written
// or as failed, with no mixture. A snapshot without agents returns an empty result and does not
// touch the database.
UsageStoreCycleResult UsageStoreCore::write(const kit::UsageSnapshotV2& snapshot,
                                            bool showProjectNames) const {
    const kit::UsageSnapshotV2 normalized = snapshot.normalized();
    UsageStoreCycleResult result;
    if (normalized.agents.empty())
        return result;
    // Collected before the transaction so that the names are at hand for the failure branch as
    // well.
    std::vector<std::string> agents;
    for (const auto& section : normalized.agents)
        agents.push_back(section.agent);
    try {
        database_->transaction([&](db::KXDB& db) {
            for (const auto& section : normalized.agents)
                writeAgent(db, section, normalized, showProjectNames);
        });
        result.writtenAgents = std::move(agents);
    } catch (...) {
        // Logged after the transaction has ended and through the store's own database pointer, so
        // the record of the failure is not part of the work that failed.
        recordEvent("db_usage_write_failed", normalized.machineId);
        result.failedAgents = std::move(agents);
    }
    return result;
}

// Must run inside the caller's transaction: it deletes rows before inserting their replacements,
// and an exception halfway would otherwise leave an agent with part of its data. It lets database
// exceptions through for write() to handle.
void UsageStoreCore::writeAgent(db::KXDB& db, const kit::UsageAgentSection& section,
                                const kit::UsageSnapshotV2& snapshot, bool showProjectNames) const {
    const std::string& machineID = snapshot.machineId;
    // The section's own observation time wins over the snapshot's collection time. This value
    // stamps the day rows and the seen record, while the status row's observedMs stays empty when
    // the section has no time of its own.
    const std::int64_t at = units::epochMs(section.observedAt.value_or(snapshot.collectedAt));
    // When the snapshot names no zone, the day rows are filed under the zone of
    // AppCalendar::current(), not that of the calendar given to the constructor.
    const std::string tz = snapshot.timeZone ? *snapshot.timeZone : domain::AppCalendar::current().timeZoneID;

    db::UsageAgentStatus row;
    row.machineID = machineID;
    row.agentID = section.agent;
    row.status = storedStatus(section.status);
    switch (section.status) {
    case kit::UsageAgentStatus::noSource:
        row.errorCode = section.errorCode ? section.errorCode : std::optional<std::string>("no-source");
        break;
    case kit::UsageAgentStatus::disabled:
        // Replaces whatever code the section carries, because sectionStatus() needs this exact
        // text to recognise a disabled source.
        row.errorCode = "source-disabled";
        break;
    default:
        row.errorCode = kit::UsageText::errorCode(section.errorCode);
        break;
    }
    if (section.source) {
        row.sourceKind = sourceKindText(section.source);
        row.tool = section.source->tool;
        row.toolVersion = section.source->toolVersion;
        if (const auto& coverage = section.source->coverage) {
            row.coverageFrom = coverage->from;
            row.coverageTo = coverage->to;
            row.retentionLimited = coverage->retentionLimited;
        }
        row.via = section.source->via;
    }
    // Only one via is stored per agent. When the section's source has none, the first window that
    // has one supplies it, and section() later gives that same value to the source of every
    // window.
    if (!row.via) {
        for (const auto& window : section.windows) {
            if (window.source && window.source->via) {
                row.via = window.source->via;
                break;
            }
        }
    }
    // Keeps the raw text next to the mapped attribution below. A quality that attribution() cannot
    // map survives only here, and section() falls back to it when the attribution is empty.
    if (section.dailyQuality)
        row.dailyQuality = std::string(kit::rawValue(*section.dailyQuality));
    row.dailyAttribution = attribution(section.dailyQuality);
    row.pricesAsOf = section.pricesAsOf;
    row.priceSource = section.priceSource;
    row.quotaReason = section.quotaReason;
    row.limitResetMs = units::epochMs(section.limitResetAt);
    row.observedMs = units::epochMs(section.observedAt);
    if (snapshot.collector) {
        row.collectorApp = snapshot.collector->app;
        row.collectorBuild = snapshot.collector->build;
    }
    row.schemaVersion = 2;
    if (const auto& credits = section.credits) {
        row.creditsHas = credits->hasCredits;
        row.creditsUnlimited = credits->unlimited;
        // Money is held as integer micros, which section() converts back with fromMicros().
        row.creditsBalanceMicros = units::micros(credits->balance);
        row.creditsCurrency = credits->currency;
        row.creditsResetsMs = units::epochMs(credits->resetsAt);
    }
    if (const auto& extra = section.extraUsage) {
        row.extraUsedMicros = units::micros(extra->usedUSD);
        row.extraLimitMicros = units::micros(extra->limitUSD);
        row.extraPeriod = extra->period;
        row.extraResetsMs = units::epochMs(extra->resetsAt);
    }
    // Only a complete section gets a fingerprint, a SHA-256 over its encoded JSON. If the encoding
    // fails the hash stays empty, and the remaining data is still written.
    if (section.status == kit::UsageAgentStatus::ok) {
        try {
            row.fingerprintHash = lowerHex(platform::Digest::sha256(sectionJSON(section)));
        } catch (...) {
            row.fingerprintHash.reset();
        }
    }
    row.activityJSON = activityJSON(section.activity);
    db.us().usageAgentStatuses().upsert(row);

    // For the other states only the status row changes. Days, sessions and windows from an earlier
    // write stay, so a source that is missing or failing for a while does not wipe the figures
    // already stored.
    if (section.status != kit::UsageAgentStatus::ok && section.status != kit::UsageAgentStatus::partial)
        return;
    db.st().recordSeen(db::EntitySeenEntityType::agent, section.agent, db::EntitySeenVia::usage, at);

    // Days: every candidate day's rows go (any zone), then the series and today's full row.
    std::vector<std::string> candidates;
    for (const auto& point : section.series)
        candidates.push_back(point.start);
    if (section.today && section.today->start)
        candidates.push_back(*section.today->start);
    // The week contributes only its start, which can widen the range deleted below; no row is
    // written for the week itself, since reading recomputes it from the days.
    if (section.week && section.week->start)
        candidates.push_back(*section.week->start);
    // Has to come before the sort, because the first and last entries become the bounds of a
    // delete. Days in yyyy-MM-dd form order as text just as they do as dates, both here and in the
    // SQL comparison.
    std::erase_if(candidates, [](const std::string& day) { return !isDay(day); });
    std::sort(candidates.begin(), candidates.end());
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
    const std::optional<db::UsageDayQuality> quality = dayQuality(section.dailyQuality);
    const std::optional<std::string> sourceKind = sourceKindText(section.source);
    // The delete covers the whole span, not just the listed days: candidates 2024-05-01 and
    // 2024-05-03 also remove 2024-05-02, so a day that has dropped out of the series does not
    // linger. Without candidates the stored days are left alone.
    if (!candidates.empty()) {
        db.execute("DELETE FROM usage_day WHERE machine_id = ? AND agent_id = ? AND day >= ? AND day <= ?",
                   {machineID, section.agent, candidates.front(), candidates.back()});
        auto days = db.us().usageDays();
        for (const auto& point : section.series) {
            if (!isDay(point.start))
                continue;
            db::UsageDay day{machineID, section.agent, point.start, tz};
            // A series point carries only totals, so these rows have no token breakdown and no
            // cost.
            day.tokens = point.totalTokens;
            day.requestCount = point.requestCount;
            day.quality = quality;
            day.sourceKind = sourceKind;
            day.updatedMs = at;
            days.upsert(day);
        }
        // Written after the series so that, when today is in both, the row with the breakdown and
        // cost is the last one written for that day.
        if (section.today && section.today->start && isDay(*section.today->start)) {
            const auto& today = *section.today;
            db::UsageDay day{machineID, section.agent, *today.start, tz};
            day.inputTokens = today.inputTokens;
            day.outputTokens = today.outputTokens;
            day.cacheReadTokens = today.cacheReadTokens;
            day.cacheWriteTokens = today.cacheWriteTokens;
            day.reasoningTokens = today.reasoningTokens;
            day.tokens = today.totalTokens;
            day.requestCount = today.requestCount;
            day.costUSDMicros = units::micros(today.costUSD);
            day.isLowerBound = today.costPartial.value_or(false);
            day.quality = quality;
            day.sourceKind = sourceKind;
            day.updatedMs = at;
            days.upsert(day);
        }
    }

    // Sessions: only hashed references leave the computer's own tables.
    db.execute("DELETE FROM usage_session WHERE machine_id = ? AND agent_id = ?", {machineID, section.agent});
    auto sessions = db.us().usageSessions();
    // Takes the first entries in the section's own order. The cap counts positions, not stored
    // rows: with 60 sessions of which 2 among the first 50 have an unusable reference, 48 rows are
    // written.
    const std::size_t sessionCount = std::min(section.sessions.size(), maxStoredSessions);
    for (std::size_t i = 0; i < sessionCount; ++i) {
        const auto& session = section.sessions[i];
        // A session whose own reference is not a hash is dropped entirely. One whose project
        // reference is not a hash is kept without that reference.
        if (!kit::UsageText::isHashRef(session.ref))
            continue;
        db::UsageSession stored{machineID, section.agent, session.ref};
        if (session.projectRef && kit::UsageText::isHashRef(*session.projectRef))
            stored.projectRef = session.projectRef;
        // Since the agent's session rows were deleted just above, a write with this switched off
        // also clears project names stored by an earlier write.
        if (showProjectNames)
            stored.projectName = kit::UsageText::projectName(session.projectName);
        stored.totalTokens = session.totalTokens;
        stored.requestCount = session.requestCount;
        stored.managedByPelto = session.managedByPelto;
        stored.lastActivityMs = units::epochMs(session.lastActivityAt);
        sessions.upsert(stored);
    }

    // Windows, then their samples.
    db.execute("DELETE FROM usage_window WHERE machine_id = ? AND agent_id = ?", {machineID, section.agent});
    auto windows = db.us().usageWindows();
    for (const auto& window : section.windows) {
        db::UsageWindow stored{machineID, section.agent, window.id};
        stored.usedPercent = window.usedPercent;
        stored.windowMinutes = window.windowMinutes;
        stored.resetsMs = units::epochMs(window.resetsAt);
        stored.status = windowStatus(window.status);
        stored.statusDerived = window.statusDerived;
        stored.planType = window.planType;
        stored.sourceKind = sourceKindText(window.source);
        stored.observedMs = units::epochMs(window.observedAt);
        // Absent flags are stored as their defaults: not stale, not a placeholder, usage known. A
        // window read back therefore has all three set, even if the collector left them out.
        stored.stale = window.stale.value_or(false);
        stored.isPlaceholder = window.isPlaceholder.value_or(false);
        stored.usageKnown = window.usageKnown.value_or(true);
        stored.accountRef = window.accountRef;
        windows.upsert(stored);
    }
    // Uses the same transaction as the windows, so samples and windows are stored or dropped
    // together. The time passed is the store's clock, not the window's observation time.
    for (const auto& window : section.windows)
        UsageQuotaSampler::recordIfNeeded(db, machineID, section.agent, window, now_());
}

// The time comes from the injected clock, cut to milliseconds, and the reason is passed as raw
// text; write() uses the machine id for it.
void UsageStoreCore::recordEvent(const std::string& kind, const std::string& reason) const {
    db::KXDBDiagnostics::Event event;
    event.eventID = std::nullopt;
    event.atMs = units::truncatedMs(now_());
    event.kind = kind;
    event.errorDomain = "usage";
    event.rawReason = reason;
    db::KXDBDiagnostics::logEvent(*database_, event, false);
}

void UsageStoreCore::deleteAllUsageData() const {
    // One transaction covers all seven tables, so a failure cannot leave only some of them
    // emptied. The counters in diag_stat are not touched.
    database_->transaction([](db::KXDB& db) {
        for (const char* table : {"usage_alert_event", "usage_budget", "usage_window_sample", "usage_window",
                                  "usage_session", "usage_day", "usage_agent_status"})
            db.execute(std::string("DELETE FROM ") + table);
    });
}

void UsageStoreCore::incrementCounter(const std::string& key, std::int64_t amount) const {
    // Zero and negative amounts are ignored, so a counter never goes down through this call.
    if (amount <= 0)
        return;
    try {
        db::KXDBDiagnostics::incrementCounter(*database_, key, amount, units::truncatedMs(now_()));
    } catch (...) {
        // Counters are diagnostics only; a missed increment changes no usage figure.
    }
}

// Reads the count out of the counter's JSON value. A missing key, a count that is not an integer
// and a failed query all give nothing: {"count":3} yields 3, but {"count":"3"} yields nothing
// because SQLite extracts it as text.
std::optional<std::int64_t> UsageStoreCore::counterValue(const std::string& key) const {
    try {
        auto row = database_->queryOne(
            "SELECT json_extract(value_json, '$.count') AS count FROM diag_stat WHERE key = ?", {key});
        if (!row || (*row)[0].kind() != SQLiteValue::Kind::integer)
            return std::nullopt;
        return (*row)[0].int64Value();
    } catch (...) {
        return std::nullopt;
    }
}

// Counts day rows whose machine and agent have no status row. Zero means that the rule holds, and
// nothing means that the query failed, so the two must not be confused. writeAgent() keeps the
// rule by storing the status row before the days.
std::optional<std::int64_t> UsageStoreCore::debugInvariantViolations() const {
    try {
        return database_->scalarInt64("SELECT COUNT(*) FROM usage_day d\n"
                                      "WHERE NOT EXISTS (\n"
                                      "    SELECT 1 FROM usage_agent_status s\n"
                                      "    WHERE s.machine_id = d.machine_id AND s.agent_id = d.agent_id\n"
                                      ")");
    } catch (...) {
        return std::nullopt;
    }
}

bool UsageStoreCore::isDay(std::string_view text) {
    return UsageDayText::isDay(text);
}

std::string UsageStoreCore::dayString(int daysAgo, kit::UsageDate now, const domain::AppCalendar& calendar) {
    return UsageDayText::dayString(daysAgo, now, calendar);
}

std::string UsageStoreCore::sectionJSON(const kit::UsageAgentSection& section) {
    return encodeWithMillisecondDates(section.encode());
}

// An activity that cannot be encoded is left out instead of failing the write of the whole
// snapshot.
std::optional<std::string> UsageStoreCore::activityJSON(const std::optional<kit::UsageActivityV2>& activity) {
    if (!activity)
        return std::nullopt;
    try {
        return encodeWithMillisecondDates(activity->encode());
    } catch (...) {
        return std::nullopt;
    }
}

// Groups rows by day, whatever their zone, and returns one total per day in ascending order. Rows
// of 10 on 2024-05-02, 5 on 2024-05-01 and 7 on 2024-05-02 in another zone give 5 for the 1st and
// 17 for the 2nd. It sorts pointers, so the input is neither copied nor reordered.
std::vector<std::pair<std::string, kit::UsageTotalsV2>>
UsageStoreCore::totalsPerDay(const std::vector<db::UsageDay>& days) {
    std::vector<const db::UsageDay*> sorted;
    for (const auto& day : days)
        sorted.push_back(&day);
    std::stable_sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return a->day < b->day; });
    std::vector<std::pair<std::string, kit::UsageTotalsV2>> out;
    for (std::size_t i = 0; i < sorted.size();) {
        std::size_t j = i;
        std::vector<const db::UsageDay*> group;
        while (j < sorted.size() && sorted[j]->day == sorted[i]->day)
            group.push_back(sorted[j++]);
        out.emplace_back(sorted[i]->day, dayTotals(group));
        // Jumps to the first row of the next day. The inner loop takes at least the row at i, so
        // every pass moves forward and no group is empty, as dayTotals() requires.
        i = j;
    }
    return out;
}

// The latest day is itself part of the week, hence one day less than weekDays. Gives nothing when
// the day cannot be shifted, and section() then leaves the week out.
std::optional<std::string> UsageStoreCore::weekStart(std::string_view latestDay) {
    return UsageDayText::addDaysUTC(latestDay, -(weekDays - 1));
}

// Builds one agent's section from its rows alone, without querying the database. The rows may come
// in any order because days, sessions and windows are all sorted here.
kit::UsageAgentSection UsageStoreCore::section(const db::UsageAgentStatus& status,
                                               const std::vector<db::UsageDay>& days,
                                               const std::vector<db::UsageSession>& sessions,
                                               const std::vector<db::UsageWindow>& windows) {
    kit::UsageAgentSection section;
    section.agent = status.agentID;
    const auto perDay = totalsPerDay(days);
    if (!perDay.empty()) {
        // "Today" is the newest stored day, which can lie before the current date if nothing has
        // been collected since. The week is counted back from that same day.
        const std::string& latest = perDay.back().first;
        section.today = perDay.back().second;
        if (auto start = weekStart(latest)) {
            std::vector<const kit::UsageTotalsV2*> inWeek;
            for (const auto& [day, totals] : perDay)
                if (day >= *start && day <= latest)
                    inWeek.push_back(&totals);
            section.week = periodTotals(inWeek, *start);
        }
    }
    // The series takes every day passed in, including those before the week's start.
    for (const auto& [day, totals] : perDay) {
        kit::UsageSeriesPoint point;
        point.bucket = "day";
        point.start = day;
        point.totalTokens = totals.totalTokens;
        point.freshTokens = totals.freshTokens();
        point.requestCount = totals.requestCount;
        section.series.push_back(std::move(point));
    }
    section.status = sectionStatus(status.status, status.errorCode);
    section.errorCode = status.errorCode;
    section.observedAt = units::dateFromMs(status.observedMs);

    kit::UsageSource source;
    // A source object is set even when no source columns were stored, with the kind then being
    // unknown.
    source.kind = sourceKindOf(status.sourceKind, kit::UsageSourceKind::unknown);
    source.tool = status.tool;
    source.toolVersion = status.toolVersion;
    source.via = status.via;
    source.coverage =
        kit::UsageSource::Coverage{status.coverageFrom, status.coverageTo, status.retentionLimited};
    section.source = std::move(source);

    // The mapped attribution takes precedence; the raw text is consulted only when the attribution
    // is neither of the two known values.
    if (status.dailyAttribution == db::UsageDailyAttribution::exact)
        section.dailyQuality = kit::UsageDailyQuality::exact;
    else if (status.dailyAttribution == db::UsageDailyAttribution::sessionAttributed)
        section.dailyQuality = kit::UsageDailyQuality::sessionAttributed;
    else if (status.dailyQuality)
        section.dailyQuality = kit::usageDailyQualityFromRawValue(*status.dailyQuality);

    std::vector<const db::UsageSession*> orderedSessions;
    for (const auto& s : sessions)
        orderedSessions.push_back(&s);
    // Newest activity first, with a missing time counting as 0 and so sorting behind later ones.
    // Equal times fall back to the reference in descending order, which keeps the output
    // independent of row order: a at 100, b without a time and c at 100 come out as c, a, b.
    std::sort(orderedSessions.begin(), orderedSessions.end(), [](auto* a, auto* b) {
        const std::int64_t ta = a->lastActivityMs.value_or(0);
        const std::int64_t tb = b->lastActivityMs.value_or(0);
        if (ta != tb)
            return ta > tb;
        return a->ref > b->ref;
    });
    for (const auto* s : orderedSessions) {
        kit::UsageSessionV2 session;
        session.ref = s->ref;
        session.projectRef = s->projectRef;
        session.projectName = s->projectName;
        session.lastActivityAt = units::dateFromMs(s->lastActivityMs);
        session.totalTokens = s->totalTokens;
        session.requestCount = s->requestCount;
        session.managedByPelto = s->managedByPelto;
        section.sessions.push_back(std::move(session));
    }

    // Activity is optional here: text that is not valid UTF-8, does not parse or does not decode
    // leaves it empty while the rest of the section is still returned. The dates must be turned
    // back into text before decoding, as they were when the record was first encoded.
    if (status.activityJSON && platform::text::isValidUTF8(*status.activityJSON)) {
        if (auto json = platform::json::tryParse(*status.activityJSON)) {
            millisecondsToDates(*json);
            try {
                section.activity = kit::UsageActivityV2::decode(*json);
            } catch (const std::exception&) {
                section.activity.reset();
            }
        }
    }

    std::vector<const db::UsageWindow*> orderedWindows;
    for (const auto& w : windows)
        orderedWindows.push_back(&w);
    // Ordering by id gives the windows a fixed sequence, whatever order the rows arrive in.
    std::sort(orderedWindows.begin(), orderedWindows.end(),
              [](auto* a, auto* b) { return a->windowID < b->windowID; });
    for (const auto* w : orderedWindows) {
        kit::UsageQuotaWindow window;
        window.id = w->windowID;
        window.usedPercent = w->usedPercent;
        window.windowMinutes = w->windowMinutes;
        window.planType = w->planType;
        window.statusDerived = w->statusDerived;
        window.accountRef = w->accountRef;
        window.resetsAt = units::dateFromMs(w->resetsMs);
        window.observedAt = units::dateFromMs(w->observedMs);
        if (w->status == db::UsageWindowStatus::allowed)
            window.status = kit::UsageWindowStatus::allowed;
        else if (w->status == db::UsageWindowStatus::allowedWarning)
            window.status = kit::UsageWindowStatus::warning;
        else if (w->status == db::UsageWindowStatus::rejected)
            window.status = kit::UsageWindowStatus::rejected;
        kit::UsageSource windowSource;
        // A window without a recognised source kind counts as officialClient, unlike the section's
        // own source, which falls back to unknown.
        windowSource.kind = sourceKindOf(w->sourceKind, kit::UsageSourceKind::officialClient);
        windowSource.via = status.via;
        window.source = std::move(windowSource);
        window.stale = w->stale;
        window.isPlaceholder = w->isPlaceholder;
        window.usageKnown = w->usageKnown;
        section.windows.push_back(std::move(window));
    }

    section.pricesAsOf = status.pricesAsOf;
    section.priceSource = status.priceSource;
    section.quotaReason = status.quotaReason;
    section.limitResetAt = units::dateFromMs(status.limitResetMs);
    // Credits, and extra usage below, are created only if at least one of their columns is set, so
    // an agent that never had them reads back without the object instead of with an empty one.
    if (status.creditsHas || status.creditsUnlimited || status.creditsBalanceMicros ||
        status.creditsCurrency || status.creditsResetsMs)
        section.credits = kit::UsageCredits{
            status.creditsHas, status.creditsUnlimited, units::fromMicros(status.creditsBalanceMicros),
            status.creditsCurrency, units::dateFromMs(status.creditsResetsMs)};
    if (status.extraUsedMicros || status.extraLimitMicros || status.extraPeriod || status.extraResetsMs)
        section.extraUsage = kit::UsageExtraUsage{
            units::fromMicros(status.extraUsedMicros), units::fromMicros(status.extraLimitMicros),
            status.extraPeriod, units::dateFromMs(status.extraResetsMs)};
    return section;
}

// Gives nothing for a machine without status rows, even if other usage rows exist for it, because
// the status rows decide which agents are read.
std::optional<kit::UsageSnapshotV2> UsageStoreCore::readSnapshot(const std::string& machineID) const {
    const auto us = database_->us();
    const auto statuses = us.usageAgentStatuses().list(db::SQLPredicate::eq("machine_id", machineID),
                                                       {db::SQLOrder::asc("agent_id")});
    if (statuses.empty())
        return std::nullopt;
    // Limits only how far back day rows are read, counted in the store's calendar. Sessions and
    // windows are loaded without a date limit.
    const std::string from = dayString(readDays, now_(), calendar_);
    std::optional<std::int64_t> latestObserved;
    kit::UsageSnapshotV2 snapshot;
    snapshot.schemaVersion = 2;
    snapshot.machineId = machineID;
    for (const auto& status : statuses) {
        const auto days = us.usageDays(machineID, status.agentID, from, std::nullopt);
        const auto ofAgent = db::SQLPredicate::allOf({db::SQLPredicate::eq("machine_id", machineID),
                                                      db::SQLPredicate::eq("agent_id", status.agentID)});
        const auto sessions = us.usageSessions().list(ofAgent);
        const auto windows = us.usageWindows().list(ofAgent);
        snapshot.agents.push_back(section(status, days, sessions, windows));
        if (status.observedMs)
            latestObserved =
                latestObserved ? std::max(*latestObserved, *status.observedMs) : *status.observedMs;
        // The snapshot has room for one time zone and one collector, so the first agent in id
        // order that can supply each of them wins. The zone is taken from the last day row
        // returned for that agent.
        if (!snapshot.timeZone && !days.empty() && !days.back().tz.empty())
            snapshot.timeZone = days.back().tz;
        if (!snapshot.collector && (status.collectorApp || status.collectorBuild))
            snapshot.collector = kit::UsageSnapshotV2::Collector{status.collectorApp, status.collectorBuild};
    }
    // The newest observation among the agents stands for the whole snapshot: times of 1000, none
    // and 3000 give 3000. The clock is used only when no agent has an observation time.
    snapshot.collectedAt = latestObserved ? units::dateFromMs(*latestObserved) : now_();
    return snapshot;
}

} // namespace zentrova::store
