#pragma once
// The shared fixture of the sync engine's tests: an account's disk store in a temporary folder with
// in-memory session keys, a realtime channel the test drives, a relay stand-in that answers by route
// (or the local relay, through `relayAPI`), and an engine on a main queue in virtual time (manual
// clock and sleeper). Helpers seal what a computer would have written, so restored state is real.

#include "kit/API/PeltoAPI.hpp"
#include "kit/Crypto/AccountKeys.hpp"
#include "kit/Prefs/PurgedSessions.hpp"
#include "kit/Realtime/RealtimeReconnectPolicy.hpp"
#include "kit/Realtime/RealtimeStreamSink.hpp"
#include "kit/Sync/DetailCacheGating.hpp"
#include "kit/Sync/InMemorySessionKeysStore.hpp"
#include "kit/Sync/RelayCursorPersisting.hpp"
#include "kit/Sync/SyncDiskStore.hpp"
#include "kit/Sync/SyncError.hpp"
#include "kit/SyncEngine/SyncCoordinator.hpp"
#include "kit/tests/SyncCoordinatorTestPeer.hpp"
#include "kit/tests/SystemRealtimeEnvironment.hpp"
#include "platform/Base64.hpp"
#include "platform/Json.hpp"
#include "platform/http/HttpSession.hpp"
#include "platform/runtime/MainQueue.hpp"
#include "platform/runtime/OneShotEvent.hpp"
#include "platform/runtime/Sleeper.hpp"
#include "testing/Eventually.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zentrova::kit::sync_engine_testing {

/// The realtime channel as the engine sees it: counts connects and disconnects, and streams states
/// and events the test yields.
class SyncEngineRealtime final : public SyncRealtimeTransport {
public:
    using SyncRealtimeTransport::machineRPC;
    using SyncRealtimeTransport::sessionRPC;

    platform::Async<void> connect() override {
        ++connects;
        co_return;
    }
    platform::Async<void> disconnect() override {
        ++disconnects;
        co_return;
    }
    platform::Async<void> setAppState(bool active) override {
        appStates.push_back(active);
        co_return;
    }
    platform::Async<void> setFocusedSession(std::optional<std::string> sessionId) override {
        focused.push_back(std::move(sessionId));
        co_return;
    }
    platform::Async<void> requestReconnect(ReconnectTrigger trigger) override {
        reconnects.push_back(trigger.kind);
        reconnectTriggers.push_back(trigger);
        co_return;
    }
    RealtimeStream<RealtimeConnectionState> connectionStates() override { return states.makeStream(); }
    RealtimeStream<RealtimeEvent> eventStream() override { return events.makeStream(); }
    platform::Async<platform::Bytes> sessionRPC(std::string, std::string, std::string, Encryptor) override {
        throw SyncError::of(SyncError::Code::sessionUnavailable);
    }
    platform::Async<platform::Bytes> machineRPC(std::string, std::string, std::string, Encryptor) override {
        throw SyncError::of(SyncError::Code::machineUnavailable);
    }
    platform::Async<RealtimeMetadataUpdate> updateSessionMetadata(std::string, std::int64_t,
                                                                  std::string) override {
        throw SyncError::of(SyncError::Code::sessionUnavailable);
    }

    int connects = 0;
    int disconnects = 0;
    std::vector<ReconnectTrigger::Kind> reconnects;
    std::vector<ReconnectTrigger> reconnectTriggers;
    std::vector<bool> appStates;
    std::vector<std::optional<std::string>> focused;
    RealtimeStreamSink<RealtimeConnectionState> states;
    RealtimeStreamSink<RealtimeEvent> events;
};

/// A network path watcher the test triggers: counts starts and stops, and `handler` is what the engine
/// installed.
class SyncEngineNetworkWatcher final : public SyncNetworkPathWatching {
public:
    void setHandler(std::function<platform::Async<void>()> given) override { handler = std::move(given); }
    void start() override { ++starts; }
    void stop() override { ++stops; }

