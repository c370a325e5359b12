// Live messages into the sync engine of a heavy account: 5,000 sessions listed and one open. Each
// message comes as the realtime dispatch hands it over: applied to the open timeline, the touched
// session's summary built again and put in its place, and the snapshot published; the time of that
// whole step is recorded per message (p50 and p99). The anchor beside it in the same process does the
// same work by hand: opens each message with the session's encryptor, reads its JSON into a row
// appended to a plain vector, and writes that session's summary (a copy of one list entry with the
// new text, time and sequence) back to the front of a 5,000-summary list. Then 1,000 messages spread over one
// second of the engine's (virtual) clock: how many snapshots and records saves that second gives, and how
// many commits of the open session's messages. Last, the open session 10,000 messages behind the relay: one
// catch-up pages it in (a forward page, the newest page, then forward pages to the end), timed from its start
// to its return, with the live window's size seen at every page request and after the pass's commit came
// back; the anchor reads the same page bodies and opens their messages with the session's encryptor alone.

#include "bench/BenchQuietRealtime.hpp"
#include "bench/BenchTiming.hpp"
#include "kit/Crypto/Base64Coding.hpp"
#include "kit/Crypto/DataKeySessionEncryptor.hpp"
#include "kit/Realtime/RealtimeStreamSink.hpp"
#include "kit/Sync/InMemorySessionKeysStore.hpp"
#include "kit/Sync/SyncError.hpp"
#include "kit/SyncEngine/SyncCoordinator.hpp"
#include "kit/tests/SyncCoordinatorTestPeer.hpp"
#include "kit/tests/SystemRealtimeEnvironment.hpp"
#include "platform/Json.hpp"
#include "platform/http/HttpSession.hpp"
#include "platform/runtime/Clock.hpp"
#include "platform/runtime/MainQueue.hpp"
#include "platform/runtime/Runtime.hpp"
#include "platform/runtime/Sleeper.hpp"

#include <benchmark/benchmark.h>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

using namespace zentrova;
using namespace zentrova::kit;

namespace {

// Files in a scratch folder: the benchmark runs as a test process.
const bool markedAsTestProcess = [] { return ::setenv("ZENTROVA_TEST_PROCESS", "1", 1) == 0; }();

constexpr int listedSessions = 5000;
constexpr std::int64_t openedRows = 200;

using LiveBenchRealtime = BenchQuietRealtime;

/// A detail cache that keeps nothing but counts the commits it is handed.
class LiveBenchGate final : public DetailCacheGating {
public:
    std::atomic<int> commits{0};
    std::optional<DetailCacheState> state(const std::string&) override { return std::nullopt; }
    DetailCacheOpenDecision beginOpen(const std::string&, std::int64_t) override {
        return DetailCacheOpenDecision::fetch(30);
    }
    void openFailed(const std::string&, std::int64_t) override {}
    bool shouldFetch(const std::string&) override { return true; }
    bool persistsMessages() const override { return true; }
    bool shouldAppendLiveMessage(const std::string&) override { return true; }
    void commitMessages(const std::string&, const std::vector<DetailCachePersistItem>&,
                        const std::optional<DetailCachePage>&, std::int64_t) override {
        ++commits;
    }
    std::vector<SessionMessage> cachedMessages(const std::string&, std::optional<std::int64_t>,
                                               int) override {
        return {};
    }
    bool hasCachedMessages(const std::string&) override { return false; }
    std::vector<std::string> pendingOpenSessionIDs() override { return {}; }
    std::int64_t messageCacheBytes() override { return 0; }
    std::int64_t clearMessageCache() override { return 0; }
    void removeMessages(const std::string&) override {}
};

/// Forwards to the engine's disk store, counting records and list-cache saves.
class LiveBenchDisk final : public SyncDiskStoreForwarder {
public:
    using SyncDiskStoreForwarder::SyncDiskStoreForwarder;
    int recordSaves = 0;
    int listCacheSaves = 0;

