// The local search and usage store at the size of a long-used account. 100,000 messages of mixed
// Chinese and English (20 to 400 characters) are indexed through the search backfill at its default
// slice (200 rows, 50 ms), next to plain sqlite3 writing the same folded texts into message_fts in
// slices of 200; then search pages through the search service for a selective query (about 100 hits),
// a common two-character Chinese word (about 10,000 hits) and a term in most messages, p50 and p95,
// next to plain sqlite3 running the same MATCH queries. Last, one usage snapshot of 8 agents with 14
// days and 50 sessions each written through the usage store, next to plain sqlite3 inserting the
// same rows. Medians of five rounds.

#include "bench/BenchScratchDatabase.hpp"
#include "db/KXDB.hpp"
#include "db/Repositories/CARepository.hpp"
#include "db/Repositories/CVRepository.hpp"
#include "store/Search/FTSNormalizer.hpp"
#include "store/Search/SearchBackfill.hpp"
#include "store/Search/SearchService.hpp"
#include "store/Usage/UsageStoreCore.hpp"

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

using namespace zentrova;
using namespace zentrova::db;
namespace fs = std::filesystem;

namespace {

// Two benchmarks, each on a scratch database that the store code and a second, plain sqlite3
// connection both open. The first stores generated messages, runs the backfill until it reports
// the end, writes the anchor's own index, and then times searches; the order matters, because the
// service and the plain queries both search the index the backfill filled. The second writes one
// prepared snapshot again and again through the usage store and through plain statements into the
// same tables under another machine id. Times are collected as vectors and reduced by percentile
// and median.
constexpr int messageCount = 100000;
constexpr int conversationCount = 200;
// The search part takes percentiles in each round and then their median; the usage part runs four
// times as many rounds with one write each.
constexpr int rounds = 5;
constexpr int queriesPerRound = 100;

using zentrova::bench::check;
using zentrova::bench::openPlain;
using zentrova::bench::Scratch;

// Picks an existing value without interpolating, and the index is cut down: for 100 values and p =
// 0.95 it is 0.95 * 99 = 94.05, so index 94. The vector must not be empty, or size() - 1 wraps
// around. It is taken by value, so sorting leaves the caller's order alone.
double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1))];
}
// For an even count this is the lower of the two middle values: 20 values give 0.5 * 19 = 9.5, so
// index 9.
double median(std::vector<double> values) {
    return percentile(std::move(values), 0.5);
}
// Takes a steady clock point, so a change of the system time cannot bend the result.
double millisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

/// Mixed texts of 20 to 400 characters: "zephyr" in about 1 of 1000, "报告" in about 1 of 10, "note" in
/// about 9 of 10.
std::vector<std::string> messageTexts() {
    static const char* latin[] = {"build",     "failing", "test",   "deploy",  "review",
                                  "merge",     "branch",  "cache",  "timeout", "database",
                                  "migration", "search",  "render", "window",  "token"};
    static const char* chinese[] = {"季度", "总结", "服务器", "配置", "错误", "部署", "测试", "数据库",
                                    "迁移", "窗口", "缓存",   "分支", "合并", "审查", "发布"};
    // The fixed seed gives the same texts on every run with the same standard library, which keeps
    // runs comparable.
    std::mt19937 random(42);
    // percent draws from 0 to 999, so the limits below are parts per thousand: under 900 is 90 %,
    // under 100 is 10 %, under 1 is 0.1 %. pick must stay within the 15 entries of each word list.
    std::uniform_int_distribution<int> pick(0, 14), length(20, 400), percent(0, 999);
    std::vector<std::string> texts;
    texts.reserve(messageCount);
    for (int i = 0; i < messageCount; ++i) {
        const int target = length(random);
        std::string text;
        int characters = 0;
        if (percent(random) < 900) {
            text += "note ";
            characters += 5;
        }
        if (percent(random) < 100) {
            text += "报告";
            characters += 2;
        }
        // The spaces on both sides keep the word a token of its own between Chinese words, which
        // are added without spaces. They are counted too: 6 letters and 2 spaces make 8.
        if (percent(random) < 1) {
            text += " zephyr ";
            characters += 8;
        }
        // The count is an estimate: a Latin word adds 7 and a Chinese one 2, whatever their real
        // length. The last word may pass the target, as when 399 of 400 becomes 406.
        while (characters < target) {
            if (percent(random) < 500) {
                text += std::string(latin[pick(random)]) + " ";
                characters += 7;
            } else {
                text += chinese[pick(random)];
                characters += 2;
            }
        }
        texts.push_back(std::move(text));
    }
    return texts;
}

