// The account database under load: 100,000 rows written through the table repository in one
// transaction (1,000 with one transaction per row, which waits for the disk at every commit) and read back,
// and a full-text query over 100,000 messages; each next to plain SQLite calls doing the same work on the
// same schema. The insert rounds print the ratio of the medians of five rounds, repository over plain
// sqlite3.

#include "bench/BenchScratchDatabase.hpp"
#include "db/Core/TableRepository.hpp"
#include "db/KXDB.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <sqlite3.h>
#include <string>
#include <time.h>
#include <vector>

using namespace zentrova::db;
namespace fs = std::filesystem;

namespace {

constexpr int rowCount = 100000;

/// A sync cursor row: a small keyed row of the live schema.
struct Cursor {
    std::string scope, key, value;
    std::int64_t updatedMs = 0;
    std::int64_t v = 1;

    static const KXDBTableSchema& table() {
        using Kind = KXDBColumnSchema::Kind;
        static const KXDBTableSchema schema{"sync_cursor",
                                            {{"scope", Kind::text, false, false},
                                             {"key", Kind::text, false, false},
                                             {"value", Kind::text, false, false},
                                             {"updated_ms", Kind::integer, false, false},
                                             {"v", Kind::integer, false, true}},
                                            {"scope", "key"},
                                            std::nullopt};
        return schema;
    }
    static Cursor fromRow(const SQLiteRow& row) {
        return {row.text("scope"), row.text("key"), row.text("value"), row.int64("updated_ms"),
                row.int64("v")};
    }
    KXDBStoredValues storedValues() const {
        return {{"scope", scope}, {"key", key}, {"value", value}, {"updated_ms", updatedMs}, {"v", v}};
    }
};

Cursor cursor(int i) {
    return {"bench", "key-" + std::to_string(i), "position " + std::to_string(i * 7), i, 1};
}

using zentrova::bench::check;
using zentrova::bench::openPlain;
using zentrova::bench::Scratch;

/// Plain SQLite on the same file: one prepared statement, reset and rebound for every row.
void plainInsert(sqlite3* db, int from, int count, bool oneTransaction) {
    if (oneTransaction)
        check(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), db);
    sqlite3_stmt* insert = nullptr;
    check(sqlite3_prepare_v2(
              db, "INSERT INTO sync_cursor (scope, key, value, updated_ms, v) VALUES (?, ?, ?, ?, ?)", -1,
              &insert, nullptr),
          db);
    for (int i = from; i < from + count; ++i) {
        Cursor c = cursor(i);
        sqlite3_reset(insert);
        sqlite3_bind_text(insert, 1, c.scope.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 2, c.key.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 3, c.value.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(insert, 4, c.updatedMs);
        sqlite3_bind_int64(insert, 5, c.v);
        check(sqlite3_step(insert), db);
    }
    sqlite3_finalize(insert);
    if (oneTransaction)
        check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
}

/// Every row read back into a list of records, as the repository's list returns them.
std::vector<Cursor> plainReadBack(sqlite3* db) {
    sqlite3_stmt* select = nullptr;
    check(sqlite3_prepare_v2(db, "SELECT scope, key, value, updated_ms, v FROM sync_cursor", -1, &select,
                             nullptr),
          db);
    std::vector<Cursor> rows;
    while (sqlite3_step(select) == SQLITE_ROW) {
        rows.push_back({reinterpret_cast<const char*>(sqlite3_column_text(select, 0)),
                        reinterpret_cast<const char*>(sqlite3_column_text(select, 1)),
                        reinterpret_cast<const char*>(sqlite3_column_text(select, 2)),
                        sqlite3_column_int64(select, 3), sqlite3_column_int64(select, 4)});
    }
    sqlite3_finalize(select);
    benchmark::DoNotOptimize(rows.data());
    return rows;
}

/// Wall-clock and CPU time of the calling thread, in milliseconds. On a loaded machine the CPU time
/// is the steadier measure of the work done; the wall clock includes the waits for the disk.
struct Stopwatch {
    std::chrono::steady_clock::time_point wall = std::chrono::steady_clock::now();
    double cpu = cpuMilliseconds();

