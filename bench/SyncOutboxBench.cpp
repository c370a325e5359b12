// The sync engine's outbox against the local relay dropping one post in ten (half before the relay
// stores the batch, half after it stored it and answered): 1,000 messages sent one after another into
// one session, and spread over ten. Every message must be stored at the relay exactly once and in
// send order, the outbox file must end empty and every pending row delivered; the time from the last
// send to that point, the posts and the re-sent marks are reported. Then `send` itself with 1,000
// records queued (the session held, so nothing leaves): p50 and p95. The anchor beside it in the same
// process posts the same 1,000 messages with the relay client alone to a relay without faults, so the
// ratio is the engine's whole delivery time over the bare client's.

#include "bench/BenchQuietRealtime.hpp"
#include "bench/BenchTiming.hpp"
#include "kit/Realtime/RealtimeStreamSink.hpp"
#include "kit/Sync/InMemorySessionKeysStore.hpp"
#include "kit/Sync/SyncDiskStore.hpp"
#include "kit/Sync/SyncError.hpp"
#include "kit/SyncEngine/SyncCoordinator.hpp"
#include "kit/tests/SyncCoordinatorTestPeer.hpp"
#include "kit/tests/SystemRealtimeEnvironment.hpp"
#include "platform/Base64.hpp"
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
#include <thread>
#include <vector>

using namespace zentrova;
using namespace zentrova::kit;

namespace {

// Loopback only, files in a scratch folder: the benchmark runs as a test process.
const bool markedAsTestProcess = [] { return ::setenv("ZENTROVA_TEST_PROCESS", "1", 1) == 0; }();

constexpr int messageCount = 1000;
constexpr std::uint32_t faultSeed = 20261228;

using BenchOutboxRealtime = BenchQuietRealtime;

struct OutboxAccount {
    zentrova::testing::LocalRelay relay;
    std::filesystem::path folder;
    Credentials credentials;
    std::shared_ptr<InMemorySessionKeysStore> keys = std::make_shared<InMemorySessionKeysStore>();
    platform::MainQueue queue;
    std::shared_ptr<SyncCoordinator> engine;

    OutboxAccount(const std::string& name, int sessions) {
        credentials.token = "bench-token";
        credentials.secret = std::string(32, '\x5a');
        credentials.serverURL = *platform::Url::parse(relay.baseURL());
        folder = std::filesystem::temp_directory_path() /
                 ("sync-outbox-bench-" + name + "-" + std::to_string(::getpid()));
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        SyncCoordinator::Options options;
        options.executor = queue.executor();
        options.clock = &platform::SystemClock::shared();
        options.sleeper = &platform::SystemSleeper::shared();
        options.pool = platform::Runtime::pool();
        options.networkMonitor = SyncNetworkPathWatching::system(platform::Runtime::pool());
        engine = std::make_shared<SyncCoordinator>(
            PeltoAPI(credentials, PeltoAPI::defaultSession(), zentrova::kit::testsupport::systemSleeper()),
            credentials, std::make_shared<BenchOutboxRealtime>(), folder, keys, nullptr,
            [] { return std::nullopt; }, "ios/bench", std::make_shared<RelayGapLedger>(nullptr),
            std::move(options));
        const AccountKeys accountKeys(platform::bytesOf(credentials.secret));
        onStrand([&](SyncCoordinator& e) {
            for (int i = 0; i < sessions; ++i) {
                Session record;
                record.id = sessionId(i);
                record.dataEncryptionKey = platform::Base64::encode(
                    accountKeys.wrap(platform::Bytes(32, static_cast<std::uint8_t>(i + 1))));
                SyncCoordinatorTestPeer::sessionRecords(e)[record.id] = record;
                SyncCoordinatorTestPeer::openTimelines(e)[record.id] = {};
            }
        });
    }
    ~OutboxAccount() {
        platform::runToCompletion(queue,
                                  [engine = engine]() -> platform::Async<void> { co_await engine->stop(); });
        engine.reset();
        queue.drain();
        std::filesystem::remove_all(folder);
    }
    static std::string sessionId(int i) { return "bench-s" + std::to_string(i); }

