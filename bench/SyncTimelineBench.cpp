// The sync engine's timeline at a long session's size, against the local relay over loopback.
//
// Cold open and older pages: a session of 20,000 sealed messages. The cold open shows the newest 30
// rows through `openSession`, p50 of 50 opens of a closed session; the anchor reads the same page
// with `PeltoAPI::latestMessages` and opens each row with the session's encryptor alone. Then 3,000
// rows are paged back with `loadOlderMessages` (100 pages of 30), the median and the slowest page;
// the anchor reads the same pages with `PeltoAPI::messages` and opens them the same way.
//
// Reopen from the detail cache: per round, one engine opens a session of 19,000 messages cold with
// the store's `DetailCachePolicy` over a temporary account database as its gate, so that the cache
// holds the newest 30; the computer then posts 1,000 more, and a new engine (which had acknowledged
// the first 19,000) reopens the session. Three figures per reopen: the cached window `openSession`
// returns; the time until the join's newest rows (up to 20,000) show; and, after
// `refreshTimeline(waitForCatchUp: true)`, the time until the 1,000 rows are committed to the cache
// and acknowledged up to 20,000. The engine runs on a manual clock whose waits under 2.5 s pass at
// once (the publication, save and acknowledgement debounces), so the last figure is the engine's own
// work; the waits it asked for are printed beside it. Each round checks that the cache holds
// 19,001…20,000 in order and that the live window is back under 700 rows. Anchors: the same pages
// read with `PeltoAPI::messages` and opened with the session's encryptor alone (the cached window's
// page, the newest page and its three bridging pages, the ten forward pages of 100).
//
// Budgets: 50 ms for the cold open, 30 ms for each older page, 10 ms for the cached window, 100 ms
// for the join's newest rows, 2 s for the catch-up to be committed and acknowledged.

#include "bench/BenchQuietRealtime.hpp"
#include "bench/BenchTiming.hpp"
#include "db/KXDB.hpp"
#include "kit/API/PeltoAPI.hpp"
#include "kit/Crypto/Base64Coding.hpp"
#include "kit/Crypto/DataKeySessionEncryptor.hpp"
#include "kit/Sync/InMemorySessionKeysStore.hpp"
#include "kit/Sync/RelayGapLedger.hpp"
#include "kit/SyncEngine/SyncCoordinator.hpp"
#include "kit/Wire/MessageQuery.hpp"
#include "kit/tests/SyncCoordinatorTestPeer.hpp"
#include "kit/tests/SystemRealtimeEnvironment.hpp"
#include "platform/Json.hpp"
#include "platform/runtime/Clock.hpp"
#include "platform/runtime/MainQueue.hpp"
#include "platform/runtime/Runtime.hpp"
#include "platform/runtime/Sleeper.hpp"
#include "store/Conversations/DetailCachePolicy.hpp"
#include "testing/LocalRelay.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace zentrova;
using namespace zentrova::kit;

namespace {

// Loopback only, files in a scratch folder: the benchmark runs as a test process.
const bool markedAsTestProcess = [] { return ::setenv("ZENTROVA_TEST_PROCESS", "1", 1) == 0; }();

constexpr int sessionMessages = 20000;
constexpr int newerMessages = 1000;
constexpr int cachedMessages = sessionMessages - newerMessages;
constexpr int coldOpens = 50;
constexpr int olderPages = 100;
constexpr int reopenRounds = 5;
constexpr std::chrono::seconds waitsPassingAtOnce{2};

SessionCrypto benchCrypto() {
    return SessionCrypto(std::make_shared<const DataKeySessionEncryptor>(platform::Bytes(32, 3)));
}

std::size_t openedBytes(const std::vector<SessionMessage>& rows, const SessionCrypto& crypto) {
    std::size_t total = 0;
    for (const auto& row : rows)
        total += crypto.decryptMessage(row).size();
    return total;
}

struct TimelineBench {
    zentrova::testing::LocalRelay relay;
    platform::MainQueue queue;
    Credentials credentials;
    std::filesystem::path folder;
    SessionCrypto crypto = benchCrypto();
    std::size_t sink = 0;