// Stores the machine first, then the conversations, then the messages, so each row's parent is
// there before the row that names it.
void prepare(KXDB& database, const std::vector<std::string>& texts) {
    database.ca().machines().upsert(Machine{.machineID = "m1", .v = 1});
    // One transaction holds all the conversations and messages, which spares a commit for each of
    // the 100,000 messages.
    database.transaction([&](KXDB& db) {
        auto cv = db.cv();
        for (int c = 0; c < conversationCount; ++c) {
            const std::string id = "c" + std::to_string(c);
            cv.insertConversation({.conversationID = id,
                                   .machineID = "m1",
                                   .agentID = "codex",
                                   .titleUser = "conversation " + std::to_string(c),
                                   .createdMs = 1,
                                   .updatedMs = 1,
                                   .lastActivityMs = 1,
                                   .v = 1});
            cv.conversationDetailCaches().upsert({id, ConversationDetailCacheState::full, std::nullopt,
                                                  std::nullopt, 0, 0, std::nullopt, std::int64_t{1}});
        }
        // The remainder deals messages out in turn: message 200 goes back to c0, and each
        // conversation ends up with 500. The body is passed as the text's UTF-8 bytes.
        for (int i = 0; i < messageCount; ++i)
            cv.addMessage("msg-" + std::to_string(i), "c" + std::to_string(i % conversationCount),
                          MessageRole::agent, "text", i, std::nullopt, std::nullopt, MessageOrigin::agent,
                          std::nullopt, std::nullopt, SQLiteValue::Blob(texts[i].begin(), texts[i].end()),
                          MessageBodyFormat::plain);
    });
}

// The clock handed to the backfill and the indexer. It is the system clock, while the durations
// here come from the steady one.
std::int64_t wallMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// text goes to the service as typed and, turned into a MATCH expression, to plain sqlite3. name
// labels the printed line and forms the counter's key, as in "selective p95_ms".
struct Query {
    const char* name;
    const char* text;
};
const Query queries[] = {
    {"selective", "zephyr"},
    {"common chinese word", "报告"},
    {"term in most", "note"},
};