    void saveListCache(const PersistedListCache& cache) override {
        ++listCacheSaves;
        real_->saveListCache(cache);
    }
    void saveSessionRecords(const PersistedSessionRecords& records) override {
        ++recordSaves;
        real_->saveSessionRecords(records);
    }
};

SessionCrypto liveBenchCrypto() {
    return SessionCrypto(std::make_shared<const DataKeySessionEncryptor>(platform::Bytes(32, 0x42)));
}

SessionMessage liveBenchMessage(const SessionCrypto& crypto, std::int64_t seq) {
    const std::string plain = R"({"role":"agent","content":{"text":"reply number )" + std::to_string(seq) +
                              R"( with a few more words of text in it"}})";
    auto sealed = crypto.encryptor()->encrypt(platform::bytesOf(plain));
    return {"m" + std::to_string(seq),
            seq,
            std::nullopt,
            {"encrypted", Base64Coding::encode(sealed)},
            1'800'000'000'000 + seq,
            1'800'000'000'000 + seq};
}

double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1));
    return values[index];
}

struct LiveBenchAccount {
    platform::MainQueue queue;
    platform::ManualClock clock;
    platform::ManualSleeper sleeper{clock};
    std::filesystem::path folder;
    Credentials credentials;
    std::shared_ptr<LiveBenchGate> gate = std::make_shared<LiveBenchGate>();
    std::shared_ptr<LiveBenchDisk> disk;
    std::shared_ptr<SyncCoordinator> engine;
    SessionCrypto crypto = liveBenchCrypto();

    explicit LiveBenchAccount(std::shared_ptr<platform::HttpSession> relay = nullptr) {
        credentials.token = "bench-token";
        credentials.secret = std::string(32, '\x5a');
        credentials.serverURL = *platform::Url::parse("http://127.0.0.1:9");
        folder = std::filesystem::temp_directory_path() / ("sync-live-bench-" + std::to_string(::getpid()));
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        clock.setWallTime(platform::Clock::WallTime(std::chrono::milliseconds(1'800'000'000'000)));
        SyncCoordinator::Options options;
        options.clock = &clock;
        options.sleeper = &sleeper;
        options.executor = queue.executor();
        options.pool = platform::Runtime::pool();
        options.networkMonitor = SyncNetworkPathWatching::system(platform::Runtime::pool());
        options.wrapDisk = [this](std::shared_ptr<SyncDiskStoring> real) {
            disk = std::make_shared<LiveBenchDisk>(std::move(real));
            return disk;
        };
        PeltoAPI api = relay ? PeltoAPI(
                                   credentials.serverURL,
                                   []() -> platform::Async<std::string> { co_return "bench-token"; }, relay,
                                   zentrova::kit::testsupport::systemSleeper())
                             : PeltoAPI(credentials, PeltoAPI::defaultSession(),
                                        zentrova::kit::testsupport::systemSleeper());
        engine = std::make_shared<SyncCoordinator>(
            std::move(api), credentials, std::make_shared<LiveBenchRealtime>(), folder,
            std::make_shared<InMemorySessionKeysStore>(), nullptr, [] { return std::nullopt; }, "ios/bench",
            std::make_shared<RelayGapLedger>(nullptr), std::move(options));
        onStrand([this](SyncCoordinator& e) {
            SyncCoordinatorTestPeer::detailCacheGate(e) = gate;
            // A list sync has run: a records save writes the records file.
            SyncCoordinatorTestPeer::sessionsCursor(e) = 1;
            for (int i = 0; i < listedSessions; ++i) {
                Session record;
                record.id = "session-" + std::to_string(i);
                record.seq = 10;
                record.createdAt = 1'700'000'000'000 + i;
                record.updatedAt = 1'700'000'000'000 + i;
                record.activeAt = record.updatedAt;
                SessionMetadata metadata;
                metadata.path = "/work/project-" + std::to_string(i % 40);
                metadata.host = "desk";
                metadata.name = "Session " + std::to_string(i);
                metadata.flavor = "claude";
                metadata.replyPreview = SessionMetadata::ReplyPreview{9, "the last reply", record.updatedAt};
                SyncCoordinatorTestPeer::sessionMetadata(e)[record.id] = metadata;
                SyncCoordinatorTestPeer::sessionRecords(e)[record.id] = record;
            }
            SyncCoordinatorTestPeer::sessionCryptos(e).insert_or_assign("session-0", crypto);
            std::vector<SessionMessage> raw;
            for (std::int64_t seq = 1; seq <= openedRows; ++seq)
                raw.push_back(liveBenchMessage(crypto, seq));
            auto merged = SyncCoordinator::mergeTimeline({}, {}, raw, crypto);
            SyncCoordinatorTestPeer::openTimelines(e)["session-0"] = std::move(merged.timeline);
            SyncCoordinatorTestPeer::rawTimelines(e)["session-0"] = std::move(merged.raw);
            SyncCoordinatorTestPeer::lastSequence(e)["session-0"] = openedRows;
            e.rebuildApprovalsAndSessions();
        });
        settle();
    }
    ~LiveBenchAccount() {
        settle();
        engine.reset();
        queue.drain();
        sleeper.advance(std::chrono::hours(1));
        queue.drain();
        std::filesystem::remove_all(folder);
    }

