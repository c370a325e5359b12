// The visibility reads of a snapshot load and a usage history read on an account of long use: 50
// computers, 1,500 installed agents, 10,000 conversations, 200 overrides and 90 days of usage for 40
// (computer, agent) pairs, written through the row models. Timed through KXVisibility and
// USRepository and, as the anchor, as the same SELECT statements run with plain sqlite3 over the same
// file (prepared once, rows stepped and their columns read). Medians of five rounds of 50 loads each.

#include "bench/BenchScratchDatabase.hpp"
#include "db/KXDB.hpp"
#include "db/Repositories/CARepository.hpp"
#include "db/Repositories/CVRepository.hpp"
#include "db/Repositories/STRepository.hpp"
#include "db/Repositories/USRepository.hpp"
#include "db/Visibility/KXVisibility.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sqlite3.h>
#include <string>
#include <vector>

using namespace zentrova::db;
namespace fs = std::filesystem;

namespace {

constexpr int machineCount = 50;
constexpr int agentsPerMachine = 30;
constexpr int conversationCount = 10000;
constexpr int overrideCount = 200;
constexpr int usagePairs = 40;
constexpr int usageDays = 90;
constexpr int rounds = 5;
constexpr int loadsPerRound = 50;

using zentrova::bench::check;
using zentrova::bench::Scratch;

// Both fill and the benchmark form ids here, which is how the history read finds the computer that
// was written.
std::string machineID(int i) {
    return "machine-" + std::to_string(i);
}

/// Thirty agent ids: the first ones of the catalog, then agents the catalog does not know.
std::vector<std::string> agentIDs(KXDB& database) {
    // The list must come out the same on each call: fill uses it to write the rows, and the
    // benchmark asks again to learn which agent agents[1] is.
    std::vector<std::string> ids;
    for (const AgentDef& def : database.ca().agentDefs().list({}, {SQLOrder::asc("sort_order")}))
        if (ids.size() < 20)
            ids.push_back(def.agentID);
    // Tops the list up to thirty however many the catalog gave. After twenty catalog agents come
    // tool-0, custom:backend-1, tool-2 and so on to custom:backend-9.
    for (int i = 0; ids.size() < agentsPerMachine; ++i)
        ids.push_back(i % 2 ? "custom:backend-" + std::to_string(i) : "tool-" + std::to_string(i));
    return ids;
}

// The offset counts from zero and must lie in 0 to 364, since a larger one would run past the
// table of months. The zero-padded text sorts in date order, on which the `"day" >= ?` comparison
// in daysSQL rests.
std::string day(int offset) {
    // 2026-01-01 plus `offset` days, within one year.
    static const int lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int month = 0;
    // Whole months are taken off until the rest fits: 89 less 31 is 58, less 28 is 30, which is
    // below March's 31, so day(89) is 2026-03-31.
    while (offset >= lengths[month])
        offset -= lengths[month++];
    char text[32];
    std::snprintf(text, sizeof text, "2026-%02d-%02d", month + 1, offset + 1);
    return text;
}

// Everything is written in one transaction, since a commit for each of the more than ten thousand
// rows would make the setup far slower. The patterns are plain remainders without random numbers,
// so each run measures the same data.
void fill(KXDB& database) {
    const std::vector<std::string> agents = agentIDs(database);
    database.transaction([&](KXDB& db) {
        CARepository ca = db.ca();
        for (int m = 0; m < machineCount; ++m) {
            Machine row{machineID(m)};
            row.host = "host-" + std::to_string(m);
            // Every third computer gets a nickname, with a capital or a small initial by turns
            // (laptop 0, Studio 3, laptop 6); machinesSQL sorts its names without regard to case.
            if (m % 3 == 0)
                row.nickname = (m % 2 ? "Studio " : "laptop ") + std::to_string(m);
            // One computer in five (4, 9, 14 and so on) is left without a last-seen time, so the
            // rows also include that case.
            if (m % 5 != 4)
                row.lastSeenMs = 1000 + m;
            row.confirmedByServer = m % 7 == 0;
            row.v = 1;
            ca.machines().upsert(row);
            // Adding m shifts the pattern from computer to computer: computer 0 gets false for
            // agents 0, 4, 8 and computer 1 for agents 3, 7, 11. The same agent is thus true on
            // some computers and false on others.
            for (int a = 0; a < agentsPerMachine; ++a)
                ca.machineAgents().upsert({machineID(m), agents[a], (m + a) % 4 != 0, "1.0",
                                           MachineAgentReadiness::ready, MachineAgentAuthState::loggedIn,
                                           std::nullopt, std::nullopt, std::nullopt, 1});
        }
        CVRepository cv = db.cv();
        // The two remainders repeat together after 150 conversations, the least common multiple of
        // 50 and 30. The 10,000 therefore spread over 150 (computer, agent) pairs, with 66 or 67
        // on each.
        for (int c = 0; c < conversationCount; ++c)
            cv.insertConversation({.conversationID = "conversation-" + std::to_string(c),
                                   .machineID = machineID(c % machineCount),
                                   .agentID = agents[c % agentsPerMachine],
                                   .createdMs = 1,
                                   .updatedMs = 1,
                                   .lastActivityMs = 1 + c,
                                   .v = 1});
        KXVisibility visibility = db.visibility();
        const auto modules = db.st().moduleDefs().list();
        for (int o = 0; o < overrideCount; ++o) {
            // One override in five hides; the rest show.
            const int pick = o / 4;
            const auto mode = pick % 5 == 0 ? VisibilityOverrideMode::hide : VisibilityOverrideMode::show;
            switch (o % 4) {
            case 0:
                visibility.setOverride(VisibilityOverrideEntityType::machine, machineID(pick % machineCount),
                                       mode, o);
                break;
            case 1:
                // These ids occur in neither the catalog part nor the made-up part of agentIDs, so
                // fill installs them on no computer and gives them no conversations.
                visibility.setOverride(VisibilityOverrideEntityType::agent, "ghost-" + std::to_string(pick),
                                       mode, o);
                break;
            case 2:
                // The remainder wraps round when there are fewer than 50 modules, so one module
                // can be set several times. The module list must not be empty, as the remainder
                // would divide by zero.
                visibility.setOverride(VisibilityOverrideEntityType::module,
                                       modules[static_cast<std::size_t>(pick) % modules.size()].moduleID,
                                       mode, o);
                break;
            default:
                visibility.setOverride(VisibilityOverrideEntityType::usageAgent,
                                       agents[pick % agentsPerMachine], mode, o);
            }
            // With more than four modules, o = 19 clears module 4, which o = 18 had just set,
            // while o = 9 clears module 2 one step before o = 10 sets it. The clears thus fall
            // both after and before a module's own turn.
            if (o % 10 == 9)
                visibility.clearOverride(VisibilityOverrideEntityType::module,
                                         modules[static_cast<std::size_t>(pick) % modules.size()].moduleID,
                                         o);
        }
        USRepository us = db.us();
        for (int p = 0; p < usagePairs; ++p) {
            // The 40 pairs are distinct: p % 10 picks the computer, and each block of ten moves on
            // to another group of agents, 0 to 3, 5 to 8, 10 to 13 and 15 to 18. p = 23 gives
            // machine-3 with agent 13, and p = 1 gives machine-1 with agent 1, the pair whose
            // history is read back.
            const std::string machine = machineID(p % 10), agent = agents[p % 4 + (p / 10) * 5];
            us.upsertAgentStatus(machine, agent,
                                 p % 5 ? UsageAgentStatusStatus::ok : UsageAgentStatusStatus::unavailable,
                                 5000);
            us.saveUsageWindow(machine, agent, "five_hour", {.usedPercent = 12.5 + p, .resetsMs = 9000});
            us.usageWindows().upsert(
                {machine, agent, "seven_day", {}, {}, {}, {}, {}, {}, {}, {}, false, true, true});
            // The total is kept equal to input plus output: for d = 5 that is 1005 + 200 = 1205.
            // The 40 pairs with 90 days each make 3,600 rows, of which a history read needs 90.
            for (int d = 0; d < usageDays; ++d)
                us.recordUsageDay(machine, agent, day(d), "Asia/Shanghai", 6000,
                                  {.inputTokens = 1000 + d,
                                   .outputTokens = 200,
                                   .tokens = 1200 + d,
                                   .costUSDMicros = 15000 + d,
                                   .quality = UsageDayQuality::complete});
        }
    });
}

double millisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Rounds hold 50 loads, an even count, so index 25 takes the upper of the two middle times; over
// the five rounds index 2 is the exact middle.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

/// One prepared statement stepped through, every column read the way a decoder reads it.
struct PlainQuery {
    // The connection is borrowed and the statement owned. An object must not be copied, since both
    // destructors would finalize the same statement.
    sqlite3* db;
    sqlite3_stmt* statement = nullptr;
    PlainQuery(sqlite3* connection, const char* sql)
        : db(connection) {
        check(sqlite3_prepare_v2(db, sql, -1, &statement, nullptr), db);
    }
    ~PlainQuery() { sqlite3_finalize(statement); }
    std::size_t run(const std::vector<std::string>& texts = {}) {
        // A statement that has been stepped must be reset before it can be bound again, so this
        // comes ahead of the binding. It also starts the query from its first row.
        sqlite3_reset(statement);
        // SQLite numbers its parameters from 1, so texts[0] goes to the first question mark.
        // SQLITE_TRANSIENT makes SQLite take its own copy of the text.
        for (std::size_t i = 0; i < texts.size(); ++i)
            sqlite3_bind_text(statement, static_cast<int>(i + 1), texts[i].c_str(), -1, SQLITE_TRANSIENT);
        std::size_t rows = 0, bytes = 0;
        int rc;
        while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
            ++rows;
            for (int c = 0; c < sqlite3_column_count(statement); ++c) {
                // The type is asked before the value is read, because a reading call may convert
                // the column. Text is copied into a string as a decoder would do; the rest is read
                // as an integer, with NULL giving 0.
                if (sqlite3_column_type(statement, c) == SQLITE_TEXT)
                    bytes +=
                        std::string(reinterpret_cast<const char*>(sqlite3_column_text(statement, c))).size();
                else
                    bytes += static_cast<std::size_t>(sqlite3_column_int64(statement, c));
            }
        }
        // The loop ends on anything but a row, so the last code has to be looked at here to tell
        // the end of the rows from an error halfway.
        check(rc, db);
        // Keeps the compiler from dropping the column reads, whose sum is used nowhere else.
        benchmark::DoNotOptimize(bytes);
        return rows;
    }
};