    TimelineBench() {
        credentials.token = "bench-token";
        credentials.secret = std::string(32, '\x5a');
        credentials.serverURL = *platform::Url::parse(relay.baseURL());
        folder =
            std::filesystem::temp_directory_path() / ("sync-timeline-bench-" + std::to_string(::getpid()));
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
    }
    ~TimelineBench() { std::filesystem::remove_all(folder); }

    PeltoAPI api() const {
        return PeltoAPI(credentials, PeltoAPI::defaultSession(), zentrova::kit::testsupport::systemSleeper());
    }

    /// Posts messages `from`…`to` to the session as its computer would, 500 to a batch.
    void post(const std::string& sessionId, int from, int to) {
        auto client = api();
        std::vector<OutgoingMessage> batch;
        auto flush = [&] {
            platform::runToCompletion(queue, [&]() -> platform::Async<void> {
                (void)co_await client.sendMessages(sessionId, batch);
            });
            batch.clear();
        };
        for (int seq = from; seq <= to; ++seq) {
            const std::string plain =
                R"({"role":")" + std::string(seq % 3 == 0 ? "user" : "agent") +
                R"(","content":{"type":"text","text":"message )" + std::to_string(seq) +
                " of a long session, with a sentence or two of text in it as replies have" + R"("}})";
            auto sealed = crypto.encryptor()->encrypt(platform::bytesOf(plain));
            batch.push_back({Base64Coding::encode(sealed), "local-" + std::to_string(seq)});
            if (batch.size() == 500)
                flush();
        }
        if (!batch.empty())
            flush();
    }

    std::shared_ptr<SyncCoordinator> makeEngine(const std::string& name, SyncCoordinator::Options options) {
        options.executor = queue.executor();
        if (!options.clock)
            options.clock = &platform::SystemClock::shared();
        if (!options.sleeper)
            options.sleeper = &platform::SystemSleeper::shared();
        options.pool = platform::Runtime::pool();
        options.networkMonitor = SyncNetworkPathWatching::system(platform::Runtime::pool());
        std::filesystem::create_directories(folder / name);
        return std::make_shared<SyncCoordinator>(
            api(), credentials, std::make_shared<BenchQuietRealtime>(), folder / name,
            std::make_shared<InMemorySessionKeysStore>(), nullptr,
            [] { return std::optional<std::string>("bench-phone"); }, "ios/bench",
            std::make_shared<RelayGapLedger>(nullptr), std::move(options));
    }

    void onEngine(const std::shared_ptr<SyncCoordinator>& engine,
                  std::function<platform::Async<void>(SyncCoordinator&)> body) {
        platform::runToCompletion(queue, [&]() -> platform::Async<void> {
            std::function<platform::Async<void>()> onStrand = [&]() -> platform::Async<void> {
                co_await body(*engine);
            };
            co_await platform::Runtime::runOn(engine->strand(), std::move(onStrand));
        });
    }

    /// Drains the queue until `done` holds (read between the engine's handlers, which run on this
    /// thread) or `limit` passes; false on the limit.
    bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
        return queue.runUntil(done, limit);
    }

    /// Reads `pages` pages of the session and opens them: the anchor's work.
    double anchorPages(const std::string& sessionId, const std::vector<MessageQuery>& pages, int limit,
                       std::optional<std::int64_t> maxBytes) {
        const auto client = api();
        const auto start = std::chrono::steady_clock::now();
        platform::runToCompletion(queue, [&]() -> platform::Async<void> {
            for (const auto& query : pages) {
                std::optional<MessageQuery> position = query;
                std::optional<int> rows = limit;
                auto page = co_await client.messages(sessionId, position, rows, maxBytes);
                sink += openedBytes(page.messages(), crypto);
            }
        });
        return bench::millisecondsSince(start);
    }
};