    std::function<platform::Async<void>()> handler;
    int starts = 0;
    int stops = 0;
};

/// The relay's HTTP answers by "METHOD /path" (query left out). A route answers every request with
/// its handler; `hold` keeps a route's answers back until `release`. Every request is recorded.
class SyncEngineRoutes final : public platform::HttpSession {
public:
    using Handler = std::function<platform::HttpResponse(const platform::HttpRequest&)>;

    void route(const std::string& key, Handler handler) {
        std::lock_guard lock(mutex_);
        handlers_[key] = std::move(handler);
    }
    void answerJSON(const std::string& key, int status, const platform::Json& body) {
        route(key, [status, text = body.dump()](const platform::HttpRequest&) {
            platform::HttpResponse response;
            response.status = status;
            response.body = text;
            return response;
        });
    }
    /// Requests of the route wait from now on until `release`.
    void hold(const std::string& key) {
        std::lock_guard lock(mutex_);
        gates_[key] = platform::OneShotEvent();
    }
    void release(const std::string& key) {
        std::optional<platform::OneShotEvent> gate;
        {
            std::lock_guard lock(mutex_);
            if (auto found = gates_.find(key); found != gates_.end()) {
                gate = found->second;
                gates_.erase(found);
            }
        }
        if (gate)
            gate->set();
    }

    void releaseAll() {
        std::map<std::string, platform::OneShotEvent> gates;
        {
            std::lock_guard lock(mutex_);
            gates.swap(gates_);
        }
        for (auto& [key, gate] : gates)
            gate.set();
    }

    platform::Async<platform::HttpResponse> data(platform::HttpRequest request) override {
        const std::string key = request.method + " " + request.url.path;
        std::optional<platform::OneShotEvent> gate;
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(key);
            if (auto found = gates_.find(key); found != gates_.end())
                gate = found->second;
        }
        if (gate)
            co_await gate->wait();
        Handler handler;
        {
            std::lock_guard lock(mutex_);
            if (auto found = handlers_.find(key); found != handlers_.end())
                handler = found->second;
        }
        if (!handler) {
            platform::HttpResponse missing;
            missing.status = 404;
            missing.body = R"({"error":"no route"})";
            co_return missing;
        }
        co_return handler(request);
    }
    const platform::HttpSessionConfiguration& configuration() const override { return configuration_; }

    std::vector<std::string> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    std::size_t count(const std::string& key) const {
        std::lock_guard lock(mutex_);
        return static_cast<std::size_t>(std::count(requests_.begin(), requests_.end(), key));
    }

private:
    mutable std::mutex mutex_;
    std::map<std::string, Handler> handlers_;
    std::map<std::string, platform::OneShotEvent> gates_;
    std::vector<std::string> requests_;
    platform::HttpSessionConfiguration configuration_{};
};

/// The relay cursors in memory, counting what the engine asks of them.
class SyncEngineCursorStore final : public RelayCursorPersisting {
public:
    std::map<std::string, std::int64_t> loadAckHighWater() override { return highWater; }
    void saveAck(const std::string& sessionId, std::int64_t seq) override {
        if (seq >= 0)
            highWater[sessionId] = std::max(highWater[sessionId], seq);
    }
    PersistedRelayHistoryState loadHistoryState() override { return history; }
    void saveHistoryState(const PersistedRelayHistoryState& state) override { history = state; }
    void deleteSession(const std::string& sessionId) override { highWater.erase(sessionId); }
    void wipe() override {
        highWater.clear();
        history = {};
    }
    void importLegacy(const std::map<std::string, std::int64_t>& legacyHighWater,
                      const PersistedRelayHistoryState&) override {
        ++imports;
        for (const auto& [id, seq] : legacyHighWater)
            highWater.emplace(id, seq);
    }

    std::map<std::string, std::int64_t> highWater;
    PersistedRelayHistoryState history;
    int imports = 0;
};

/// A disk store that forwards to the real one and fails the calls the test names.
class SyncEngineFailingDisk final : public SyncDiskStoreForwarder {
public:
    using SyncDiskStoreForwarder::SyncDiskStoreForwarder;

