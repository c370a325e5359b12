// The sync engine's session list at the size of a heavy account: 5,000 sessions at the local relay,
// once as 5,000 conversations and once as 1,000 chains of five. The engine installs the list and then
// loads older sessions step by step to the end; each step's wall time is recorded (the largest, the
// one that reaches the 5,000th session, and the total). The anchor beside it in the same process
// fetches the same pages with the relay client alone, page by page, so the ratio is the engine's
// time per page over the bare client's. A second anchor also does what any reader that shows the list
// must do with each record of a page: open its session key, read its metadata and its agent state
// (the engine does that for every session it has not opened before). Also an idle refresh (a delta
// sync that finds nothing) beside one bare changes page, and a new engine restoring the 5,000 saved
// records beside the disk store reading the same file.

#include "bench/BenchQuietRealtime.hpp"
#include "bench/BenchTiming.hpp"
#include "kit/Models/AgentState.hpp"
#include "kit/Realtime/RealtimeStreamSink.hpp"
#include "kit/SessionCrypto.hpp"
#include "kit/Sync/InMemorySessionKeysStore.hpp"
#include "kit/Sync/SyncDiskStore.hpp"
#include "kit/Sync/SyncError.hpp"
#include "kit/SyncEngine/SyncCoordinator.hpp"
#include "kit/Wire/SessionPageQuery.hpp"
#include "kit/tests/SyncCoordinatorTestPeer.hpp"
#include "kit/tests/SyncEngineListFixture.hpp"
#include "kit/tests/SystemRealtimeEnvironment.hpp"
#include "platform/runtime/Clock.hpp"
#include "platform/runtime/MainQueue.hpp"
#include "platform/runtime/Runtime.hpp"
#include "platform/runtime/Sleeper.hpp"
#include "testing/LocalRelay.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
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

struct BenchAccount {
    zentrova::testing::LocalRelay relay;
    std::filesystem::path folder;
    Credentials credentials;
    std::shared_ptr<InMemorySessionKeysStore> keys = std::make_shared<InMemorySessionKeysStore>();
    platform::MainQueue queue;

    explicit BenchAccount(const std::string& shape) {
        credentials.token = "bench-token";
        credentials.secret = std::string(32, '\x5a');
        credentials.serverURL = *platform::Url::parse(relay.baseURL());
        folder = std::filesystem::temp_directory_path() /
                 ("sync-list-bench-" + shape + "-" + std::to_string(::getpid()));
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
    }
    ~BenchAccount() { std::filesystem::remove_all(folder); }

    std::shared_ptr<SyncCoordinator> engine() {
        SyncCoordinator::Options options;
        options.executor = queue.executor();
        options.clock = &platform::SystemClock::shared();
        options.sleeper = &platform::SystemSleeper::shared();
        options.pool = platform::Runtime::pool();
        options.networkMonitor = SyncNetworkPathWatching::system(platform::Runtime::pool());
        return std::make_shared<SyncCoordinator>(
            PeltoAPI(credentials, PeltoAPI::defaultSession(), zentrova::kit::testsupport::systemSleeper()),
            credentials, std::make_shared<BenchQuietRealtime>(), folder, keys, nullptr,
            [] { return std::nullopt; }, "ios/bench", std::make_shared<RelayGapLedger>(nullptr),
            std::move(options));
    }
    void onStrand(const std::shared_ptr<SyncCoordinator>& engine,
                  std::function<platform::Async<void>(SyncCoordinator&)> op) {
        platform::runToCompletion(queue, [engine, op]() -> platform::Async<void> {
            std::function<platform::Async<void>()> body = [engine, op]() -> platform::Async<void> {
                co_await op(*engine);
            };
            co_await platform::Runtime::runOn(engine->strand(), std::move(body));
        });
    }
};

double millisecondsOf(const std::function<void()>& run) {
    const auto start = std::chrono::steady_clock::now();
    run();
    return bench::millisecondsSince(start);
}