void coldOpenAndOlderPages(TimelineBench& bench) {
    bench.post("s", 1, sessionMessages);
    auto engine = bench.makeEngine("cold", {});
    auto closeSession = [&] {
        bench.onEngine(engine, [&](SyncCoordinator& e) -> platform::Async<void> {
            SyncCoordinatorTestPeer::sessionCryptos(e).insert_or_assign("s", bench.crypto);
            SyncCoordinatorTestPeer::rawTimelines(e).erase("s");
            SyncCoordinatorTestPeer::openTimelines(e).erase("s");
            SyncCoordinatorTestPeer::rawChatCache(e).erase("s");
            SyncCoordinatorTestPeer::lastSequence(e).erase("s");
            SyncCoordinatorTestPeer::oldestSequence(e).erase("s");
            SyncCoordinatorTestPeer::olderExhausted(e).erase("s");
            co_return;
        });
    };
    const auto client = bench.api();

    std::vector<double> opens, openAnchors;
    for (int i = 0; i < coldOpens; ++i) {
        closeSession();
        auto start = std::chrono::steady_clock::now();
        bench.onEngine(engine, [&](SyncCoordinator& e) -> platform::Async<void> {
            bench.sink += (co_await e.openSession("s")).size();
        });
        opens.push_back(bench::millisecondsSince(start));
        start = std::chrono::steady_clock::now();
        platform::runToCompletion(bench.queue, [&]() -> platform::Async<void> {
            auto page = co_await client.latestMessages("s", 30, SyncCoordinator::timelinePageBytes);
            bench.sink += openedBytes(page.messages(), bench.crypto);
        });
        openAnchors.push_back(bench::millisecondsSince(start));
    }

    closeSession();
    bench.onEngine(engine, [&](SyncCoordinator& e) -> platform::Async<void> {
        bench.sink += (co_await e.openSession("s")).size();
    });
    std::vector<double> pages, pageAnchors;
    std::int64_t cursor = sessionMessages - 29;
    for (int i = 0; i < olderPages; ++i) {
        const auto start = std::chrono::steady_clock::now();
        bench.onEngine(engine, [&](SyncCoordinator& e) -> platform::Async<void> {
            bench.sink += co_await e.loadOlderMessages("s") ? 1 : 0;
        });
        pages.push_back(bench::millisecondsSince(start));
        pageAnchors.push_back(bench.anchorPages("s", {MessageQuery::beforeSeq(cursor)}, 30,
                                                SyncCoordinator::timelinePageBytes));
        cursor -= 30;
    }
    std::size_t rows = 0;
    bench.onEngine(engine, [&](SyncCoordinator& e) -> platform::Async<void> {
        rows = SyncCoordinatorTestPeer::rawTimelines(e)["s"].size();
        co_return;
    });
    engine.reset();
    bench.queue.drain();

    const double open = bench::median(opens), openAnchor = bench::median(openAnchors);
    const double page = bench::median(pages), pageAnchor = bench::median(pageAnchors);
    const double slowest = *std::max_element(pages.begin(), pages.end());
    std::printf("%-52s %9.3f %9.3f %7.2f  budget 50 ms%s\n", "cold open, newest 30 rows (p50 of 50)", open,
                openAnchor, open / openAnchor, open <= 50 ? "" : " OVER");
    std::printf("%-52s %9.3f %9.3f %7.2f  budget 30 ms%s\n", "older page of 30, 3,000 rows back (median)",
                page, pageAnchor, page / pageAnchor, slowest <= 30 ? "" : " OVER");
    std::printf("%-52s %9.3f\n", "older page, slowest of 100", slowest);
    std::printf("rows open after paging: %zu\n", rows);
}

struct ReopenFigures {
    std::vector<double> cached, cachedAnchor, join, joinAnchor, catchUp, catchUpAnchor;
    std::vector<std::int64_t> waits;
    std::vector<std::size_t> window;
    int failedChecks = 0;
};

/// A migrated account database in a scratch folder, with one conversation per reopened session.
struct BenchAccountDatabase {
    std::filesystem::path path;
    std::unique_ptr<db::KXDB> database;

    explicit BenchAccountDatabase(const std::filesystem::path& folder)
        : path(folder / "kx.sqlite3")
        , database(std::make_unique<db::KXDB>(path, false, false)) {
        database->execute("INSERT INTO machine (machine_id) VALUES ('bench-computer')", {});
    }
    void conversation(const std::string& sessionId) {
        database->execute(
            "INSERT INTO conversation (conversation_id, machine_id, agent_id, primary_session_id,"
            " created_ms, updated_ms, last_activity_ms) VALUES (?, 'bench-computer', 'claude',"
            " ?, 1, 1, 1)",
            {db::SQLiteValue("conversation-" + sessionId), db::SQLiteValue(sessionId)});
    }
};