    /// Saves of the outbox fail from now on (false, nothing written) while set.
    bool failOutboxSaves = false;
    bool failMarkerSaves = false;
    int outboxSaves = 0;
    int resentSaves = 0;
    int listCacheSaves = 0;

    bool saveOutbox(const Outbox& outbox) override {
        ++outboxSaves;
        return failOutboxSaves ? false : real_->saveOutbox(outbox);
    }
    void saveListCache(const PersistedListCache& cache) override {
        ++listCacheSaves;
        real_->saveListCache(cache);
    }
    bool saveSessionMarkers(const PersistedSessionMarkers& markers) override {
        return failMarkerSaves ? false : real_->saveSessionMarkers(markers);
    }
    void saveResentLocalIds(const std::map<std::string, std::vector<std::string>>& ids) override {
        ++resentSaves;
        real_->saveResentLocalIds(ids);
    }
};

/// One account's engine in virtual time. Tests fill the disk store (`disk()`) before `make()`.
/// A detail cache that holds nothing but the sessions whose opening is still `pending`.
class SyncEnginePendingOpensGate final : public DetailCacheGating {
public:
    std::vector<std::string> pending;

    std::optional<DetailCacheState> state(const std::string&) override { return std::nullopt; }
    DetailCacheOpenDecision beginOpen(const std::string&, std::int64_t) override {
        return DetailCacheOpenDecision::fetch(30);
    }
    void openFailed(const std::string&, std::int64_t) override {}
    bool shouldFetch(const std::string&) override { return true; }
    bool persistsMessages() const override { return false; }
    bool shouldAppendLiveMessage(const std::string&) override { return true; }
    void commitMessages(const std::string&, const std::vector<DetailCachePersistItem>&,
                        const std::optional<DetailCachePage>&, std::int64_t) override {}
    std::vector<SessionMessage> cachedMessages(const std::string&, std::optional<std::int64_t>,
                                               int) override {
        return {};
    }
    bool hasCachedMessages(const std::string&) override { return false; }
    std::vector<std::string> pendingOpenSessionIDs() override { return pending; }
    std::int64_t messageCacheBytes() override { return 0; }
    std::int64_t clearMessageCache() override { return 0; }
    void removeMessages(const std::string&) override {}
};

class SyncEngineHarness {
public:
    SyncEngineHarness() {
        credentials.token = "tok";
        credentials.secret = std::string(32, '\x5a');
        // A port of its own, so that the relay client's process-wide coalescing of identical requests
        // never joins a request of another test.
        static std::atomic<int> nextPort{20000};
        credentials.serverURL = *platform::Url::parse("http://127.0.0.1:" + std::to_string(nextPort++));
        PurgedSessions::registerCarrier(tombstones);
    }
    ~SyncEngineHarness() {
        routes->releaseAll();
        // The engine's tasks hold it until a stop ends them; a test that left it running stops it here.
        if (auto running = engine) {
            try {
                run([running]() -> platform::Async<void> { co_await running->stop(); });
            } catch (...) {
                ADD_FAILURE() << "the engine did not stop";
            }
        }
        engine.reset();
        queue.drain();
        // Work still waiting on virtual time (a debounced save, a delayed publication) runs out, so
        // nothing it holds outlives the test.
        sleeper.advance(std::chrono::hours(1));
        queue.drain();
        PurgedSessions::unregister();
    }
    SyncEngineHarness(const SyncEngineHarness&) = delete;
    SyncEngineHarness& operator=(const SyncEngineHarness&) = delete;

    /// A disk store over the engine's folder, as an earlier run of the app left it.
    SyncDiskStore& disk() {
        if (!earlierRun)
            earlierRun = std::make_unique<SyncDiskStore>(engineFolder, keys, credentials);
        return *earlierRun;
    }
    AccountKeys accountKeys() const { return AccountKeys(platform::bytesOf(credentials.secret)); }
    /// A session data key wrapped to the account, as base64 text (105 bytes).
    std::string wrappedKeyText(std::uint8_t fill = 7) const {
        return platform::Base64::encode(accountKeys().wrap(platform::Bytes(32, fill)));
    }

