// The conversation search at the size of a long-used account: 100,000 messages, half of them Chinese
// written without spaces, added and indexed through the conversation repository. Three queries (a
// Latin prefix, a two-character Chinese word inside longer runs, eight terms) are timed through the
// search repository and, as the anchor, as plain FTS5 queries of the same expressions over the same
// index with plain sqlite3; p50 and p95 of each. Then 100,000 addMessage calls in one transaction
// next to one prepared plain sqlite3 insert of the same rows. Medians of five rounds.

#include "bench/BenchScratchDatabase.hpp"
#include "db/KXDB.hpp"
#include "db/Repositories/CARepository.hpp"
#include "db/Repositories/CVRepository.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <sqlite3.h>
#include <string>
#include <vector>

using namespace zentrova::db;
namespace fs = std::filesystem;

namespace {

// Measures search and insertion through the repositories against plain sqlite3 doing comparable
// work. The search benchmark fills one database inside a transaction, then opens a second
// connection to the same file, so both sides query one index. The insertion benchmark gives each
// run its own database, as a second run would meet the ids of the first. Both draw on
// messageTexts, whose order ties a text to its message number. Timings are gathered per round and
// reduced by percentile and median before they are printed and stored as counters.
constexpr int messageCount = 100000;
constexpr int conversationCount = 100;
constexpr int rounds = 5;
constexpr int queriesPerRound = 200;

using zentrova::bench::check;
using zentrova::bench::openPlain;
using zentrova::bench::Scratch;

/// Message texts: even ones Latin words with spaces, odd ones runs of Chinese words without spaces.
std::vector<std::string> messageTexts() {
    // The distributions below include both bounds, so 0 to 19 and 0 to 15 must match the 20 and 16
    // entries of these tables; a word added or removed needs the bound changed with it.
    static const char* latin[] = {"build", "failing", "test",     "deploy",    "review", "merge",  "branch",
                                  "cache", "timeout", "database", "migration", "search", "render", "window",
                                  "token", "crème",   "brûlée",   "release",   "commit", "server"};
    static const char* chinese[] = {"季度", "总结", "服务器", "配置", "错误", "部署", "测试", "数据库",
                                    "迁移", "窗口", "缓存",   "分支", "合并", "审查", "发布", "报告"};
    // The fixed seed repeats the same sequence in each call, so runs with the same standard
    // library get the same texts and their figures can be compared.
    std::mt19937 random(42);
    std::uniform_int_distribution<int> pickLatin(0, 19), pickChinese(0, 15);
    std::vector<std::string> texts;
    texts.reserve(messageCount);
    for (int i = 0; i < messageCount; ++i) {
        std::string text;
        if (i % 2 == 0) {
            for (int w = 0; w < 12; ++w)
                text += std::string(latin[pickLatin(random)]) + " ";
        } else {
            // A full-width comma follows the sixth and twelfth word, so a run holds six words with
            // nothing between them, and a searched word usually sits inside a longer run.
            for (int w = 0; w < 12; ++w)
                text += std::string(chinese[pickChinese(random)]) + (w % 6 == 5 ? "，" : "");
        }
        texts.push_back(std::move(text));
    }
    return texts;
}

std::string conversationID(int i) {
    // Spreads the messages evenly, 1,000 to a conversation: message 250 goes to c50. The result
    // must stay among c0 to c99, the ids that prepare inserts.
    return "c" + std::to_string(i % conversationCount);
}

/// A migrated database with its computer and conversations.
void prepare(KXDB& database) {
    // The machine goes in first because each conversation below names m1 as its machine.
    database.ca().machines().upsert(Machine{.machineID = "m1", .v = 1});
    database.transaction([](KXDB& db) {
        for (int c = 0; c < conversationCount; ++c)
            db.cv().insertConversation({.conversationID = "c" + std::to_string(c),
                                        .machineID = "m1",
                                        .agentID = "codex",
                                        .createdMs = 1,
                                        .updatedMs = 1,
                                        .lastActivityMs = 1,
                                        .v = 1});
    });
}

double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    // Truncates to a position that exists, without interpolating. For 200 values, 0.95 * 199 =
    // 189.05 picks index 189 and 0.5 * 199 picks 99; five round values give index 2 as the median.
    // An empty list is not allowed.
    return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1))];
}
double median(std::vector<double> values) {
    return percentile(std::move(values), 0.5);
}

double millisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

struct Query {
    const char* name;
    const char* text;
};
// Each text exercises a different shape of match: the start of a Latin word, a word within an
// unspaced run, and many terms at once.
const Query queries[] = {
    {"latin prefix", "deplo"},
    {"chinese word in runs", "报告"},
    {"eight terms", "build fail test deploy review merge branch cache"},
};

void BM_SearchQueries(benchmark::State& state) {
    Scratch scratch;
    // Declared after the scratch folder, so it is destroyed before it and the database closes
    // while its folder object still exists.
    KXDB database(scratch.database(), false, false);
    prepare(database);
    const std::vector<std::string> texts = messageTexts();
    CVRepository cv = database.cv();
    // One transaction around all the rows spares a commit per message. Filling happens before the
    // state loop, so it counts in no timing.
    database.transaction([&](KXDB&) {
        CVSearchRepository search = cv.search();
        for (int i = 0; i < messageCount; ++i) {
            const std::string id = "msg-" + std::to_string(i);
            cv.addMessage(id, conversationID(i), MessageRole::agent, "event", i);
            // The row and its index entry share the id, and the text is handed over here alone;
            // addMessage above gets no body.
            search.indexMessage(id, texts[i]);
        }
    });
    sqlite3* plain = openPlain(scratch.database());
    // bm25 in FTS5 gives better matches smaller values, so ascending order puts the best first.
    // The limit of 50 equals the one passed to searchMessages.
    constexpr const char* plainQuery = "SELECT rowid, bm25(message_fts) AS r FROM message_fts "
                                       "WHERE message_fts MATCH ? ORDER BY r LIMIT 50";
    for (auto _ : state) {
        for (const Query& query : queries) {
            // The anchor's expression is built once, outside the clock, while searchMessages
            // receives the raw text in each call.
            const std::string expression = *CVSearchRepository::matchExpression(query.text);
            std::vector<double> repoP50, repoP95, plainP50, plainP95;
            std::size_t hits = 0;
            for (int round = 0; round < rounds; ++round) {
                std::vector<double> repo, anchor;
                for (int q = 0; q < queriesPerRound; ++q) {
                    auto start = std::chrono::steady_clock::now();
                    auto found = cv.search().searchMessages(query.text, 50, false);
                    repo.push_back(millisecondsSince(start));
                    hits = found.size();

                    // The anchor's clock covers preparing, binding, stepping and finalizing, so
                    // compiling the statement is part of each plain query.
                    start = std::chrono::steady_clock::now();
                    sqlite3_stmt* select = nullptr;
                    check(sqlite3_prepare_v2(plain, plainQuery, -1, &select, nullptr), plain);
                    sqlite3_bind_text(select, 1, expression.c_str(), -1, SQLITE_TRANSIENT);
                    // Summing the row ids, together with DoNotOptimize, makes sure each row is
                    // actually read.
                    std::int64_t sum = 0;
                    while (sqlite3_step(select) == SQLITE_ROW)
                        sum += sqlite3_column_int64(select, 0);
                    sqlite3_finalize(select);
                    benchmark::DoNotOptimize(sum);
                    anchor.push_back(millisecondsSince(start));
                }
                // Percentiles are taken within a round and the median across rounds follows, so
                // one disturbed round among the five cannot set the printed figure.
                repoP50.push_back(percentile(repo, 0.5));
                repoP95.push_back(percentile(repo, 0.95));
                plainP50.push_back(percentile(anchor, 0.5));
                plainP95.push_back(percentile(anchor, 0.95));
            }
            const double r50 = median(repoP50), r95 = median(repoP95), p50 = median(plainP50),
                         p95 = median(plainP95);
            std::printf(
                "%-22s %3zu hits | repository p50 %7.3f ms p95 %7.3f ms | plain FTS5 p50 %7.3f ms p95 "
                "%7.3f ms | ratio p50 %.2f p95 %.2f\n",
                query.name, hits, r50, r95, p50, p95, r50 / p50, r95 / p95);
            state.counters[std::string(query.name) + " p95_ms"] = r95;
        }
    }
    sqlite3_close(plain);
    state.counters["messages"] = messageCount;
}