std::int64_t wallMilliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

void reopenRound(TimelineBench& bench, BenchAccountDatabase& account,
                 const std::shared_ptr<store::DetailCachePolicy>& policy, int round, ReopenFigures& figures) {
    const std::string id = "r" + std::to_string(round);
    account.conversation(id);
    bench.post(id, 1, cachedMessages);
    auto fail = [&](const char* what) {
        std::printf("round %d: %s\n", round, what);
        ++figures.failedChecks;
    };

    // The phone's earlier visit: a cold open whose newest page the cache keeps.
    {
        auto first = bench.makeEngine("first-" + id, {});
        bench.onEngine(first, [&](SyncCoordinator& e) -> platform::Async<void> {
            SyncCoordinatorTestPeer::detailCacheGate(e) = policy;
            SyncCoordinatorTestPeer::sessionCryptos(e).insert_or_assign(id, bench.crypto);
            bench.sink += (co_await e.openSession(id)).size();
        });
        if (!bench.waitFor([&] { return SyncCoordinatorTestPeer::commitTasks(*first).empty(); },
                           std::chrono::seconds(10)))
            fail("the first open's commit did not end");
        first.reset();
        bench.queue.drain();
    }
    bench.post(id, cachedMessages + 1, sessionMessages);

    platform::ManualClock clock;
    clock.setWallTime(platform::Clock::WallTime(std::chrono::milliseconds(wallMilliseconds())));
    platform::ManualSleeper sleeper(clock, waitsPassingAtOnce + std::chrono::milliseconds(500));
    SyncCoordinator::Options options;
    options.clock = &clock;
    options.sleeper = &sleeper;
    auto engine = bench.makeEngine("reopen-" + id, std::move(options));
    bench.onEngine(engine, [&](SyncCoordinator& e) -> platform::Async<void> {
        SyncCoordinatorTestPeer::detailCacheGate(e) = policy;
        SyncCoordinatorTestPeer::sessionCryptos(e).insert_or_assign(id, bench.crypto);
        SyncCoordinatorTestPeer::relayAckHighWater(e)[id] = cachedMessages;
        co_return;
    });
    auto newest = [&]() -> std::int64_t {
        const auto& raw = SyncCoordinatorTestPeer::rawTimelines(*engine)[id];
        return raw.empty() ? 0 : std::max_element(raw.begin(), raw.end(), [](const auto& a, const auto& b) {
                                     return a.seq < b.seq;
                                 })->seq;
    };

    std::vector<TimelineMessage> shown;
    const auto start = std::chrono::steady_clock::now();
    bench.onEngine(engine,
                   [&](SyncCoordinator& e) -> platform::Async<void> { shown = co_await e.openSession(id); });
    figures.cached.push_back(bench::millisecondsSince(start));
    if (shown.size() != 30 || shown.back().seq != cachedMessages)
        fail("the cached window is not the newest 30 cached rows");
    if (!bench.waitFor([&] { return newest() == sessionMessages; }, std::chrono::seconds(10)))
        fail("the join's newest rows did not show");
    figures.join.push_back(bench::millisecondsSince(start));
    if (!bench.waitFor([&] { return !SyncCoordinatorTestPeer::latestJoinTasks(*engine).contains(id); },
                       std::chrono::seconds(10)))
        fail("the join did not end");

    const auto catchUpStart = std::chrono::steady_clock::now();
    bench.onEngine(engine, [&](SyncCoordinator& e) -> platform::Async<void> {
        bench.sink += (co_await e.refreshTimeline(id, true, TimelineReadOrigin::userOpen)).size();
    });
    const bool acknowledged = bench.waitFor(
        [&] {
            auto high = SyncCoordinatorTestPeer::relayAckHighWater(*engine).find(id);
            return high != SyncCoordinatorTestPeer::relayAckHighWater(*engine).end() &&
                   high->second >= sessionMessages && SyncCoordinatorTestPeer::commitTasks(*engine).empty();
        },
        std::chrono::seconds(20));
    figures.catchUp.push_back(bench::millisecondsSince(catchUpStart));
    if (!acknowledged)
        fail("the catch-up was not acknowledged up to the newest message");
    figures.window.push_back(SyncCoordinatorTestPeer::rawTimelines(*engine)[id].size());
    figures.waits.clear();
    for (auto wait : sleeper.requested())
        figures.waits.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(wait).count());

    const auto stored = policy->cachedMessages(id, sessionMessages + 1, newerMessages);
    bool inOrder = stored.size() == static_cast<std::size_t>(newerMessages);
    for (std::size_t i = 0; inOrder && i < stored.size(); ++i)
        inOrder = stored[i].seq == cachedMessages + 1 + static_cast<std::int64_t>(i);
    if (!inOrder)
        fail("the cache does not hold the 1,000 newer rows in order");

    engine.reset();
    bench.queue.drain();
    sleeper.advance(std::chrono::hours(1));
    bench.queue.drain();

    // The anchors: the same pages with the relay client and the session's encryptor alone.
    figures.cachedAnchor.push_back(bench.anchorPages(id, {MessageQuery::beforeSeq(cachedMessages + 1)}, 30,
                                                     SyncCoordinator::timelinePageBytes));
    std::vector<MessageQuery> joinPages{MessageQuery::beforeSeq(SyncCoordinator::newestPagePosition)};
    for (int page = 1; page <= SyncCoordinator::bridgingPageLimit; ++page)
        joinPages.push_back(MessageQuery::beforeSeq(sessionMessages + 1 - 30 * page));
    figures.joinAnchor.push_back(bench.anchorPages(id, joinPages, 30, SyncCoordinator::timelinePageBytes));
    std::vector<MessageQuery> forward;
    for (int after = cachedMessages; after < sessionMessages; after += 100)
        forward.push_back(MessageQuery::afterSeq(after));
    figures.catchUpAnchor.push_back(bench.anchorPages(id, forward, 100, std::nullopt));
}