    void onStrand(const std::function<void(SyncCoordinator&)>& body) {
        platform::runToCompletion(
            queue, [target = engine, &body]() -> platform::Async<void> { co_await target->onStrand(body); });
    }
    void send(const std::string& text, const std::string& session, const std::string& localId) {
        platform::runToCompletion(queue, [&]() -> platform::Async<void> {
            co_await engine->send(text, session, std::nullopt, {}, localId);
        });
    }
    /// Lets the flush loops run until nothing is left in the outbox, or the limit passes.
    bool drainUntilEmpty(std::chrono::seconds limit) {
        const auto until = std::chrono::steady_clock::now() + limit;
        bool empty = false;
        while (!empty && std::chrono::steady_clock::now() < until) {
            queue.runUntil([] { return false; }, std::chrono::milliseconds(20));
            onStrand([&](SyncCoordinator& e) {
                empty = SyncCoordinatorTestPeer::outbox(e).empty() &&
                        SyncCoordinatorTestPeer::flushLocks(e).empty();
            });
        }
        return empty;
    }
    /// The local ids the relay stores for a session, in its order.
    std::vector<std::string> storedLocalIds(const std::string& session) {
        std::vector<std::string> ids;
        platform::runToCompletion(queue, [&]() -> platform::Async<void> {
            PeltoAPI client(credentials, PeltoAPI::defaultSession(),
                            zentrova::kit::testsupport::systemSleeper());
            auto messages = co_await client.allMessages(session, 0, 500);
            for (const auto& message : messages)
                if (message.localId)
                    ids.push_back(*message.localId);
        });
        return ids;
    }
    std::size_t postCount() const {
        const auto journal = platform::Json::parse(relay.journal());
        std::size_t posts = 0;
        for (const auto& entry : journal["requests"])
            if (entry["method"] == "POST" && entry["path"].get<std::string>().ends_with("/messages"))
                ++posts;
        return posts;
    }
};

void runSpread(benchmark::State& state, int sessions) {
    for (auto _ : state) {
        OutboxAccount account("spread" + std::to_string(sessions), sessions);
        account.relay.addFault(platform::Json{
            {"match", {{"method", "POST"}, {"pathPrefix", "/v3/sessions/"}}},
            {"oneIn", 10},
            {"seed", faultSeed},
            {"drop", "mixed"}}.dump());
        std::vector<std::vector<std::string>> sent(static_cast<std::size_t>(sessions));
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < messageCount; ++i) {
            const int session = i % sessions;
            const auto localId = "m-" + std::to_string(i);
            account.send("message " + std::to_string(i), OutboxAccount::sessionId(session), localId);
            sent[static_cast<std::size_t>(session)].push_back(localId);
            account.queue.runUntil([] { return false; }, std::chrono::milliseconds(0));
        }
        const auto lastSend = std::chrono::steady_clock::now();
        const bool drained = account.drainUntilEmpty(std::chrono::seconds(30));
        const double afterLastSend = bench::millisecondsSince(lastSend);
        const double total = bench::millisecondsSince(start);

        bool exactOnceInOrder = drained;
        for (int s = 0; s < sessions; ++s)
            exactOnceInOrder = exactOnceInOrder && account.storedLocalIds(OutboxAccount::sessionId(s)) ==
                                                       sent[static_cast<std::size_t>(s)];
        std::size_t resentMarks = 0;
        std::size_t undelivered = 0;
        account.onStrand([&](SyncCoordinator& e) {
            for (const auto& [id, list] : SyncCoordinatorTestPeer::resentLocalIds(e))
                resentMarks += list.size();
            for (const auto& [id, rows] : SyncCoordinatorTestPeer::openTimelines(e))
                for (const auto& row : rows)
                    if (row.deliveryState != MessageDeliveryState::delivered)
                        ++undelivered;
        });
        const bool fileEmpty =
            SyncDiskStore(account.folder, account.keys, account.credentials).loadOutbox().empty();

        // The anchor: the same messages, one post each, with the relay client alone and no faults.
        OutboxAccount plain("anchor" + std::to_string(sessions), sessions);
        std::vector<std::string> contents;
        plain.onStrand([&](SyncCoordinator& e) {
            for (int i = 0; i < messageCount; ++i)
                contents.push_back(e.crypto(OutboxAccount::sessionId(i % sessions))
                                       ->encryptUserMessage("message " + std::to_string(i))
                                       .c);
        });
        const auto anchorStart = std::chrono::steady_clock::now();
        platform::runToCompletion(plain.queue, [&]() -> platform::Async<void> {
            PeltoAPI client(plain.credentials, PeltoAPI::defaultSession(),
                            zentrova::kit::testsupport::systemSleeper());
            for (int i = 0; i < messageCount; ++i) {
                std::vector<OutgoingMessage> one = {
                    {contents[static_cast<std::size_t>(i)], "m-" + std::to_string(i)}};
                auto answer =
                    co_await client.sendMessages(OutboxAccount::sessionId(i % sessions), std::move(one));
                benchmark::DoNotOptimize(answer);
            }
        });
        const double anchor = bench::millisecondsSince(anchorStart);

        state.counters["messages"] = messageCount;
        state.counters["sessions"] = sessions;
        state.counters["stored_once_in_order"] = exactOnceInOrder ? 1 : 0;
        state.counters["outbox_file_empty"] = fileEmpty ? 1 : 0;
        state.counters["undelivered_rows"] = static_cast<double>(undelivered);
        state.counters["delivered_after_last_send_ms"] = afterLastSend;
        state.counters["within_30s"] = drained && afterLastSend < 30000 ? 1 : 0;
        state.counters["posts"] = static_cast<double>(account.postCount());
        state.counters["resent_marks"] = static_cast<double>(resentMarks);
        state.counters["total_ms"] = total;
        state.counters["anchor_ms"] = anchor;
        state.counters["ratio"] = total / anchor;
        if (!exactOnceInOrder || !fileEmpty || undelivered != 0)
            state.SkipWithError("a message was lost, duplicated, out of order or left undelivered");
    }
}