void runShape(benchmark::State& state, int conversations, int chain) {
    const std::string shape = std::to_string(conversations) + "x" + std::to_string(chain);
    BenchAccount account(shape);
    kit::testing::seedListFixture(account.relay, account.credentials.token,
                                  AccountKeys(platform::bytesOf(account.credentials.secret)),
                                  kit::testing::listFixtureChains(conversations, chain));

    for (auto _ : state) {
        auto engine = account.engine();
        std::vector<double> steps;
        std::size_t records = 0;
        steps.push_back(millisecondsOf(
            [&] { account.onStrand(engine, [](SyncCoordinator& e) { return e.syncSessionList(); }); }));
        bool more = true;
        while (more) {
            steps.push_back(millisecondsOf([&] {
                account.onStrand(engine, [&more](SyncCoordinator& e) -> platform::Async<void> {
                    more = co_await e.loadMoreSessionsStep();
                });
            }));
        }
        account.onStrand(engine, [&records](SyncCoordinator& e) -> platform::Async<void> {
            records = SyncCoordinatorTestPeer::sessionRecords(e).size();
            co_return;
        });
        const std::size_t pages = kit::testing::listFixtureRequests(account.relay, "/v2/sessions").size();
        double total = 0;
        for (double s : steps)
            total += s;

        // The anchors: the same pages with the relay client alone, and the same with every record
        // opened.
        PeltoAPI bare(account.credentials, PeltoAPI::defaultSession(),
                      zentrova::kit::testsupport::systemSleeper());
        const AccountKeys accountKeys(platform::bytesOf(account.credentials.secret));
        auto pagesTime = [&](bool openRecords) {
            double spent = 0;
            std::size_t fetched = 0, opened = 0;
            platform::runToCompletion(account.queue, [&]() -> platform::Async<void> {
                std::optional<std::string> cursor;
                do {
                    SessionPageQuery query;
                    query.cursor = cursor;
                    query.order = SessionOrder::activity;
                    query.limit = 30;
                    const auto start = std::chrono::steady_clock::now();
                    auto page = co_await bare.sessionsPage(std::move(query));
                    if (openRecords) {
                        for (const auto& session : page.page.sessions) {
                            SessionCrypto crypto(accountKeys, session, true);
                            auto metadata = crypto.decryptMetadata(session.metadata);
                            benchmark::DoNotOptimize(metadata);
                            if (auto agentState = crypto.decryptAgentState(session.agentState)) {
                                auto decoded = AgentState::decodeText(platform::textOf(*agentState));
                                benchmark::DoNotOptimize(decoded);
                            }
                            ++opened;
                        }
                    }
                    spent += bench::millisecondsSince(start);
                    ++fetched;
                    cursor = page.page.nextCursor;
                } while (cursor);
            });
            if (openRecords && opened != records)
                std::abort(); // the anchor must open what the engine listed
            return spent / static_cast<double>(std::max<std::size_t>(fetched, 1));
        };
        const double anchorPerPage = pagesTime(false);
        const double openedAnchorPerPage = pagesTime(true);

        // An idle refresh: nothing changed since the cursor.
        const double idle = millisecondsOf(
            [&] { account.onStrand(engine, [](SyncCoordinator& e) { return e.syncSessionList(); }); });
        std::optional<std::int64_t> cursor;
        account.onStrand(engine, [&cursor](SyncCoordinator& e) -> platform::Async<void> {
            cursor = SyncCoordinatorTestPeer::sessionsCursor(e);
            SyncCoordinatorTestPeer::listCheckpointNeeded(e) = true;
            e.persistSessionRecordsNow(false);
            co_return;
        });
        const double idleAnchor = millisecondsOf([&] {
            platform::runToCompletion(account.queue, [&]() -> platform::Async<void> {
                SessionPageQuery query;
                query.changedSince = cursor;
                query.order = SessionOrder::activity;
                query.limit = 30;
                auto page = co_await bare.sessionsPage(std::move(query));
                (void)page;
            });
        });
        engine.reset();

        // Construction restoring the saved records, beside the store reading them alone.
        std::shared_ptr<SyncCoordinator> restored;
        double construct = 0;
        const double restore = millisecondsOf([&] {
            construct = millisecondsOf([&] { restored = account.engine(); });
            account.onStrand(restored, [](SyncCoordinator& e) -> platform::Async<void> {
                e.restoreSessionRecordsFromDisk();
                co_return;
            });
        });
        std::size_t restoredRecords = 0;
        account.onStrand(restored, [&restoredRecords](SyncCoordinator& e) -> platform::Async<void> {
            restoredRecords = SyncCoordinatorTestPeer::sessionRecords(e).size();
            co_return;
        });
        const double restoreAnchor = millisecondsOf([&] {
            SyncDiskStore store(account.folder, account.keys, account.credentials);
            auto saved = store.loadSessionRecords();
            auto cache = store.loadListCache();
            benchmark::DoNotOptimize(saved);
            benchmark::DoNotOptimize(cache);
        });
        restored.reset();

        state.counters["sessions"] = static_cast<double>(records);
        state.counters["pages"] = static_cast<double>(pages);
        state.counters["steps"] = static_cast<double>(steps.size());
        state.counters["total_s"] = total / 1000.0;
        state.counters["max_step_ms"] = *std::max_element(steps.begin(), steps.end());
        state.counters["last_step_ms"] = steps.size() >= 2 ? steps[steps.size() - 2] : steps.back();
        state.counters["engine_ms_per_page"] = total / static_cast<double>(std::max<std::size_t>(pages, 1));
        state.counters["anchor_ms_per_page"] = anchorPerPage;
        state.counters["ratio_per_page"] = state.counters["engine_ms_per_page"] / anchorPerPage;
        state.counters["anchor_opened_ms_per_page"] = openedAnchorPerPage;
        state.counters["ratio_to_anchor_opened"] = state.counters["engine_ms_per_page"] / openedAnchorPerPage;
        state.counters["idle_refresh_ms"] = idle;
        state.counters["idle_anchor_ms"] = idleAnchor;
        state.counters["idle_ratio"] = idle / idleAnchor;
        state.counters["restore_ms"] = restore;
        state.counters["restore_construct_ms"] = construct;
        state.counters["restore_apply_ms"] = restore - construct;
        state.counters["restored_sessions"] = static_cast<double>(restoredRecords);
        state.counters["restore_anchor_ms"] = restoreAnchor;
        state.counters["restore_ratio"] = restore / restoreAnchor;
    }
}

void BM_FiveThousandConversations(benchmark::State& state) {
    runShape(state, 5000, 1);
}
void BM_ThousandChainsOfFive(benchmark::State& state) {
    runShape(state, 1000, 5);
}

} // namespace

BENCHMARK(BM_FiveThousandConversations)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_ThousandChainsOfFive)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