void reopenFromCache(TimelineBench& bench) {
    BenchAccountDatabase account(bench.folder);
    auto policy = std::make_shared<store::DetailCachePolicy>(
        [&account] { return std::shared_ptr<db::KXDB>(std::shared_ptr<void>{}, account.database.get()); },
        [] { return wallMilliseconds(); });
    ReopenFigures figures;
    for (int round = 0; round < reopenRounds; ++round)
        reopenRound(bench, account, policy, round, figures);

    auto line = [](const char* what, const std::vector<double>& values, const std::vector<double>& anchors,
                   double budget) {
        const double p50 = bench::median(values), anchor = bench::median(anchors);
        const double worst = *std::max_element(values.begin(), values.end());
        std::printf("%-52s %9.3f %9.3f %7.2f  budget %.0f ms%s, slowest %.3f\n", what, p50, anchor,
                    p50 / anchor, budget, p50 <= budget ? "" : " OVER", worst);
    };
    line("reopen: cached window from the store (p50 of 5)", figures.cached, figures.cachedAnchor, 10);
    line("reopen: join's newest rows shown (p50 of 5)", figures.join, figures.joinAnchor, 100);
    line("reopen: 1,000 newer committed and acked (p50 of 5)", figures.catchUp, figures.catchUpAnchor, 2000);
    std::printf("engine waits that passed at once in the last catch-up (ms):");
    for (auto wait : figures.waits)
        std::printf(" %lld", static_cast<long long>(wait));
    std::printf("\n");
    const auto widest = *std::max_element(figures.window.begin(), figures.window.end());
    std::printf("live window after the catch-up: at most %zu rows (bound 700)%s\n", widest,
                widest < SyncCoordinator::liveWindowBound ? "" : " OVER");
    std::printf("checks failed: %d\n", figures.failedChecks);
}

} // namespace

int main() {
    TimelineBench bench;
    std::printf("Sync timeline over a %d-message session at the local relay (loopback)\n", sessionMessages);
    std::printf("%-52s %9s %9s %7s\n", "case", "ms", "anchor", "ratio");
    coldOpenAndOlderPages(bench);
    reopenFromCache(bench);
    std::printf("(checksum %zu)\n", bench.sink);
    return 0;
}