void BM_SearchIndexAndQuery(benchmark::State& state) {
    // Made once outside the loop, so generating the texts is in none of the reported figures.
    const std::vector<std::string> texts = messageTexts();
    for (auto _ : state) {
        // Declared before the database, so it is destroyed after it and outlives its connection.
        Scratch scratch;
        KXDB database(scratch.database(), false, false);
        prepare(database, texts);

        // Indexing through the backfill, slice by slice.
        store::SearchBackfill backfill(database, std::nullopt, {}, wallMs);
        std::vector<double> sliceMs;
        // The clock starts before indexing is enabled, so whatever enabling costs counts towards
        // the backfill's total.
        const auto start = std::chrono::steady_clock::now();
        store::SearchIndexer(database, wallMs).setEnabled(true);
        while (true) {
            auto slice = backfill.runSlice();
            // Slices of another kind still count in the total time but stay out of the per-slice
            // figures.
            if (slice.kind == "message")
                sliceMs.push_back(std::chrono::duration<double, std::milli>(slice.elapsed).count());
            // Checked after the slice's time is recorded, so a last slice of messages is not lost.
            if (slice.finished)
                break;
        }
        const double backfillMs = millisecondsSince(start);

        // The anchor: the same folded texts into a copy of the index with plain sqlite3, 200 a slice.
        std::vector<std::string> folded;
        // Folding happens before the anchor's clock starts, so the anchor is charged for its
        // SQLite work alone.
        folded.reserve(texts.size());
        for (const auto& text : texts)
            folded.push_back(store::FTSNormalizer::normalize(text));
        sqlite3* plain = openPlain(scratch.database());
        // An empty content option makes the FTS5 table contentless: it keeps the index but not the
        // texts, and contentless_delete lets rows still be deleted. The table is created outside
        // the timed part.
        check(sqlite3_exec(
                  plain,
                  "CREATE VIRTUAL TABLE anchor_fts USING fts5(text, content = '', contentless_delete = 1, "
                  "tokenize = 'unicode61 remove_diacritics 2')",
                  nullptr, nullptr, nullptr),
              plain);
        sqlite3_stmt* insert = nullptr;
        check(sqlite3_prepare_v2(plain, "INSERT INTO anchor_fts (rowid, text) VALUES (?, ?)", -1, &insert,
                                 nullptr),
              plain);
        const auto anchorStart = std::chrono::steady_clock::now();
        for (int i = 0; i < messageCount; ++i) {
            // Opens a transaction at rows 0, 200, 400 and so on, 500 in all. IMMEDIATE takes the
            // write lock at once instead of at the first insert.
            if (i % 200 == 0)
                check(sqlite3_exec(plain, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), plain);
            // A statement that has been stepped must be reset before new values can be bound to
            // it.
            sqlite3_reset(insert);
            // Row ids start at 1 while the vector starts at 0.
            sqlite3_bind_int64(insert, 1, i + 1);
            // SQLITE_STATIC tells SQLite not to copy the text, so folded must stay unchanged until
            // the step is done.
            sqlite3_bind_text(insert, 2, folded[i].c_str(), -1, SQLITE_STATIC);
            check(sqlite3_step(insert), plain);
            // The second condition commits a last slice that is not full. With 100,000 rows both
            // hold at index 99,999, and it matters once messageCount is no multiple of 200.
            if (i % 200 == 199 || i == messageCount - 1)
                check(sqlite3_exec(plain, "COMMIT", nullptr, nullptr, nullptr), plain);
        }
        const double anchorMs = millisecondsSince(anchorStart);
        sqlite3_finalize(insert);
        // The percentiles and the maximum need at least one recorded message slice.
        std::printf(
            "backfill of %d messages: %.0f ms in %zu message slices (slice p50 %.1f ms, p95 %.1f ms, max "
            "%.1f ms; budget 50 ms) | plain sqlite3 %.0f ms | ratio %.2f\n",
            messageCount, backfillMs, sliceMs.size(), percentile(sliceMs, 0.5), percentile(sliceMs, 0.95),
            *std::max_element(sliceMs.begin(), sliceMs.end()), anchorMs, backfillMs / anchorMs);
        state.counters["slice_max_ms"] = *std::max_element(sliceMs.begin(), sliceMs.end());

        store::SearchService service(database);
        for (const Query& query : queries) {
            const std::string expression = *store::FTSNormalizer::matchExpression(query.text);
            // The plain side runs the SQL text the service itself builds, with the same empty
            // filter and page size of 50 as the timed search, so the ratio shows what the service
            // adds around the query.
            const auto built = store::SearchService::messageSQL({}, 50, std::nullopt);
            // Counts all matches in the index, not just those on a page; it is only printed,
            // outside the timing.
            const std::int64_t total =
                database
                    .scalarInt64("SELECT COUNT(*) FROM message_fts WHERE message_fts MATCH ?", {expression})
                    .value_or(0);
            std::vector<double> serviceP50, serviceP95, plainP50, plainP95;
            for (int round = 0; round < rounds; ++round) {
                std::vector<double> ours, anchor;
                // The two sides take turns query by query, so a slow spell of the machine falls on
                // both.
                for (int q = 0; q < queriesPerRound; ++q) {
                    auto t = std::chrono::steady_clock::now();
                    auto page = service.search(query.text, {}, 50);
                    benchmark::DoNotOptimize(page);
                    ours.push_back(millisecondsSince(t));

                    t = std::chrono::steady_clock::now();
                    // Preparing and finalizing are inside the timed span, so the anchor pays for
                    // compiling the SQL on every query.
                    sqlite3_stmt* select = nullptr;
                    check(sqlite3_prepare_v2(plain, built.sql.c_str(), -1, &select, nullptr), plain);
                    sqlite3_bind_text(select, 1, expression.c_str(), -1, SQLITE_TRANSIENT);
                    // Parameter 1 is the MATCH expression and SQLite counts from 1, so value 0
                    // goes to parameter 2. Each built value must be an integer here.
                    for (std::size_t v = 0; v < built.values.size(); ++v)
                        sqlite3_bind_int64(select, static_cast<int>(v + 2), *built.values[v].int64Value());
                    std::int64_t rows = 0;
                    // Rows are stepped through without reading their columns, so the anchor does
                    // not pay for turning them into objects.
                    while (sqlite3_step(select) == SQLITE_ROW)
                        ++rows;
                    sqlite3_finalize(select);
                    benchmark::DoNotOptimize(rows);
                    anchor.push_back(millisecondsSince(t));
                }
                serviceP50.push_back(percentile(ours, 0.5));
                serviceP95.push_back(percentile(ours, 0.95));
                plainP50.push_back(percentile(anchor, 0.5));
                plainP95.push_back(percentile(anchor, 0.95));
            }
            // Each figure is the median of five round percentiles, so one disturbed round does not
            // move it far.
            const double s50 = median(serviceP50), s95 = median(serviceP95), p50 = median(plainP50),
                         p95 = median(plainP95);
            std::printf(
                "%-20s %6lld hits | service p50 %7.3f ms p95 %7.3f ms | plain sqlite3 p50 %7.3f ms p95 "
                "%7.3f ms | ratio p50 %.2f p95 %.2f\n",
                query.name, static_cast<long long>(total), s50, s95, p50, p95, s50 / p50, s95 / p95);
            state.counters[std::string(query.name) + " p95_ms"] = s95;
        }
        // sqlite3_close refuses while statements are still open, so each one above is finalized
        // first.
        sqlite3_close(plain);
    }
}