void BM_ThousandIntoOneSession(benchmark::State& state) {
    runSpread(state, 1);
}
void BM_ThousandOverTenSessions(benchmark::State& state) {
    runSpread(state, 10);
}

/// `send` with 1,000 records already queued in a held session: each send writes the whole outbox.
void BM_SendWithThousandQueued(benchmark::State& state) {
    for (auto _ : state) {
        OutboxAccount account("send", 1);
        const auto session = OutboxAccount::sessionId(0);
        account.onStrand([&](SyncCoordinator& e) { e.holdOutbox(session); });
        for (int i = 0; i < messageCount; ++i)
            account.send("queued " + std::to_string(i), session, "q-" + std::to_string(i));
        std::vector<double> times;
        for (int i = 0; i < 200; ++i) {
            const auto start = std::chrono::steady_clock::now();
            account.send("timed " + std::to_string(i), session, "t-" + std::to_string(i));
            times.push_back(bench::millisecondsSince(start));
        }
        std::sort(times.begin(), times.end());
        // The anchor: one save of the same outbox by the disk store alone, a record's state flipped
        // each time so that every save writes (the store skips a save of the text it wrote last).
        SyncDiskStoring::Outbox outbox;
        account.onStrand([&](SyncCoordinator& e) { outbox = SyncCoordinatorTestPeer::outbox(e); });
        SyncDiskStore store(account.folder / "anchor", account.keys, account.credentials);
        auto& flipped = outbox.begin()->second.front();
        const double save = bench::timed(3, 20, [&] {
            flipped.attempt = 1 - flipped.attempt;
            benchmark::DoNotOptimize(store.saveOutbox(outbox));
        });
        state.counters["queued"] = static_cast<double>(outbox.begin()->second.size());
        state.counters["send_p50_ms"] = times[times.size() / 2];
        state.counters["send_p95_ms"] = times[times.size() * 95 / 100];
        state.counters["p50_under_10ms"] = times[times.size() / 2] < 10.0 ? 1 : 0;
        state.counters["anchor_save_ms"] = save;
        state.counters["ratio"] = times[times.size() / 2] / save;
    }
}

} // namespace

BENCHMARK(BM_ThousandIntoOneSession)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_ThousandOverTenSessions)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_SendWithThousandQueued)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
