/*
 * Turns usage alert settings into budget rows and back, and decides which alerts of a snapshot are
 * new. Saving writes one row per threshold under a fixed or agent-derived id; reading folds the
 * rows back into one settings value. Evaluation rebuilds the alert state from the recorded events,
 * hands it to the evaluator with the snapshot, matches each resulting alert to its budget id and
 * returns only those whose event row was newly recorded. Budgets must therefore exist before
 * anything is evaluated or imported, because an alert without a matching budget is dropped.
 */
#include "store/Usage/UsageBudgetService.hpp"

#include "db/KXDB.hpp"
#include "db/Repositories/USRepository.hpp"
#include "kit/Usage/UsageAgentID.hpp"
#include "kit/Usage/UsageAlertEvaluator.hpp"
#include "kit/Usage/UsageSnapshotV2.hpp"
#include "store/Usage/UsageBudgetID.hpp"
#include "store/Usage/UsageUnits.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <set>

namespace zentrova::store {

namespace {

namespace units = usageunits;
using db::UsageBudget;
using db::UsageBudgetKind;
using db::UsageBudgetScope;

// A daily-cost threshold: a finite amount that is still above 0 once in micro-dollars.
std::optional<std::int64_t> thresholdMicros(std::optional<double> amount) {
    // Tested before the conversion, so NaN, infinities, zero and negative amounts never reach it.
    // An amount of 2.50 becomes 2,500,000.
    if (!amount || !std::isfinite(*amount) || *amount <= 0)
        return std::nullopt;
    auto micros = units::micros(*amount);
    if (!micros || *micros < 1)
        return std::nullopt;
    return micros;
}

// The seconds after the first "|r" of a quota key, read as a decimal number.
std::optional<double> resetSeconds(const std::string& key) {
    const auto at = key.find("|r");
    if (at == std::string::npos)
        return std::nullopt;
    const std::string_view rest = std::string_view(key).substr(at + 2);
    if (rest.empty())
        return std::nullopt;
    double value = 0;
    // The number must fill the whole rest of the key: "q|r1700000000" gives 1700000000, while
    // "q|r17x" gives nothing. The finite test is needed because from_chars also accepts "inf" and
    // "nan".
    auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
    if (error != std::errc() || end != rest.data() + rest.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// Splits at "|" and drops empty pieces, so "a||b" and "a|b|" both give "a" and "b". The loop runs
// while start equals the size, which lets a trailing bar end through the search that finds no
// further bar.
std::vector<std::string> pieces(const std::string& key) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= key.size()) {
        const auto bar = key.find('|', start);
        const auto end = bar == std::string::npos ? key.size() : bar;
        if (end > start)
            out.push_back(key.substr(start, end - start));
        if (bar == std::string::npos)
            break;
        start = bar + 1;
    }
    return out;
}

} // namespace

// Keeps a pointer to the database, which must outlive this object. The machine id serves to pick
// this machine's own total in settings().
UsageBudgetService::UsageBudgetService(db::KXDB& database, std::string machineID,
                                       domain::AppCalendar calendar)
    : database_(&database)
    , machineID_(std::move(machineID))
    , calendar_(std::move(calendar)) {}

std::optional<kit::UsageAlertSettings> UsageBudgetService::settings() const {
    // Oldest first, which settles duplicates below: the first matching total wins, while for an
    // agent with several rows the last one overwrites the earlier ones.
    const auto rows = database_->us().usageBudgets().listActive({db::SQLOrder::asc("created_ms")});
    if (rows.empty())
        return std::nullopt;
    kit::UsageAlertSettings out;
    // Both switches start off and are OR-ed over the rows, so one enabled row of a kind is enough
    // to turn that kind on.
    out.quotaEnabled = false;
    out.dailyCostEnabled = false;
    // These point into rows, which must stay alive and unchanged until the total is read after the
    // loop.
    const UsageBudget* machineTotal = nullptr;
    const UsageBudget* accountTotal = nullptr;
    for (const auto& row : rows) {
        if (row.kind == UsageBudgetKind::quotaPercent) {
            out.quotaEnabled = out.quotaEnabled || row.enabled;
            continue;
        }
        out.dailyCostEnabled = out.dailyCostEnabled || row.enabled;
        if (row.scope == UsageBudgetScope::machine && row.scopeID == machineID_ && !machineTotal)
            machineTotal = &row;
        else if (row.scope == UsageBudgetScope::account && !accountTotal)
            accountTotal = &row;
        else if (row.scope == UsageBudgetScope::agent && row.thresholdMicros)
            out.dailyCostAgentUSD[row.scopeID] = units::fromMicros(*row.thresholdMicros);
    }
    // A total set for this machine takes precedence over the account's, whichever was created
    // first. With 5 USD for the machine and 20 USD for the account, the result is 5 USD. With
    // neither, the total is left as constructed.
    if (const UsageBudget* total = machineTotal ? machineTotal : accountTotal)
        out.dailyCostTotalUSD = units::fromMicros(total->thresholdMicros);
    return out;
}

kit::UsageAlertSettings UsageBudgetService::settingsOrDefaults(kit::UsageDate now) const {
    if (auto stored = settings())
        return *stored;
    const kit::UsageAlertSettings defaults{};
    save(defaults, now);
    // Reads the rows back rather than returning the defaults directly, so the caller gets what
    // later reads will give. The defaults only stand in if still no active row is found.
    return settings().value_or(defaults);
}

void UsageBudgetService::importLegacy(bool quotaEnabled, bool dailyCostEnabled,
                                      std::optional<double> dailyCostTotalUSD,
                                      const std::map<std::string, double>& dailyCostAgentUSD,
                                      kit::UsageDate now) const {
    // Goes through the same path as an edit by the user, so unusable amounts and invalid agent ids
    // are filtered in the same way.
    save(kit::UsageAlertSettings{quotaEnabled, dailyCostEnabled, dailyCostTotalUSD, dailyCostAgentUSD}, now);
}

void UsageBudgetService::save(const kit::UsageAlertSettings& settings, kit::UsageDate now) const {
    auto budgets = database_->us().usageBudgets();
    // Rows as they were before this save. They supply the creation time and revision to carry
    // over, and the agent rows that may have to go.
    std::map<std::string, UsageBudget> existing;
    for (auto& row : budgets.list())
        existing.emplace(row.budgetID, row);
    const std::int64_t nowMs = units::epochMs(now);
    auto upsert = [&](std::string id, UsageBudgetKind kind, UsageBudgetScope scope, std::string scopeID,
                      std::optional<std::int64_t> micros, std::optional<std::int64_t> percent, bool enabled) {
        // An existing row keeps its creation time and has its revision raised by one, so 3 becomes
        // 4; a new row starts at revision 1, created now. The update time is now in both cases.
        auto old = existing.find(id);
        const std::int64_t created = old != existing.end() ? old->second.createdMs : nowMs;
        const std::int64_t rev = old != existing.end() ? old->second.rev + 1 : 1;
        budgets.upsert(UsageBudget{std::move(id), kind, scope, std::move(scopeID), micros, percent, enabled,
                                   nowMs, 1, created, rev, std::nullopt, std::nullopt});
    };
    database_->transaction([&](db::KXDB&) {
        // Both quota rows are written even when quota alerts are off, with enabled false. The
        // table is then not empty after a save, and settings() can tell switched off from never
        // stored.
        upsert(std::string(UsageBudgetID::quota80), UsageBudgetKind::quotaPercent, UsageBudgetScope::account,
               "", std::nullopt, 80, settings.quotaEnabled);
        upsert(std::string(UsageBudgetID::quota90), UsageBudgetKind::quotaPercent, UsageBudgetScope::account,
               "", std::nullopt, 90, settings.quotaEnabled);
        // A total that is missing or not usable as a threshold removes the row, so an old limit
        // cannot come back on the next read.
        if (auto micros = thresholdMicros(settings.dailyCostTotalUSD))
            upsert(std::string(UsageBudgetID::costTotal), UsageBudgetKind::dailyCost,
                   UsageBudgetScope::account, "", micros, std::nullopt, settings.dailyCostEnabled);
        else
            budgets.remove(std::string(UsageBudgetID::costTotal));
        std::set<std::string> kept;
        for (const auto& [agent, amount] : settings.dailyCostAgentUSD)
            if (kit::UsageAgentID::isValid(agent))
                kept.insert(agent);
        // Agents that the settings no longer name, or name under an invalid id, lose their cost
        // row. Quota rows and totals are left alone by the kind and scope tests.
        for (const auto& [id, row] : existing)
            if (row.kind == UsageBudgetKind::dailyCost && row.scope == UsageBudgetScope::agent &&
                kept.count(row.scopeID) == 0)
                budgets.remove(id);
        for (const auto& agent : kept)
            if (auto micros = thresholdMicros(settings.dailyCostAgentUSD.at(agent)))
                upsert(UsageBudgetID::costAgent(agent), UsageBudgetKind::dailyCost, UsageBudgetScope::agent,
                       agent, micros, std::nullopt, settings.dailyCostEnabled);
    });
}

std::vector<db::UsageBudget> UsageBudgetService::activeBudgets() const {
    return database_->us().activeBudgets();
}

kit::UsageAlertState UsageBudgetService::loadState(const std::vector<db::UsageBudget>& active) const {
    std::map<std::string, const UsageBudget*> byID;
    for (const auto& budget : active)
        byID.emplace(budget.budgetID, &budget);
    kit::UsageAlertState state;
    // Read in order of firing, so that for a quota key with several events the expiry that remains
    // comes from the latest one.
    database_->forEachRow(
        "SELECT budget_id, period_key, level, fired_ms FROM usage_alert_event ORDER BY fired_ms", {},
        [&](const db::SQLiteRow& row) {
            auto budgetID = row["budget_id"].stringValue();
            auto key = row["period_key"].stringValue();
            auto level = row["level"].int64Value();
            auto fired = row["fired_ms"].int64Value();
            if (!budgetID || !key || !level || !fired)
                return;
            auto budget = byID.find(*budgetID);
            if (budget == byID.end())
                return;
            // A cost key carries no level or expiry here; its presence alone says that the alert
            // has fired.
            if (budget->second->kind == UsageBudgetKind::dailyCost) {
                state.costKeys.push_back(*key);
                return;
            }
            // The 80 and 90 events of one period share a key, so the higher level is kept: rows 80
            // and 90 give 90 in either order.
            auto& highest = state.quotaHighest[*key];
            highest = std::max(highest, *level);
            kit::UsageDate expiry;
            // A key with a reset time expires at that moment, taken as seconds since the epoch.
            if (auto seconds = resetSeconds(*key)) {
                expiry = kit::UsageDate(std::chrono::duration_cast<kit::UsageDate::duration>(
                    std::chrono::duration<double>(*seconds)));
            } else {
                // Without a reset time the event holds until the start of the next day by the
                // calendar: fired at 15:00, it expires at the coming midnight. If the calendar
                // cannot work that out, 24 hours after firing is used.
                const kit::UsageDate firedAt = units::dateFromMs(*fired);
                std::optional<kit::UsageDate> next;
                if (auto nextDay = calendar_.addingDays(1, firedAt))
                    next = calendar_.startOfDay(*nextDay);
                expiry = next.value_or(firedAt + std::chrono::seconds(86400));
            }
            state.quotaExpiry[*key] = expiry;
        });
    return state;
}

std::vector<UsageBudgetAlert> UsageBudgetService::evaluate(const kit::UsageSnapshotV2& snapshot,
                                                           kit::UsageDate now) const {
    auto active = activeBudgets();
    auto current = settings();
    // On the very first run there are no rows, so the defaults are stored. The budgets read above
    // are then out of date, which is why an empty list is read again before the state is loaded.
    if (!current) {
        save(kit::UsageAlertSettings{}, now);
        current = settings().value_or(kit::UsageAlertSettings{});
    }
    if (active.empty())
        active = activeBudgets();
    // This state lives only for the call; what lasts between calls is the event rows written
    // below.
    kit::UsageAlertState state = loadState(active);
    const auto alerts = kit::UsageAlertEvaluator{*current, calendar_}.evaluate(snapshot, now, state);

    // Returns a pointer into active, which is not changed from here on.
    auto find = [&](const std::string& id) -> const UsageBudget* {
        for (const auto& budget : active)
            if (budget.budgetID == id)
                return &budget;
        return nullptr;
    };
    const std::int64_t nowMs = units::epochMs(now);
    std::vector<UsageBudgetAlert> out;
    for (const auto& alert : alerts) {
        const UsageBudget* budget = nullptr;
        // Stands for the two daily-cost kinds; the quota cases replace it with 80 or 90.
        std::int64_t level = dailyCostLevel;
        switch (alert.kind) {
        case kit::UsageAlert::Kind::quotaWarning:
            budget = find(std::string(UsageBudgetID::quota80));
            level = 80;
            // A row stored under the quota id but with another kind does not count as the budget
            // of this alert.
            if (budget && budget->kind != UsageBudgetKind::quotaPercent)
                budget = nullptr;
            break;
        case kit::UsageAlert::Kind::quotaCritical:
            budget = find(std::string(UsageBudgetID::quota90));
            level = 90;
            if (budget && budget->kind != UsageBudgetKind::quotaPercent)
                budget = nullptr;
            break;
        case kit::UsageAlert::Kind::dailyCostAgent:
            if (alert.agent)
                budget = find(UsageBudgetID::costAgent(*alert.agent));
            break;
        case kit::UsageAlert::Kind::dailyCostTotal:
            budget = find(std::string(UsageBudgetID::costTotal));
            break;
        }
        if (!budget)
            continue;
        // The database decides what is new: an alert whose budget, key and level are already
        // recorded is left out of the result, even if the evaluator raised it again.
        if (database_->us().recordAlertIfNew(budget->budgetID, alert.dedupeKey, level, nowMs))
            out.push_back(UsageBudgetAlert{budget->budgetID, alert.dedupeKey, level, alert});
    }
    return out;
}

std::int64_t UsageBudgetService::importLegacyState(const kit::UsageAlertState& state,
                                                   kit::UsageDate now) const {
    // Ids of the active budgets. Events are recorded only against these, so the budgets should be
    // saved before the old state is imported.
    std::set<std::string> ids;
    for (const auto& budget : database_->us().usageBudgets().listActive())
        ids.insert(budget.budgetID);
    const std::int64_t nowMs = units::epochMs(now);
    return database_->transaction([&](db::KXDB& db) {
        std::int64_t added = 0;
        auto record = [&](const std::string& budgetID, const std::string& key, std::int64_t level) {
            if (ids.count(budgetID) != 0 && db.us().recordAlertIfNew(budgetID, key, level, nowMs))
                ++added;
        };
        for (const auto& [key, highest] : state.quotaHighest) {
            auto expiry = state.quotaExpiry.find(key);
            // A period that has already ended needs no event. A key without a stored expiry is
            // still imported.
            if (expiry != state.quotaExpiry.end() && expiry->second <= now)
                continue;
            // The old state holds only the highest level, so the lower one is recorded too: 92
            // gives events for 80 and 90, 85 only the one for 80.
            if (highest >= 80)
                record(std::string(UsageBudgetID::quota80), key, 80);
            if (highest >= 90)
                record(std::string(UsageBudgetID::quota90), key, 90);
        }
        std::vector<std::string> costKeys = state.costKeys;
        std::sort(costKeys.begin(), costKeys.end());
        for (const auto& key : costKeys) {
            const auto parts = pieces(key);
            // Only keys with exactly four non-empty pieces starting with "cost" are understood;
            // others are passed over without an error.
            if (parts.size() != 4 || parts[0] != "cost")
                continue;
            std::string budgetID;
            if (parts[1] == "total")
                budgetID = std::string(UsageBudgetID::costTotal);
            else if (parts[1].rfind("agent-", 0) == 0)
                budgetID = UsageBudgetID::costAgent(parts[1].substr(6));
            else
                continue;
            record(budgetID, key, dailyCostLevel);
        }
        return added;
    });
}

bool UsageBudgetService::acknowledge(const std::string& budgetID, const std::string& periodKey,
                                     std::int64_t level, kit::UsageDate at) const {
    return database_->us().acknowledgeAlert(budgetID, periodKey, level, units::epochMs(at));
}

} // namespace zentrova::store