    static double cpuMilliseconds() {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
    }
    double wallMs() const {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wall).count();
    }
    double cpuMs() const { return cpuMilliseconds() - cpu; }
};

struct Timing {
    double wallMs = 0, cpuMs = 0;
    double readCPUMs = 0; ///< the read-back's share of cpuMs
};

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

constexpr int rounds = 5;
/// One transaction per row waits for the disk on every commit, so that mode writes fewer rows.
constexpr int perRowCount = 1000;

/// One round through the repository on a fresh database: the inserts, then every row read back.
/// `hitRate` gets the statement cache's share of uses served without a prepare.
Timing repositoryRound(int rows, bool oneTransaction, double& hitRate) {
    Scratch scratch;
    // Created and closed first, as for the plain round, so that both start from a checkpointed file
    // and neither commit carries the migrations' pages.
    scratch.migrate();
    KXDB database(scratch.database(), false, false);
    TableRepository<Cursor> cursors(database);
    const auto before = database.connection().statementCacheStats();
    const Stopwatch watch;
    auto insertAll = [&] {
        for (int i = 0; i < rows; ++i)
            cursors.insert(cursor(i));
    };
    if (oneTransaction)
        database.transaction([&](KXDB&) { insertAll(); });
    else
        insertAll();
    const double written = watch.cpuMs();
    auto back = cursors.list();
    const Timing elapsed{watch.wallMs(), watch.cpuMs(), watch.cpuMs() - written};
    if (back.size() != static_cast<std::size_t>(rows)) {
        std::fprintf(stderr, "repository: rows missing\n");
        std::abort();
    }
    const auto after = database.connection().statementCacheStats();
    const double hits = static_cast<double>(after.hits - before.hits);
    const double uses = hits + static_cast<double>(after.misses - before.misses);
    hitRate = uses > 0 ? hits / uses : 0;
    database.close();
    if (database.connection().statementCacheStats().cached != 0) {
        std::fprintf(stderr, "repository: statements left after close\n");
        std::abort();
    }
    return elapsed;
}

/// The same round in plain SQLite on the same schema: one prepared insert, one prepared select whose
/// rows are kept in a vector of records, as the repository hands them back.
Timing plainRound(int rows, bool oneTransaction) {
    Scratch scratch;
    scratch.migrate();
    sqlite3* db = openPlain(scratch.database());
    const Stopwatch watch;
    plainInsert(db, 0, rows, oneTransaction);
    const double written = watch.cpuMs();
    const std::vector<Cursor> back = plainReadBack(db);
    const Timing elapsed{watch.wallMs(), watch.cpuMs(), watch.cpuMs() - written};
    sqlite3_close(db);
    if (back.size() != static_cast<std::size_t>(rows)) {
        std::fprintf(stderr, "plain: rows missing\n");
        std::abort();
    }
    return elapsed;
}

