// The conversation store at the size of a long-used account: a 10,000-session list projected into an
// empty database and the same list handed over again (skipped), then the active list of those 10,000
// conversations read in pages of 200 through the list reader, its first page, and its counts. The
// anchors run beside each on the same migrated schema with plain sqlite3: the conversation, session
// and alias rows inserted with prepared statements in one transaction; a copy of the snapshot; the
// reader's own page statement stepped page by page, each of its columns read as SQLite holds it but
// not decoded (each text prepared once); a grouped count per machine.
// Medians of five rounds; figures are ratios to the anchors.

#include "bench/BenchScratchDatabase.hpp"
#include "db/KXDB.hpp"
#include "store/Conversations/ConversationCounts.hpp"
#include "store/Conversations/ConversationListReader.hpp"
#include "store/Conversations/ConversationWriter.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <sqlite3.h>
#include <string>
#include <vector>

using namespace zentrova;
using namespace zentrova::store;
namespace fs = std::filesystem;

namespace {

// Times writing and reading a generated conversation list against plain sqlite3 on the same
// schema. listSnapshot builds one input that feeds both the writer and plainInsert, each on its
// own empty database. A further database is then written once and kept: repeated writes of the
// same snapshot come first, then the reader, the counts and their plain counterparts all read that
// file. timed and median reduce the runs to one figure per measurement, and the figures are
// printed beside fixed targets without being checked against them.
constexpr int sessionCount = 10000;
constexpr int machineCount = 50;
constexpr int rounds = 5;
constexpr int pageSize = 200;

using zentrova::bench::check;
using zentrova::bench::openPlain;
using zentrova::bench::Scratch;

// SQLite numbers parameters from 1. A value with neither an integer, a real nor a text payload is
// bound as NULL, so a filter that carried another kind of value would need its own branch here.
void bind(sqlite3_stmt* statement, int index, const db::SQLiteValue& value) {
    if (auto* integer = value.integerPayload())
        sqlite3_bind_int64(statement, index, *integer);
    else if (auto* real = value.realPayload())
        sqlite3_bind_double(statement, index, *real);
    else if (auto* text = value.textPayload())
        sqlite3_bind_text(statement, index, text->c_str(), static_cast<int>(text->size()), SQLITE_TRANSIENT);
    else
        sqlite3_bind_null(statement, index);
}

double millisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    // An even count gives the upper of the two middle values: 20 runs pick index 10, the eleventh
    // smallest. The list must not be empty.
    return values[values.size() / 2];
}

/// Median over rounds of the median of `runs` runs, in milliseconds.
double timed(int runs, const std::function<void()>& run) {
    // Calls run rounds times runs times in total, 100 calls for 20 runs. The inner median drops
    // single slow calls and the outer one a slow round; runs must be at least 1, since median
    // indexes into the list.
    std::vector<double> roundMedians;
    for (int r = 0; r < rounds; ++r) {
        std::vector<double> times;
        for (int i = 0; i < runs; ++i) {
            const auto start = std::chrono::steady_clock::now();
            run();
            times.push_back(millisecondsSince(start));
        }
        roundMedians.push_back(median(times));
    }
    return median(roundMedians);
}

std::string machineID(int i) {
    // Wraps around the 50 machines, so each one owns 200 of the 10,000 sessions, and session 123
    // belongs to machine-23.
    return "machine-" + std::to_string(i % machineCount);
}

ConversationListSnapshot listSnapshot() {
    ConversationListSnapshot snapshot{.now = 5'000'000};
    // Every third machine, from number 0, is offline: 17 of the 50.
    for (int m = 0; m < machineCount; ++m)
        snapshot.machines.push_back(ConversationMachineRecord{.machineID = machineID(m),
                                                              .host = "host-" + std::to_string(m),
                                                              .lastSeenMs = 4'000'000,
                                                              .confirmedByServer = true,
                                                              .isOnline = m % 3 != 0});
    for (int i = 0; i < sessionCount; ++i) {
        // The offset keeps the last group at twelve digits for each i, so ids have equal length
        // and sort as text in the order of i.
        const std::string id = "0190c0de-0000-7000-8000-" + std::to_string(100000000000 + i);
        // Activity times are scattered against creation order: session 300 gets 300 * 37 % 9973 =
        // 1127, hence 2,001,127. Since i and i + 9973 give the same remainder, the last 27
        // sessions share their times with the first 27, and paging has to break those ties by id.
        // Agents alternate between even and odd numbers.
        ConversationListSessionRecord session{
            .sessionID = id,
            .machineID = machineID(i),
            .agentID = i % 2 ? "codex" : "claude",
            .tag = id,
            .titleNative = "Session " + std::to_string(i),
            .titlePrompt = "fix the failing build on the release branch",
            .nativeKeys = {(i % 2 ? "codex:" : "claude:") + std::to_string(i)},
            .active = i % 10 == 0,
            .channel = domain::ConversationMember::Channel::liveSession,
            .createdAt = 1'000'000 + i,
            .updatedAt = 2'000'000 + i * 37 % 9973,
            .lastMessageAt = 2'000'000 + i * 37 % 9973,
            .serverSequence = i % 400,
            .firstUserText = "Please look at the failing test in the search module and tell me why it breaks",
            .lastAgentText =
                "The fixture closes the database before the last read; moving the close fixes it.",
            .aliasSource = db::ConversationAliasSource::server};
        // The sessions marked active, one in ten, are also the ones with a running turn; the
        // others keep the field's default.
        if (i % 10 == 0)
            session.lastTurnOutcome = db::ConversationLastTurnOutcome::running;
        snapshot.sessions.push_back(std::move(session));
    }
    return snapshot;
}