// Builds 8 sections with 14 days and 50 sessions each: 112 day rows and 400 session rows, 512 in
// all. Both token totals are always set, which the plain writer relies on when it dereferences
// them.
kit::UsageSnapshotV2 bigSnapshot() {
    kit::UsageSnapshotV2 snapshot;
    snapshot.machineId = "m1";
    snapshot.collectedAt = std::chrono::system_clock::now();
    snapshot.timeZone = "UTC";
    const char* agents[] = {"claude", "codex", "opencode", "hermes", "openclaw", "dsh", "kimi", "gemini"};
    for (const char* agent : agents) {
        kit::UsageAgentSection section;
        section.agent = agent;
        section.status = kit::UsageAgentStatus::ok;
        section.observedAt = snapshot.collectedAt;
        section.source = kit::UsageSource{kit::UsageSourceKind::localLog};
        for (int d = 0; d < 14; ++d) {
            kit::UsageSeriesPoint point;
            char day[32];
            // The day is padded to two digits, so d = 0 gives 2025-03-01 and d = 13 gives
            // 2025-03-14.
            std::snprintf(day, sizeof day, "2025-03-%02d", d + 1);
            point.start = day;
            point.totalTokens = 1000 + d;
            section.series.push_back(point);
        }
        for (int s = 0; s < 50; ++s) {
            kit::UsageSessionV2 session;
            char ref[32];
            // Twelve hex digits with leading zeros: s = 49 becomes 000000000031. Refs are unique
            // within an agent but repeat from one agent to the next, so a session is told apart
            // only together with its agent.
            std::snprintf(ref, sizeof ref, "%012x", s);
            session.ref = ref;
            session.totalTokens = s;
            session.lastActivityAt = snapshot.collectedAt;
            section.sessions.push_back(session);
        }
        snapshot.agents.push_back(section);
    }
    return snapshot;
}

