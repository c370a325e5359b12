/*
 * Turns caller arguments into row structs and writes or reads them through the keyed table
 * repositories, with hand-written SQL where a sum, an insert that may do nothing or a changed-row
 * count is needed. Filters are collected as SQLPredicate values and joined with allOf. Operations
 * that look before they write, or write more than one row or table, run inside
 * database_->transaction; the others make a single call. The writers that return a row hand back
 * the struct they built, not one read again from the table.
 */
#include "db/Repositories/USRepository.hpp"

#include "db/KXDB.hpp"
#include "db/Repositories/STRepository.hpp"
#include "db/Visibility/KXDBClock.hpp"

namespace zentrova::db {

namespace {

/// machine_id = the machine, then the agent when given.
std::vector<SQLPredicate> machineAndAgent(const std::string& machineID,
                                          const std::optional<std::string>& agentID) {
    std::vector<SQLPredicate> conditions{SQLPredicate::eq("machine_id", machineID)};
    // Without an agent the condition is left out rather than compared with NULL, so the result
    // spans the machine's agents.
    if (agentID)
        conditions.push_back(SQLPredicate::eq("agent_id", *agentID));
    return conditions;
}

} // namespace

// The upsert replaces the stored figures and does not add to them, so the caller passes the whole
// day: 100 tokens and then 50 for the same key leave 50, not 150. A figure that is absent in the
// second call likewise clears the one stored by the first. A member added to DayFigures needs its
// own copy line here to reach the table.
UsageDay USRepository::recordUsageDay(const std::string& machineID, const std::string& agentID,
                                      const std::string& day, const std::string& tz, std::int64_t at,
                                      const DayFigures& figures) const {
    UsageDay row;
    row.machineID = machineID;
    row.agentID = agentID;
    row.day = day;
    row.tz = tz;
    row.inputTokens = figures.inputTokens;
    row.outputTokens = figures.outputTokens;
    row.cacheReadTokens = figures.cacheReadTokens;
    row.cacheWriteTokens = figures.cacheWriteTokens;
    row.reasoningTokens = figures.reasoningTokens;
    row.tokens = figures.tokens;
    row.requestCount = figures.requestCount;
    row.costUSDMicros = figures.costUSDMicros;
    row.isLowerBound = figures.isLowerBound;
    row.quality = figures.quality;
    row.sourceKind = figures.sourceKind;
    row.updatedMs = at;
    usageDays().upsert(row);
    return row;
}

std::vector<UsageDay> USRepository::usageDays(const std::string& machineID,
                                              const std::optional<std::string>& agentID,
                                              const std::optional<std::string>& from,
                                              const std::optional<std::string>& to) const {
    std::vector<SQLPredicate> conditions = machineAndAgent(machineID, agentID);
    // Each bound is optional on its own. Days are strings, so a bound has to be written in the
    // same format as the stored days for the comparison to follow the calendar.
    if (from)
        conditions.push_back(SQLPredicate::greaterThanOrEqual("day", *from));
    if (to)
        conditions.push_back(SQLPredicate::lessThanOrEqual("day", *to));
    // Called without arguments, usageDays() is the accessor for the table, not this overload. Only
    // the day is sorted on, so rows of one day that differ in agent or time zone come in no fixed
    // order.
    return usageDays().list(SQLPredicate::allOf(conditions), {SQLOrder::asc("day")});
}

USRepository::Total USRepository::usageTotal(const std::string& machineID,
                                             const std::optional<std::string>& agentID,
                                             const std::optional<std::string>& from) const {
    std::vector<SQLPredicate> conditions = machineAndAgent(machineID, agentID);
    if (from)
        conditions.push_back(SQLPredicate::greaterThanOrEqual("day", *from));
    // The text and the bound values come from the same predicate, which keeps the placeholders in
    // step with where.values.
    const SQLPredicate where = SQLPredicate::allOf(conditions);
    // SUM skips NULLs but gives NULL when no row has a value, which COALESCE turns into 0. Tokens
    // of 100, NULL and 50 give 150, and a cost that is NULL in all three rows gives 0.
    const std::string sql =
        "SELECT COALESCE(SUM(\"tokens\"), 0) AS t, COALESCE(SUM(\"cost_usd_micros\"), 0) AS c "
        "FROM \"usage_day\" WHERE " +
        where.sql;
    auto row = database_->queryOne(sql, where.values);
    // An aggregate without GROUP BY yields one row even when nothing matches, so this is only a
    // fallback, with the same zeros.
    if (!row)
        return {};
    return {row->int64("t"), row->int64("c")};
}

UsageWindow USRepository::saveUsageWindow(const std::string& machineID, const std::string& agentID,
                                          const std::string& windowID, const WindowReading& reading) const {
    UsageWindow row;
    row.machineID = machineID;
    row.agentID = agentID;
    row.windowID = windowID;
    row.usedPercent = reading.usedPercent;
    row.windowMinutes = reading.windowMinutes;
    row.resetsMs = reading.resetsMs;
    row.status = reading.status;
    row.statusDerived = reading.statusDerived;
    row.planType = reading.planType;
    row.sourceKind = reading.sourceKind;
    row.observedMs = reading.observedMs;
    row.stale = reading.stale;
    // From here on the values do not come from the reading: a saved reading turns a placeholder
    // row for the same window into a real one and drops the label key and account reference it
    // had.
    row.isPlaceholder = false;
    row.usageKnown = true;
    row.labelKey = std::nullopt;
    row.accountRef = std::nullopt;
    usageWindows().upsert(row);
    return row;
}

std::vector<UsageBudget> USRepository::activeBudgets() const {
    // Deletion is a mark in deleted_ms and leaves the row in place, so a budget can still be
    // enabled after it was deleted; both conditions are needed.
    return usageBudgets().list(
        SQLPredicate::allOf({SQLPredicate::eq("enabled", 1), SQLPredicate::isNull("deleted_ms")}),
        {SQLOrder::asc("created_ms")});
}

std::optional<UsageAlertEvent> USRepository::recordAlertIfNew(const std::string& budgetID,
                                                              const std::string& periodKey,
                                                              std::int64_t level, std::int64_t at) const {
    // The primary key is the de-duplication rule. The insert leaves an existing row alone, so an
    // alert another connection recorded after our lookup reads as "recorded before" instead of
    // failing on the key; the foreign key to the budget is still enforced.
    static const std::string sql =
        "INSERT INTO \"usage_alert_event\" (\"budget_id\", \"period_key\", \"level\", "
        "\"fired_ms\", \"acked_ms\", \"v\") VALUES (?, ?, ?, ?, NULL, 1) "
        "ON CONFLICT (\"budget_id\", \"period_key\", \"level\") DO NOTHING";
    return database_->transaction([&](KXDB& db) -> std::optional<UsageAlertEvent> {
        // Settles the usual repeat without attempting a write. The first call for a budget, period
        // and level goes on to the insert, and the second stops here.
        if (usageAlertEvents().find(budgetID, periodKey, level))
            return std::nullopt;
        // Zero changed rows means that the conflict clause skipped the insert, so the caller must
        // not treat the alert as new.
        if (db.executeCountingChanges(sql, {budgetID, periodKey, level, at}) == 0)
            return std::nullopt;
        // Mirrors the inserted row without reading it back: the empty acknowledgement time and the
        // 1 must stay equal to the NULL and 1 in the SQL text.
        return UsageAlertEvent{budgetID, periodKey, level, at, std::nullopt, 1};
    });
}

bool USRepository::acknowledgeAlert(const std::string& budgetID, const std::string& periodKey,
                                    std::int64_t level, std::int64_t at) const {
    static const std::string sql = "UPDATE \"usage_alert_event\" SET \"acked_ms\" = ? "
                                   "WHERE \"budget_id\" = ? AND \"period_key\" = ? AND \"level\" = ?";
    // SQLite counts the rows an UPDATE matches even when the value stays the same, so a repeated
    // acknowledgement also returns true, and it replaces the earlier time. The value for SET comes
    // first because its placeholder does.
    return database_->executeCountingChanges(sql, {at, budgetID, periodKey, level}) > 0;
}

UsageAgentStatus USRepository::upsertAgentStatus(
    const std::string& machineID, const std::string& agentID, UsageAgentStatusStatus status,
    std::optional<std::int64_t> observedMs, const std::optional<std::string>& errorCode,
    const std::optional<std::string>& sourceKind, const std::optional<std::string>& via,
    std::optional<UsageDailyAttribution> dailyAttribution) const {
    UsageAgentStatus row;
    row.machineID = machineID;
    row.agentID = agentID;
    row.status = status;
    row.errorCode = errorCode;
    row.sourceKind = sourceKind;
    row.observedMs = observedMs;
    row.schemaVersion = 2;
    row.via = via;
    row.dailyAttribution = dailyAttribution;
    // Both writes share one transaction, so a failure while recording the agent as seen also
    // undoes the new status row.
    database_->transaction([&](KXDB& db) {
        usageAgentStatuses().upsert(row);
        // Other statuses still replace the status row but leave the seen record alone. When
        // observedMs is absent, the current time goes only into the seen record, and the status
        // row keeps no observation time.
        if (status == UsageAgentStatusStatus::ok || status == UsageAgentStatusStatus::partial)
            STRepository(db).recordSeen(EntitySeenEntityType::agent, agentID, EntitySeenVia::usage,
                                        observedMs ? *observedMs : KXDBClock::nowMs());
    });
    return row;
}

UsageAgentStatus USRepository::setUsageAgentStatus(const std::string& machineID, const std::string& agentID,
                                                   UsageAgentStatusStatus status,
                                                   std::optional<std::int64_t> observedMs,
                                                   const std::optional<std::string>& errorCode,
                                                   const std::optional<std::string>& sourceKind) const {
    // The two omitted arguments default to empty and are written as NULL, so this call also clears
    // a via or daily attribution stored earlier for the agent.
    return upsertAgentStatus(machineID, agentID, status, observedMs, errorCode, sourceKind);
}

std::optional<PriceModel> USRepository::price(const std::string& model, PriceModelSource source) const {
    return priceModels().find(model, source);
}

void USRepository::replacePrices(const std::vector<PriceModel>& prices) const {
    static const std::string sql = "DELETE FROM \"price_model\" WHERE \"source\" IN ('litellm', 'override')";
    database_->transaction([&](KXDB& db) {
        // Deleting first is what makes prices missing from the new list disappear; an empty list
        // therefore only deletes.
        db.execute(sql);
        PriceModels table = priceModels();
        // If the list holds the same model and source twice, the later entry wins. An entry whose
        // key matches a row that the delete spared overwrites that row.
        for (const PriceModel& price : prices)
            table.upsert(price);
    });
}

} // namespace zentrova::db