/// The rows the projection must write at least, inserted with plain sqlite3 in one transaction.
void plainInsert(sqlite3* db, const ConversationListSnapshot& snapshot) {
    // Everything from here to COMMIT lies within the caller's clock, preparing the four statements
    // included.
    check(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), db);
    sqlite3_stmt *machine = nullptr, *conversation = nullptr, *session = nullptr, *alias = nullptr;
    check(sqlite3_prepare_v2(db, "INSERT INTO machine (machine_id, host, last_seen_ms) VALUES (?, ?, ?)", -1,
                             &machine, nullptr),
          db);
    check(sqlite3_prepare_v2(
              db,
              "INSERT INTO conversation (conversation_id, machine_id, agent_id, primary_session_id, "
              "title_native, title_prompt, created_ms, updated_ms, last_activity_ms) VALUES (?, ?, ?, "
              "?, ?, ?, ?, ?, ?)",
              -1, &conversation, nullptr),
          db);
    check(sqlite3_prepare_v2(
              db,
              "INSERT INTO session (session_id, conversation_id, tag, active, seq_server, created_ms, "
              "updated_ms) VALUES (?, ?, ?, ?, ?, ?, ?)",
              -1, &session, nullptr),
          db);
    check(sqlite3_prepare_v2(
              db,
              "INSERT INTO conversation_alias (kind, value, conversation_id, source, created_ms) "
              "VALUES (?, ?, ?, 'server', ?)",
              -1, &alias, nullptr),
          db);
    auto text = [](sqlite3_stmt* statement, int index, const std::string& value) {
        sqlite3_bind_text(statement, index, value.c_str(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
    };
    // Resetting right after the step lets the next row bind its values. Bindings survive a reset,
    // so each caller must set every parameter again or the previous row's value is written.
    auto step = [&](sqlite3_stmt* statement) {
        check(sqlite3_step(statement), db);
        sqlite3_reset(statement);
    };
    for (const auto& m : snapshot.machines) {
        text(machine, 1, m.machineID);
        // The optional fields are read without a test here and below; listSnapshot fills each of
        // them, and another snapshot would have to do the same.
        text(machine, 2, *m.host);
        sqlite3_bind_int64(machine, 3, *m.lastSeenMs);
        step(machine);
    }
    int n = 0;
    for (const auto& s : snapshot.sessions) {
        // Conversations are numbered in snapshot order from c-0, and the session and alias rows of
        // the same pass reuse that id.
        const std::string conversationID = "c-" + std::to_string(n++);
        text(conversation, 1, conversationID);
        text(conversation, 2, s.machineID);
        text(conversation, 3, s.agentID);
        text(conversation, 4, s.sessionID);
        text(conversation, 5, *s.titleNative);
        text(conversation, 6, *s.titlePrompt);
        sqlite3_bind_int64(conversation, 7, s.createdAt);
        sqlite3_bind_int64(conversation, 8, s.updatedAt);
        // The snapshot gives the last message and the update the same time, so updatedAt serves
        // for the last activity as well.
        sqlite3_bind_int64(conversation, 9, s.updatedAt);
        step(conversation);
        text(session, 1, s.sessionID);
        text(session, 2, conversationID);
        text(session, 3, s.tag);
        sqlite3_bind_int(session, 4, s.active ? 1 : 0);
        sqlite3_bind_int64(session, 5, *s.serverSequence);
        sqlite3_bind_int64(session, 6, s.createdAt);
        sqlite3_bind_int64(session, 7, s.updatedAt);
        step(session);
        // Three aliases point each session at its conversation. For session 0 the native one is
        // machine-0|claude:0. With 50 machines, 10,000 conversations and 10,000 sessions, the
        // 30,000 aliases bring the total to 50,050 rows. front() needs at least one native key.
        for (const auto& [kind, value] : {std::pair<std::string, std::string>{"session", s.sessionID},
                                          {"tag", "tag:" + s.tag},
                                          {"native", s.machineID + "|" + s.nativeKeys.front()}}) {
            text(alias, 1, kind);
            text(alias, 2, value);
            text(alias, 3, conversationID);
            sqlite3_bind_int64(alias, 4, snapshot.now);
            step(alias);
        }
    }
    for (auto* statement : {machine, conversation, session, alias})
        sqlite3_finalize(statement);
    check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
}

/// A fresh migrated database file in a new scratch folder.
std::unique_ptr<Scratch> migrated() {
    auto scratch = std::make_unique<Scratch>();
    scratch->migrate();
    return scratch;
}

/// The reader's page statement stepped page by page with plain sqlite3, keyset as the reader does:
/// each of its two texts (the first page, the pages after a cursor) prepared once, the limit bound
/// once, the cursor's values bound for each page. Every column the list needs is read as SQLite
/// holds it (its type, an integer's value, a text's bytes), without making a string of it.
int plainPages(sqlite3* db, int maximumPages) {
    int rows = 0;
    std::optional<ConversationListCursor> cursor;
    sqlite3_stmt* first = nullptr;
    sqlite3_stmt* after = nullptr;
    std::string lastID;
    std::int64_t lastActivity = 0;
    std::size_t seen = 0;
    for (int page = 0; page < maximumPages; ++page) {
        auto filter = ConversationListReader::filter(ConversationListView::active, std::nullopt, std::nullopt,
                                                     std::nullopt, cursor);
        // A reference to the pointer, so the prepare below stores its statement in first or after.
        // The first page has no cursor; later pages share the other text, because only the
        // cursor's values change.
        sqlite3_stmt*& statement = cursor ? after : first;
        if (statement == nullptr) {
            check(sqlite3_prepare_v2(db, ConversationListReader::pageStatement(filter).c_str(), -1,
                                     &statement, nullptr),
                  db);
            // The limit is the parameter after the filter's values, so three values would put it
            // at index 4. It is bound once because a reset keeps bindings.
            sqlite3_bind_int(statement, static_cast<int>(filter.values.size()) + 1, pageSize);
        } else {
            sqlite3_reset(statement);
        }
        int index = 1;
        // Runs for each page, the reused statement included, since a new cursor brings new values.
        for (const auto& value : filter.values)
            bind(statement, index++, value);
        const int columns = sqlite3_column_count(statement);
        int inPage = 0;
        while (sqlite3_step(statement) == SQLITE_ROW) {
            ++inPage;
            for (int c = 0; c < columns; ++c) {
                sqlite3_value* value = sqlite3_column_value(statement, c);
                if (sqlite3_value_type(value) == SQLITE_INTEGER) {
                    // Adding up what was read, with DoNotOptimize at the end, keeps the column
                    // reads from being optimized away.
                    seen += static_cast<std::size_t>(sqlite3_value_int64(value));
                } else if (sqlite3_value_type(value) == SQLITE_TEXT) {
                    // The text is fetched before its length because the fetch may convert the
                    // value, and the byte count then belongs to the converted form.
                    const unsigned char* text = sqlite3_value_text(value);
                    seen += static_cast<std::size_t>(sqlite3_value_bytes(value)) + (text ? text[0] : 0);
                }
            }
            // Positions 6 and 0 must hold the activity time and the conversation id in the
            // reader's page statement; a change to its column order has to be followed here.
            lastActivity = sqlite3_column_int64(statement, 6);
            // Copied into a string because SQLite's pointer is valid just until the statement is
            // stepped or reset again. After the loop it holds the id of the page's last row.
            lastID.assign(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
        }
        rows += inPage;
        // A page that is not full ends the list. If the row count is a multiple of the page size,
        // one more empty page is read: 10,000 rows take 50 full pages and a 51st without rows.
        if (inPage < pageSize)
            break;
        cursor = ConversationListCursor{lastActivity, lastID};
    }
    benchmark::DoNotOptimize(seen);
    // Finalizing a null statement does nothing, so a run that stopped after one page needs no test
    // for after.
    sqlite3_finalize(first);
    sqlite3_finalize(after);
    return rows;
}

int plainCounts(sqlite3* db) {
    sqlite3_stmt* statement = nullptr;
    // The comparison yields 1 or 0, so SUM counts the running conversations, and a missing outcome
    // gives NULL, which SUM skips. SQLite computes the aggregates while stepping, so counting the
    // groups is enough to make it do the work.
    check(sqlite3_prepare_v2(
              db,
              "SELECT c.machine_id, COUNT(*), SUM(c.last_turn_outcome = 'running') FROM conversation c "
              "WHERE c.deleted_ms IS NULL AND c.trashed_ms IS NULL GROUP BY c.machine_id",
              -1, &statement, nullptr),
          db);
    int groups = 0;
    while (sqlite3_step(statement) == SQLITE_ROW)
        ++groups;
    sqlite3_finalize(statement);
    return groups;
}

void BM_ConversationStore(benchmark::State& state) {
    const auto snapshot = listSnapshot();
    for (auto _ : state) {
        // Projection into an empty database: each run on a fresh file, opened beforehand.
        std::vector<double> project, projectAnchor;
        for (int r = 0; r < rounds; ++r) {
            auto scratch = migrated();
            auto database = std::make_shared<db::KXDB>(scratch->database(), false, false);
            // The writer gets its database and its time through callables. The fixed time equals
            // the snapshot's now, so the real clock has no part in the runs.
            ConversationWriter writer([database] { return database; },
                                      [] { return std::int64_t{5'000'000}; });
            auto start = std::chrono::steady_clock::now();
            writer.write(snapshot);
            project.push_back(millisecondsSince(start));
            // Stops the program if the projection did not store all 10,000 conversations, since
            // its time would then mean nothing. The check runs after the time has been taken.
            if (database->scalarInt64("SELECT COUNT(*) FROM conversation").value_or(0) != sessionCount)
                std::abort();

            // The plain inserts get their own migrated file, so they too start empty and don't
            // collide with rows the writer stored.
            auto plainScratch = migrated();
            sqlite3* plain = openPlain(plainScratch->database());
            start = std::chrono::steady_clock::now();
            plainInsert(plain, snapshot);
            projectAnchor.push_back(millisecondsSince(start));
            sqlite3_close(plain);
        }

        auto scratch = migrated();
        auto database = std::make_shared<db::KXDB>(scratch->database(), false, false);
        ConversationWriter writer([database] { return database; }, [] { return std::int64_t{5'000'000}; });
        // This untimed write stores the list, so the timed ones below meet a snapshot that has not
        // changed.
        writer.write(snapshot);
        const double skip = timed(20, [&] { writer.write(snapshot); });
        // The snapshot copy touches each session once, which gives the skipped write a yardstick
        // that grows with the list.
        const double skipAnchor =
            timed(20, [&] { benchmark::DoNotOptimize(ConversationListSnapshot(snapshot)); });

        ConversationListReader reader(*database);
        std::size_t listed = 0;
        const double all = timed(10, [&] {
            listed = reader
                         .all(ConversationListView::active, std::nullopt, std::nullopt, std::nullopt,
                              pageSize, sessionCount * 2)
                         .size();
        });
        const double first = timed(50, [&] {
            benchmark::DoNotOptimize(reader.page(ConversationListView::active, std::nullopt, std::nullopt,
                                                 std::nullopt, pageSize));
        });
        const double counts = timed(20, [&] {
            benchmark::DoNotOptimize(ConversationCounts::query(reader, ConversationListView::active,
                                                               std::nullopt, std::nullopt, 5'000'000));
        });
        // Opened after the last write to the same file, so the plain queries read the rows that
        // the reader listed.
        sqlite3* plain = openPlain(scratch->database());
        int plainListed = 0;
        // 1,000 pages of 200 allow 200,000 rows, far above the 10,000 stored, so the short last
        // page ends the walk and not this limit.
        const double allAnchor = timed(10, [&] { plainListed = plainPages(plain, 1000); });
        // With a maximum of one page the cursor's statement is not prepared. The first page's
        // statement is compiled again in each of the 50 runs, and that is part of the time.
        const double firstAnchor = timed(50, [&] { benchmark::DoNotOptimize(plainPages(plain, 1)); });
        const double countsAnchor = timed(20, [&] { benchmark::DoNotOptimize(plainCounts(plain)); });
        sqlite3_close(plain);

        const double projected = median(project), projectedAnchor = median(projectAnchor);
        std::printf("projection of %d sessions: %.1f ms (target 3000), plain inserts %.1f ms, ratio %.2f\n",
                    sessionCount, projected, projectedAnchor, projected / projectedAnchor);
        std::printf("unchanged snapshot skipped: %.3f ms (target 5), snapshot copy %.3f ms, ratio %.2f\n",
                    skip, skipAnchor, skip / skipAnchor);
        std::printf(
            "active list, all %zu rows in pages of %d: %.2f ms (target 50), plain pages (%d rows) %.2f ms, "
            "ratio %.2f\n",
            listed, pageSize, all, plainListed, allAnchor, all / allAnchor);
        std::printf("first page: %.3f ms (target 2), plain %.3f ms, ratio %.2f\n", first, firstAnchor,
                    first / firstAnchor);
        std::printf("counts: %.2f ms, plain grouped count %.2f ms, ratio %.2f\n", counts, countsAnchor,
                    counts / countsAnchor);
    }
}

} // namespace

// The body repeats each measurement itself, so a single iteration is fixed and each line of
// results is printed once.
BENCHMARK(BM_ConversationStore)->Iterations(1)->Unit(benchmark::kMillisecond);