// The statements KXVisibility and USRepository run.
constexpr const char* machinesSQL =
    "SELECT \"machine_id\", \"display_name\", \"last_seen_ms\", \"monitor_only\", \"connected\", "
    "\"has_conversation\", \"used_before\" FROM \"v_visible_machine\" "
    "ORDER BY \"display_name\" COLLATE NOCASE, \"machine_id\"";
// The left join keeps agents that have no agent_def row, and COALESCE then shows the id as the
// name, as for tool-0. The id at the end of the ordering settles ties between equal names.
constexpr const char* agentsSQL =
    "SELECT v.\"agent_id\", v.\"in_catalog\", v.\"def_enabled\", v.\"sort_order\", v.\"installed_any\", "
    "v.\"custom_configured\", v.\"used_before\", v.\"has_conversation\", v.\"override_mode\", v.\"visible\", "
    "v.\"startable\", COALESCE(d.\"display_name\", v.\"agent_id\") AS \"display_name\" "
    "FROM \"v_agent_visibility\" v LEFT JOIN \"agent_def\" d ON d.\"agent_id\" = v.\"agent_id\" "
    "ORDER BY v.\"sort_order\", COALESCE(d.\"display_name\", v.\"agent_id\") COLLATE NOCASE, v.\"agent_id\"";