void BM_UsageSnapshotWrite(benchmark::State& state) {
    const kit::UsageSnapshotV2 snapshot = bigSnapshot();
    for (auto _ : state) {
        Scratch scratch;
        KXDB database(scratch.database(), false, false);
        store::UsageStoreCore core(database, domain::AppCalendar{"gregorian", "UTC"},
                                   [] { return std::chrono::system_clock::now(); });
        std::vector<double> ours, anchor;
        sqlite3* plain = openPlain(scratch.database());
        sqlite3_stmt* day = nullptr;
        sqlite3_stmt* session = nullptr;
        // The fixed id m2 keeps the anchor's rows apart from the store's, whose snapshot carries
        // m1. Both statements are prepared once, outside the timing.
        check(sqlite3_prepare_v2(plain,
                                 "INSERT OR REPLACE INTO usage_day (machine_id, agent_id, day, tz, tokens, "
                                 "is_lower_bound, updated_ms) VALUES ('m2', ?, ?, 'UTC', ?, 0, 1)",
                                 -1, &day, nullptr),
              plain);
        check(sqlite3_prepare_v2(
                  plain,
                  "INSERT OR REPLACE INTO usage_session (machine_id, agent_id, ref, total_tokens) "
                  "VALUES ('m2', ?, ?, ?)",
                  -1, &session, nullptr),
              plain);
        // Twenty writes of the same snapshot. The p95 printed below is then index 18, the second
        // slowest.
        for (int round = 0; round < rounds * 4; ++round) {
            auto t = std::chrono::steady_clock::now();
            auto result = core.write(snapshot, true);
            ours.push_back(millisecondsSince(t));
            // A write that left agents out would look faster than it is, so the run ends here
            // instead of reporting it.
            if (result.writtenAgents.size() != 8)
                std::abort();

            t = std::chrono::steady_clock::now();
            // One transaction covers all 512 rows, so the anchor pays for a single commit.
            check(sqlite3_exec(plain, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), plain);
            for (const auto& section : snapshot.agents) {
                for (const auto& point : section.series) {
                    sqlite3_reset(day);
                    // Bound without a copy, which holds because the snapshot is constant and
                    // outlives the statements.
                    sqlite3_bind_text(day, 1, section.agent.c_str(), -1, SQLITE_STATIC);
                    sqlite3_bind_text(day, 2, point.start.c_str(), -1, SQLITE_STATIC);
                    sqlite3_bind_int64(day, 3, *point.totalTokens);
                    check(sqlite3_step(day), plain);
                }
                for (const auto& s : section.sessions) {
                    sqlite3_reset(session);
                    sqlite3_bind_text(session, 1, section.agent.c_str(), -1, SQLITE_STATIC);
                    sqlite3_bind_text(session, 2, s.ref.c_str(), -1, SQLITE_STATIC);
                    sqlite3_bind_int64(session, 3, *s.totalTokens);
                    check(sqlite3_step(session), plain);
                }
            }
            check(sqlite3_exec(plain, "COMMIT", nullptr, nullptr, nullptr), plain);
            // Taken after the commit, so the cost of making the rows durable is part of the
            // anchor's time.
            anchor.push_back(millisecondsSince(t));
        }
        sqlite3_finalize(day);
        sqlite3_finalize(session);
        sqlite3_close(plain);
        const double o = median(ours), a = median(anchor);
        std::printf(
            "usage snapshot of 8 agents x 14 days x 50 sessions: store %.2f ms (p95 %.2f) | plain sqlite3 "
            "%.2f ms | ratio %.2f\n",
            o, percentile(ours, 0.95), a, o / a);
        state.counters["write_ms"] = o;
    }
}

} // namespace

// One iteration is enough, because each function repeats its own measurements. The time the
// library reports also covers the set-up, so the printed lines and the counters are the figures to
// read.
BENCHMARK(BM_SearchIndexAndQuery)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UsageSnapshotWrite)->Iterations(1)->Unit(benchmark::kMillisecond);