    void onStrand(std::function<void(SyncCoordinator&)> body) {
        auto target = engine;
        platform::runToCompletion(
            queue, [target, body]() -> platform::Async<void> { co_await target->onStrand(body); });
    }
    void advance(std::chrono::nanoseconds by) {
        sleeper.advance(by);
        queue.drain();
    }
    /// Lets commits on the blocking pool come back.
    void settle() {
        for (int i = 0; i < 2000; ++i) {
            bool idle = false;
            onStrand([&idle](SyncCoordinator& e) { idle = SyncCoordinatorTestPeer::commitTasks(e).empty(); });
            if (idle)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
};

void BM_LiveMessageWithFiveThousandSessions(benchmark::State& state) {
    LiveBenchAccount account;
    constexpr int messages = 300;
    std::vector<SessionMessage> incoming;
    for (int i = 1; i <= messages; ++i)
        incoming.push_back(liveBenchMessage(account.crypto, openedRows + i));

    for (auto _ : state) {
        // Each step: one live message applied, the list rebuilt and a snapshot published (the clock
        // moves 0.2 s between messages, so no publication is coalesced away).
        std::vector<double> engineTimes;
        std::size_t published = 0;
        for (const auto& message : incoming) {
            account.advance(std::chrono::milliseconds(200));
            account.onStrand([&](SyncCoordinator& e) {
                const auto before = SyncCoordinatorTestPeer::lastPublishAt(e);
                const auto start = std::chrono::steady_clock::now();
                e.handleNewMessage("session-0", message);
                engineTimes.push_back(bench::millisecondsSince(start));
                if (SyncCoordinatorTestPeer::lastPublishAt(e) != before)
                    ++published;
            });
            account.settle();
        }
        // The anchor: the same messages opened with the session's encryptor, read into rows of a
        // plain vector, and the session's summary written back to the front of a list as long.
        std::vector<SessionSummary> list;
        account.onStrand(
            [&list](SyncCoordinator& e) { list = SyncCoordinatorTestPeer::snapshot(e).sessions; });
        std::vector<double> anchorTimes;
        std::vector<TimelineMessage> rows;
        rows.reserve(incoming.size());
        for (const auto& message : incoming) {
            const auto start = std::chrono::steady_clock::now();
            auto sealed = SessionCrypto::decodeBase64(message.content.c);
            const auto plain = account.crypto.encryptor()->decrypt(*sealed);
            const auto body = platform::Json::parse(platform::textOf(plain));
            TimelineMessage& row = rows.emplace_back();
            row.id = message.id;
            row.seq = message.seq;
            row.createdAt = message.createdAt;
            row.role = TimelineRole::agent;
            row.text = body["content"]["text"].get<std::string>();
            SessionSummary summary = list.front();
            summary.lastAgentText = row.text;
            summary.updatedAt = message.createdAt;
            summary.messageSeq = message.seq;
            list.front() = std::move(summary);
            anchorTimes.push_back(bench::millisecondsSince(start));
        }
        benchmark::DoNotOptimize(rows);
        benchmark::DoNotOptimize(list);
        // The parts apart: the whole rebuild and the rebuild of the one touched session (publication
        // already scheduled), and one publication.
        std::vector<double> rebuildTimes;
        std::vector<double> touchedTimes;
        std::vector<double> publishTimes;
        account.onStrand([&](SyncCoordinator& e) {
            e.publish();
            for (int i = 0; i < 50; ++i) {
                auto start = std::chrono::steady_clock::now();
                e.rebuildApprovalsAndSessions();
                rebuildTimes.push_back(bench::millisecondsSince(start));
                SyncCoordinatorTestPeer::touchedSummaries(e).insert("session-0");
                start = std::chrono::steady_clock::now();
                e.rebuildTouchedSummaries();
                touchedTimes.push_back(bench::millisecondsSince(start));
                start = std::chrono::steady_clock::now();
                e.publishNow();
                publishTimes.push_back(bench::millisecondsSince(start));
            }
        });
        std::size_t window = 0;
        account.onStrand([&window](SyncCoordinator& e) {
            window = SyncCoordinatorTestPeer::rawTimelines(e)["session-0"].size();
        });

        state.counters["sessions"] = listedSessions;
        state.counters["messages"] = messages;
        state.counters["published"] = static_cast<double>(published);
        state.counters["engine_p50_ms"] = percentile(engineTimes, 0.5);
        state.counters["engine_p99_ms"] = percentile(engineTimes, 0.99);
        state.counters["anchor_p50_ms"] = percentile(anchorTimes, 0.5);
        state.counters["anchor_p99_ms"] = percentile(anchorTimes, 0.99);
        state.counters["ratio_p50"] = percentile(engineTimes, 0.5) / percentile(anchorTimes, 0.5);
        state.counters["window_rows"] = static_cast<double>(window);
        state.counters["rebuild_p50_ms"] = percentile(rebuildTimes, 0.5);
        state.counters["touched_rebuild_p50_ms"] = percentile(touchedTimes, 0.5);
        state.counters["publish_p50_ms"] = percentile(publishTimes, 0.5);
    }
}

void BM_ThousandLiveMessagesInOneSecond(benchmark::State& state) {
    LiveBenchAccount account;
    constexpr int messages = 1000;
    std::vector<SessionMessage> incoming;
    for (int i = 1; i <= messages; ++i)
        incoming.push_back(liveBenchMessage(account.crypto, openedRows + i));

    for (auto _ : state) {
        // A quiet spell first, so the second starts with nothing scheduled.
        account.advance(std::chrono::seconds(5));
        account.settle();
        const int recordSavesBefore = account.disk->recordSaves;
        const int commitsBefore = account.gate->commits.load();
        std::size_t snapshots = 0;
        std::optional<SyncCoordinator::Date> lastSeen;
        account.onStrand(
            [&lastSeen](SyncCoordinator& e) { lastSeen = SyncCoordinatorTestPeer::lastPublishAt(e); });
        const auto start = std::chrono::steady_clock::now();
        for (const auto& message : incoming) {
            account.onStrand([&](SyncCoordinator& e) { e.handleNewMessage("session-0", message); });
            account.advance(std::chrono::milliseconds(1));
            account.onStrand([&](SyncCoordinator& e) {
                if (SyncCoordinatorTestPeer::lastPublishAt(e) != lastSeen) {
                    ++snapshots;
                    lastSeen = SyncCoordinatorTestPeer::lastPublishAt(e);
                }
            });
        }
        const double wall = bench::millisecondsSince(start);
        account.settle();
        // What the second left scheduled runs out: a delayed snapshot and the records save.
        account.advance(std::chrono::seconds(2));
        account.settle();
        account.onStrand([&](SyncCoordinator& e) {
            if (SyncCoordinatorTestPeer::lastPublishAt(e) != lastSeen)
                ++snapshots;
        });

        state.counters["messages"] = messages;
        state.counters["snapshots"] = static_cast<double>(snapshots);
        state.counters["records_saves"] = static_cast<double>(account.disk->recordSaves - recordSavesBefore);
        state.counters["message_commits"] = static_cast<double>(account.gate->commits.load() - commitsBefore);
        state.counters["wall_ms"] = wall;
    }
}

constexpr std::int64_t behindMessages = 10000;
constexpr std::chrono::milliseconds pageTime{50};

/// The open session's messages at the relay, 1…(opened + behind), paged by after or before sequence
/// as the relay pages them. Keeps every page body it served, for the anchor, and calls `onRequest`
/// as each request comes in (on the engine's queue).
class CatchUpRelay final : public platform::HttpSession {
public:
    explicit CatchUpRelay(const SessionCrypto& crypto) {
        for (std::int64_t seq = 1; seq <= openedRows + behindMessages; ++seq) {
            platform::Json row;
            to_json(row, liveBenchMessage(crypto, seq));
            rows_.push_back(row.dump());
            sizes_.push_back(liveBenchMessage(crypto, seq).content.c.size());
        }
    }

    platform::Async<platform::HttpResponse> data(platform::HttpRequest request) override {
        if (onRequest)
            onRequest();
        // A request gives the engine's other work a turn, as a real one does.
        co_await boost::asio::post(co_await boost::asio::this_coro::executor, boost::asio::use_awaitable);
        std::map<std::string, std::int64_t, std::less<>> query;
        std::string_view rest = request.url.query;
        while (!rest.empty()) {
            auto amp = rest.find('&');
            auto item = rest.substr(0, amp);
            auto eq = item.find('=');
            if (eq != std::string_view::npos)
                query[std::string(item.substr(0, eq))] = std::stoll(std::string(item.substr(eq + 1)));
            rest = amp == std::string_view::npos ? std::string_view{} : rest.substr(amp + 1);
        }
        const auto count = static_cast<std::int64_t>(rows_.size());
        const std::int64_t limit = query.contains("limit") ? query["limit"] : 100;
        // Row seq sits at index seq − 1; [begin, end) is the page.
        std::int64_t begin = 0;
        std::int64_t end = 0;
        bool more = false;
        if (auto after = query.find("after_seq"); after != query.end()) {
            begin = std::clamp<std::int64_t>(after->second, 0, count);
            end = std::min(count, begin + limit);
            more = end < count;
        } else {
            end = std::min(count, query.contains("before_seq") ? query["before_seq"] - 1 : count);
            const std::int64_t maxBytes = query.contains("max_bytes") ? query["max_bytes"] : INT64_MAX;
            std::int64_t bytes = 0;
            begin = end;
            while (begin > 0 && end - begin < limit &&
                   bytes + static_cast<std::int64_t>(sizes_[static_cast<std::size_t>(begin - 1)]) <=
                       maxBytes) {
                bytes += static_cast<std::int64_t>(sizes_[static_cast<std::size_t>(begin - 1)]);
                --begin;
            }
            more = begin > 0;
        }
        std::string body = R"({"messages":[)";
        for (auto i = begin; i < end; ++i) {
            if (i > begin)
                body += ',';
            body += rows_[static_cast<std::size_t>(i)];
        }
        body += R"(],"hasMore":)";
        body += more ? "true}" : "false}";
        served.push_back(body);
        platform::HttpResponse response;
        response.status = 200;
        response.body = std::move(body);
        co_return response;
    }
    const platform::HttpSessionConfiguration& configuration() const override { return configuration_; }

    std::function<void()> onRequest;
    std::vector<std::string> served;

private:
    std::vector<std::string> rows_;
    std::vector<std::size_t> sizes_;
    platform::HttpSessionConfiguration configuration_{};
};

void BM_SessionTenThousandMessagesBehind(benchmark::State& state) {
    auto relay = std::make_shared<CatchUpRelay>(liveBenchCrypto());
    for (auto _ : state) {
        LiveBenchAccount account(relay);
        relay->served.clear();
        std::size_t peakWindow = 0;
        auto engine = account.engine;
        relay->onRequest = [engine, &account, &peakWindow] {
            auto raw = SyncCoordinatorTestPeer::rawTimelines(*engine).find("session-0");
            if (raw != SyncCoordinatorTestPeer::rawTimelines(*engine).end())
                peakWindow = std::max(peakWindow, raw->second.size());
            // Each page takes the relay 50 ms of the engine's clock, so the spaced saves come due.
            account.sleeper.advance(pageTime);
        };
        const auto start = std::chrono::steady_clock::now();
        platform::runToCompletion(
            account.queue, [engine]() -> platform::Async<void> { co_await engine->catchUp("session-0"); });
        const double engineMs = bench::millisecondsSince(start);
        std::size_t windowAtReturn = 0;
        std::int64_t last = 0;
        account.onStrand([&](SyncCoordinator& e) {
            windowAtReturn = SyncCoordinatorTestPeer::rawTimelines(e)["session-0"].size();
            last = SyncCoordinatorTestPeer::lastSequence(e)["session-0"];
        });
        account.settle();
        std::size_t windowSettled = 0;
        std::size_t timelineSettled = 0;
        account.onStrand([&](SyncCoordinator& e) {
            windowSettled = SyncCoordinatorTestPeer::rawTimelines(e)["session-0"].size();
            timelineSettled = SyncCoordinatorTestPeer::openTimelines(e)["session-0"].size();
        });
        relay->onRequest = nullptr;

        // The anchor: the same page bodies read and their messages opened with the encryptor alone.
        const auto anchorStart = std::chrono::steady_clock::now();
        std::size_t openedMessages = 0;
        for (const auto& body : relay->served) {
            const auto page = platform::Json::parse(body);
            for (const auto& row : page["messages"]) {
                auto sealed = SessionCrypto::decodeBase64(row["content"]["c"].get<std::string>());
                auto plain = account.crypto.encryptor()->decrypt(*sealed);
                benchmark::DoNotOptimize(plain);
                ++openedMessages;
            }
        }
        const double anchorMs = bench::millisecondsSince(anchorStart);

        state.counters["behind"] = static_cast<double>(behindMessages);
        state.counters["pages"] = static_cast<double>(relay->served.size());
        state.counters["opened"] = static_cast<double>(openedMessages);
        state.counters["last_seq"] = static_cast<double>(last);
        state.counters["engine_ms"] = engineMs;
        state.counters["anchor_ms"] = anchorMs;
        state.counters["ratio"] = engineMs / anchorMs;
        state.counters["window_peak"] = static_cast<double>(peakWindow);
        state.counters["window_at_return"] = static_cast<double>(windowAtReturn);
        state.counters["window_settled"] = static_cast<double>(windowSettled);
        state.counters["timeline_settled"] = static_cast<double>(timelineSettled);
    }
}

} // namespace

BENCHMARK(BM_LiveMessageWithFiveThousandSessions)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();
BENCHMARK(BM_ThousandLiveMessagesInOneSecond)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_SessionTenThousandMessagesBehind)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