constexpr const char* modulesSQL =
    "SELECT \"module_id\", \"surfaces\", \"kind\", \"sort_order\", \"has_data\", "
    "\"visible\" FROM \"v_module_visibility\" ORDER BY \"sort_order\", \"module_id\"";
// The ratios mean something only while these texts match what the repositories run, so a changed
// query there has to be repeated here.
constexpr const char* tiersSQL = "SELECT \"machine_id\", \"agent_id\", \"status\", \"tier\", \"has_quota\" "
                                 "FROM \"v_usage_agent_tier\" ORDER BY \"machine_id\", \"agent_id\"";
// The three parameters are bound in the order computer, agent, first day.
constexpr const char* daysSQL =
    "SELECT * FROM \"usage_day\" WHERE (\"machine_id\" = ?) AND (\"agent_id\" = ?) "
    "AND (\"day\" >= ?) ORDER BY \"day\" ASC";

void BM_VisibilitySnapshotLoad(benchmark::State& state) {
    Scratch scratch;
    KXDB database(scratch.database(), false, false);
    // Filling happens once, ahead of the benchmark loop, and so stays out of the measured times.
    fill(database);
    const std::vector<std::string> agents = agentIDs(database);
    const std::string historyMachine = machineID(1), historyAgent = agents[1];
    sqlite3* plain = nullptr;
    // A second connection to the same file, opened after KXDB because read-only mode without the
    // create flag needs an existing file.
    check(sqlite3_open_v2(scratch.database().c_str(), &plain, SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX,
                          nullptr),
          plain);
    KXVisibility visibility = database.visibility();
    USRepository us = database.us();
    for (auto _ : state) {
        std::vector<double> loads, anchorLoads, days, anchorDays;
        // These run on through all the rounds, so each of the four views is judged by the median
        // of 250 times, not by a median of medians.
        std::vector<double> partTimes[4];
        std::size_t machines = 0, agentRows = 0, modules = 0, tiers = 0, dayRows = 0;
        // Prepared outside the timed spans, so the anchor pays for stepping and reading but not
        // for parsing SQL. The objects end with the loop body, before the connection is closed.
        PlainQuery qMachines(plain, machinesSQL), qAgents(plain, agentsSQL), qModules(plain, modulesSQL),
            qTiers(plain, tiersSQL), qDays(plain, daysSQL);
        for (int round = 0; round < rounds; ++round) {
            std::vector<double> load, anchorLoad, dayRead, anchorDay;
            for (int i = 0; i < loadsPerRound; ++i) {
                auto start = std::chrono::steady_clock::now();
                machines = visibility.visibleMachines().size();
                agentRows = visibility.allAgents().size();
                modules = visibility.allModules().size();
                tiers = visibility.usageTiers().size();
                load.push_back(millisecondsSince(start));

                // The four queries are timed one by one and added up, which yields the total of a
                // load and the share of each view from the same runs.
                double anchor = 0;
                PlainQuery* parts[] = {&qMachines, &qAgents, &qModules, &qTiers};
                for (std::size_t q = 0; q < 4; ++q) {
                    start = std::chrono::steady_clock::now();
                    parts[q]->run();
                    const double spent = millisecondsSince(start);
                    partTimes[q].push_back(spent);
                    anchor += spent;
                }
                anchorLoad.push_back(anchor);

                start = std::chrono::steady_clock::now();
                // day(0) is the first day written, so the lower bound takes in the pair's whole
                // history.
                dayRows = us.usageDays(historyMachine, historyAgent, day(0)).size();
                dayRead.push_back(millisecondsSince(start));

                start = std::chrono::steady_clock::now();
                qDays.run({historyMachine, historyAgent, day(0)});
                anchorDay.push_back(millisecondsSince(start));
            }
            // Each round shrinks to its median and the final figure is the median of those five,
            // so a single disturbed round cannot move it far.
            loads.push_back(median(load));
            anchorLoads.push_back(median(anchorLoad));
            days.push_back(median(dayRead));
            anchorDays.push_back(median(anchorDay));
        }
        // The ratio is repository time over plain time: 3 ms against 2 ms gives 1.50, half as much
        // again spent above sqlite3.
        const double l = median(loads), la = median(anchorLoads), d = median(days), da = median(anchorDays);
        std::printf(
            "snapshot load (%zu machines, %zu agents, %zu modules, %zu tiers): %.3f ms, plain sqlite3 "
            "%.3f ms, ratio %.2f\n",
            machines, agentRows, modules, tiers, l, la, l / la);
        std::printf(
            "  plain sqlite3 by view: machines %.3f ms, agents %.3f ms, modules %.3f ms, tiers %.3f ms\n",
            median(partTimes[0]), median(partTimes[1]), median(partTimes[2]), median(partTimes[3]));
        std::printf("usageDays, %zu days of one pair: %.3f ms, plain sqlite3 %.3f ms, ratio %.2f\n", dayRows,
                    d, da, d / da);
        // The counters carry the medians into the benchmark's report; its own time covers the
        // whole loop body, both sides and all rounds together.
        state.counters["snapshot_ms"] = l;
        state.counters["snapshot_ratio"] = l / la;
        state.counters["usage_days_ms"] = d;
        state.counters["usage_days_ratio"] = d / da;
    }
    // sqlite3_close refuses while statements are still open, so it must come after the loop, whose
    // PlainQuery objects have finalized theirs by then.
    sqlite3_close(plain);
}

} // namespace

// One iteration is enough, since the body does its own rounds and loads; more would repeat the
// whole table and overwrite the counters.
BENCHMARK(BM_VisibilitySnapshotLoad)->Iterations(1)->Unit(benchmark::kMillisecond);