/// Five rounds of each, interleaved, reported as medians and their ratio (repository / plain).
void compareWithPlainSQLite(benchmark::State& state, int rows, bool oneTransaction) {
    for (auto _ : state) {
        std::vector<double> repositoryWall, repositoryCPU, plainWall, plainCPU, hitRates, repositoryRead,
            plainRead;
        for (int round = 0; round < rounds; ++round) {
            double hitRate = 0;
            const Timing plain = plainRound(rows, oneTransaction);
            const Timing repository = repositoryRound(rows, oneTransaction, hitRate);
            plainWall.push_back(plain.wallMs);
            plainCPU.push_back(plain.cpuMs);
            repositoryWall.push_back(repository.wallMs);
            repositoryCPU.push_back(repository.cpuMs);
            repositoryRead.push_back(repository.readCPUMs);
            plainRead.push_back(plain.readCPUMs);
            hitRates.push_back(hitRate);
        }
        const double rw = median(repositoryWall), rc = median(repositoryCPU), pw = median(plainWall),
                     pc = median(plainCPU);
        state.counters["rows"] = rows;
        state.counters["repository_ms"] = rw;
        state.counters["plain_sqlite_ms"] = pw;
        state.counters["ratio_wall"] = rw / pw;
        state.counters["ratio_cpu"] = rc / pc;
        state.counters["cache_hit_rate"] = median(hitRates);
        std::printf(
            "%s, %d rows, medians of %d rounds: repository %.1f ms (CPU %.1f ms), plain sqlite3 %.1f ms "
            "(CPU %.1f ms), ratio %.2f wall, %.2f CPU; statement cache hit rate %.4f\n",
            oneTransaction ? "one transaction" : "one transaction per row", rows, rounds, rw, rc, pw, pc,
            rw / pw, rc / pc, median(hitRates));
        std::printf("  of the CPU, reading back: repository %.1f ms, plain sqlite3 %.1f ms\n",
                    median(repositoryRead), median(plainRead));
    }
}

void BM_InsertAndReadBackOneTransaction(benchmark::State& state) {
    compareWithPlainSQLite(state, rowCount, true);
}

void BM_InsertAndReadBackPerRowTransaction(benchmark::State& state) {
    compareWithPlainSQLite(state, perRowCount, false);
}

/// 100,000 messages of a few conversations in the message index, as the phone's history fills it.
struct IndexedMessages {
    Scratch scratch;
    KXDB database{scratch.database(), false, false};
    IndexedMessages() {
        static const char* words[] = {"build",     "failing", "test",   "deploy",  "review",
                                      "merge",     "branch",  "cache",  "timeout", "database",
                                      "migration", "search",  "render", "window",  "token",
                                      "crème",     "brûlée",  "配置",   "错误",    "服务器"};
        std::mt19937 random(42);
        std::uniform_int_distribution<int> pick(0, 19);
        database.transaction([&](KXDB& db) {
            for (int i = 1; i <= rowCount; ++i) {
                std::string text;
                for (int w = 0; w < 12; ++w)
                    text += std::string(words[pick(random)]) + " ";
                db.execute("INSERT INTO message_fts (rowid, text) VALUES (?, ?)", {i, text});
            }
        });
    }
};

constexpr const char* ftsQuery = "SELECT rowid, bm25(message_fts) AS rank FROM message_fts "
                                 "WHERE message_fts MATCH ? ORDER BY rank LIMIT 50";
constexpr const char* ftsExpression = "\"deploy\"* AND \"timeout\"* AND \"migr\"*";

void BM_RepositoryFullTextQuery(benchmark::State& state) {
    IndexedMessages messages;
    for (auto _ : state) {
        auto hits = messages.database.query(ftsQuery, {ftsExpression});
        benchmark::DoNotOptimize(hits);
    }
    state.counters["messages"] = rowCount;
}

void BM_PlainSQLiteFullTextQuery(benchmark::State& state) {
    IndexedMessages messages;
    sqlite3* db = openPlain(messages.scratch.database());
    for (auto _ : state) {
        sqlite3_stmt* select = nullptr;
        check(sqlite3_prepare_v2(db, ftsQuery, -1, &select, nullptr), db);
        sqlite3_bind_text(select, 1, ftsExpression, -1, SQLITE_TRANSIENT);
        std::int64_t sum = 0;
        while (sqlite3_step(select) == SQLITE_ROW)
            sum += sqlite3_column_int64(select, 0);
        sqlite3_finalize(select);
        benchmark::DoNotOptimize(sum);
    }
    sqlite3_close(db);
    state.counters["messages"] = rowCount;
}

} // namespace

BENCHMARK(BM_InsertAndReadBackOneTransaction)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InsertAndReadBackPerRowTransaction)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RepositoryFullTextQuery)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainSQLiteFullTextQuery)->Unit(benchmark::kMicrosecond);
