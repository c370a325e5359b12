/*
 * Lets SQLite sum the numbers per machine, then folds the result rows into totals and per-machine
 * maps. The WHERE and FROM text come from ConversationListReader, so a change to the list's view
 * rules changes these counts with it.
 */
#include "store/Conversations/ConversationCounts.hpp"

#include "db/KXDB.hpp"
#include "store/Conversations/ConversationListReader.hpp"

#include <limits>

namespace zentrova::store {

ConversationCounts ConversationCounts::query(const ConversationListReader& reader, ConversationListView view,
                                             const std::optional<std::string>& machineID,
                                             const std::optional<std::string>& agentID, std::int64_t nowMs) {
    // Status and cursor stay empty, so the counts cover the whole list and not one page of it.
    auto where = ConversationListReader::filter(view, machineID, agentID, std::nullopt, std::nullopt);
    // Saturating: a clock near the 64-bit floor must not wrap into a cutoff in the far future.
    const std::int64_t cutoff = nowMs < std::numeric_limits<std::int64_t>::min() + runningCutoffMs
                                    ? std::numeric_limits<std::int64_t>::min()
                                    : nowMs - runningCutoffMs;
    // With nowMs 10,000,000 the cutoff is 8,200,000: activity at 8,200,000 no longer counts as
    // running, 8,200,001 does. An activity time of 0 or less is exempt from the cutoff. The cutoff
    // is written into the text, which leaves the filter's values as the only bound parameters.
    const std::string sql = "SELECT c.machine_id AS machine_id, SUM(CASE WHEN COALESCE(s.needs_user, 0) = 1 "
                            "AND c.lifecycle = 'live' "
                            "THEN 1 ELSE 0 END) AS needs_you, SUM(CASE WHEN c.last_turn_outcome = 'running' "
                            "AND c.lifecycle = 'live' "
                            "AND (c.last_activity_ms <= 0 OR c.last_activity_ms > " +
                            std::to_string(cutoff) +
                            ") THEN 1 ELSE 0 END) AS running, SUM(CASE WHEN c.lifecycle = 'live' THEN "
                            "COALESCE(s.needs_user, 0) ELSE 0 "
                            "END) AS pending\n" +
                            ConversationListReader::fromClause(false) + "\nWHERE " + where.clause +
                            "\nGROUP BY c.machine_id";
    ConversationCounts counts;
    for (const auto& row : reader.database().query(sql, where.values)) {
        auto number = [&](const char* column) -> std::int64_t {
            try {
                return row.optionalInt64(column).value_or(0);
            } catch (...) {
                return 0;
            }
        };
        std::string machine;
        try {
            machine = row.optionalText("machine_id").value_or("");
        } catch (...) {
            // A machine id that cannot be read counts the row under no machine.
        }
        auto needsYou = number("needs_you");
        auto running = number("running");
        auto pending = number("pending");
        counts.needsYou += needsYou;
        counts.running += running;
        counts.pendingApprovalsTotal += pending;
        // Grouping gives each machine one row, so plain assignment is enough. A row without a
        // machine id has already gone into the totals, which can therefore exceed the sum of a
        // map.
        if (!machine.empty()) {
            counts.needsYouByMachine[machine] = needsYou;
            counts.runningByMachine[machine] = running;
            counts.pendingApprovalsByMachine[machine] = pending;
        }
    }
    return counts;
}

} // namespace zentrova::store