/// addMessage through the repository in one transaction; milliseconds.
double repositoryAdds(const std::vector<std::string>& texts) {
    Scratch scratch;
    KXDB database(scratch.database(), false, false);
    prepare(database);
    CVRepository cv = database.cv();
    // Started once the schema, machine and conversations are in place, so the time covers the
    // inserts and the end of the transaction.
    const auto start = std::chrono::steady_clock::now();
    database.transaction([&](KXDB&) {
        for (int i = 0; i < messageCount; ++i)
            cv.addMessage("msg-" + std::to_string(i), conversationID(i), MessageRole::agent, "text", i,
                          std::nullopt, std::nullopt, MessageOrigin::agent, std::nullopt, std::nullopt,
                          SQLiteValue::Blob(texts[i].begin(), texts[i].end()), MessageBodyFormat::plain);
    });
    return millisecondsSince(start);
}

/// The same rows with one prepared plain sqlite3 insert; milliseconds.
double plainAdds(const std::vector<std::string>& texts) {
    Scratch scratch;
    {
        // The inner block closes this connection before the plain one opens, so no second
        // connection to the file is open during the timed inserts.
        KXDB database(scratch.database(), false, false);
        prepare(database);
    }
    sqlite3* db = openPlain(scratch.database());
    sqlite3_stmt* insert = nullptr;
    // Five values vary by row: both ids, the creation time, the body and its size. The others are
    // literals, which keeps binding work small; preparation stays outside the clock.
    check(sqlite3_prepare_v2(
              db,
              "INSERT INTO message (message_id, conversation_id, session_id, seq, role, kind, origin, "
              "created_ms, native_record_id, origin_local_id, body_enc, body_format, size_bytes, "
              "source_ref, v) VALUES (?, ?, NULL, NULL, 'agent', 'text', 'agent', ?, NULL, NULL, ?, "
              "'plain', ?, NULL, 1)",
              -1, &insert, nullptr),
          db);
    const auto start = std::chrono::steady_clock::now();
    // IMMEDIATE takes the write lock at the start instead of at the first insert.
    check(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), db);
    for (int i = 0; i < messageCount; ++i) {
        const std::string id = "msg-" + std::to_string(i), conversation = conversationID(i);
        // SQLite refuses new bindings on a statement that has been stepped and not reset. On the
        // first pass the reset has no effect.
        sqlite3_reset(insert);
        sqlite3_bind_text(insert, 1, id.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 2, conversation.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(insert, 3, i);
        sqlite3_bind_blob(insert, 4, texts[i].data(), static_cast<int>(texts[i].size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(insert, 5, static_cast<sqlite3_int64>(texts[i].size()));
        check(sqlite3_step(insert), db);
    }
    check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
    const double elapsed = millisecondsSince(start);
    sqlite3_finalize(insert);
    sqlite3_close(db);
    return elapsed;
}

void BM_AddMessageOneTransaction(benchmark::State& state) {
    const std::vector<std::string> texts = messageTexts();
    for (auto _ : state) {
        std::vector<double> repository, plain;
        for (int round = 0; round < rounds; ++round) {
            // Both sides run in each round, so slow changes in machine load touch both medians.
            plain.push_back(plainAdds(texts));
            repository.push_back(repositoryAdds(texts));
        }
        const double r = median(repository), p = median(plain);
        // A rate is the inverse of a time, hence plain over repository: 500 ms plain and 1,000 ms
        // through the repository print as 50%.
        std::printf(
            "addMessage x %d, one transaction, medians of %d rounds: repository %.1f ms, plain sqlite3 "
            "%.1f ms; repository rate %.0f%% of plain\n",
            messageCount, rounds, r, p, 100.0 * p / r);
        state.counters["repository_ms"] = r;
        state.counters["plain_sqlite_ms"] = p;
        state.counters["rate_vs_plain"] = p / r;
    }
}

} // namespace

// One iteration is fixed because the body already repeats its work in rounds; left to itself the
// library could run the loop more often and print the results again.
BENCHMARK(BM_SearchQueries)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AddMessageOneTransaction)->Iterations(1)->Unit(benchmark::kMillisecond);