    /// A relay client over `routes` (virtual time: retries pass at once, deadlines wait).
    PeltoAPI routedAPI() {
        PeltoAPI client(
            credentials.serverURL, []() -> platform::Async<std::string> { co_return "tok"; }, routes,
            zentrova::kit::testsupport::systemSleeper());
        client.sleeper = zentrova::kit::testsupport::lent(apiSleeper);
        return client;
    }

    std::shared_ptr<SyncCoordinator> make(std::optional<PeltoAPI> api = std::nullopt) {
        earlierRun.reset();
        SyncCoordinator::Options options;
        options.clock = &clock;
        options.sleeper = &sleeper;
        options.executor = queue.executor();
        options.pool = platform::Runtime::pool();
        options.wrapDisk = [this](std::shared_ptr<SyncDiskStoring> real) {
            failing = std::make_shared<SyncEngineFailingDisk>(std::move(real));
            return failing;
        };
        options.networkMonitor = networkMonitor;
        std::shared_ptr<RelayCursorPersisting> cursors;
        if (withCursorStore)
            cursors = cursorStore;
        engine = std::make_shared<SyncCoordinator>(
            api ? std::move(*api) : routedAPI(), credentials, realtime, engineFolder, keys, cursors,
            [] { return std::nullopt; }, "ios/test", std::make_shared<RelayGapLedger>(nullptr),
            std::move(options));
        return engine;
    }

    /// Runs `operation` to its end on the queue.
    void run(std::function<platform::Async<void>()> operation) {
        platform::runToCompletion(queue, std::move(operation));
    }
    /// Reads or changes the engine's state on its strand.
    void onEngine(const std::function<void(SyncCoordinator&)>& body) {
        auto target = engine;
        run([target, &body]() -> platform::Async<void> { co_await target->onStrand(body); });
    }
    /// Starts `operation` in a task of its own and lets it run until it waits.
    platform::TaskHandle begin(std::function<platform::Async<void>()> operation) {
        auto task = platform::Runtime::spawn(queue.executor(), std::move(operation));
        queue.drain();
        return task;
    }
    /// Moves virtual time on and lets woken tasks run.
    void advance(std::chrono::nanoseconds by) {
        sleeper.advance(by);
        queue.drain();
    }

    zentrova::testing::TempDir folder{"sync-engine"};
    /// Where the engines keep their files: the harness's folder unless a test shares one between processes.
    std::filesystem::path engineFolder = folder.path();
    Credentials credentials;
    std::shared_ptr<InMemorySessionKeysStore> keys = std::make_shared<InMemorySessionKeysStore>();
    std::shared_ptr<InMemorySessionTombstones> tombstones = std::make_shared<InMemorySessionTombstones>();
    std::shared_ptr<SyncEngineCursorStore> cursorStore = std::make_shared<SyncEngineCursorStore>();
    std::shared_ptr<SyncEngineRealtime> realtime = std::make_shared<SyncEngineRealtime>();
    std::shared_ptr<SyncEngineRoutes> routes = std::make_shared<SyncEngineRoutes>();
    std::shared_ptr<SyncEngineNetworkWatcher> networkMonitor = std::make_shared<SyncEngineNetworkWatcher>();
    bool withCursorStore = true;
    platform::MainQueue queue;
    platform::ManualClock clock;
    platform::ManualSleeper sleeper{clock};
    platform::ManualClock apiClock;
    platform::ManualSleeper apiSleeper{apiClock, std::chrono::seconds(10)};
    std::shared_ptr<SyncEngineFailingDisk> failing;
    std::shared_ptr<SyncCoordinator> engine;

private:
    std::unique_ptr<SyncDiskStore> earlierRun;
};

} // namespace zentrova::kit::sync_engine_testing
