#pragma once
// What the timeline tests of the engine share: one session's relay rows answered as the relay pages
// them (before or after a sequence, a row limit, more-flag), a detail cache gate whose decisions and
// cached rows the test sets and whose commits it records, a realtime channel whose machine calls the
// test answers, and an engine built over them on the harness's queue in virtual time.

#include "kit/Sync/DetailCacheCommitError.hpp"
#include "kit/Sync/RelayGapLedger.hpp"
#include "kit/tests/SyncEngineDecodeFixtures.hpp"
#include "kit/tests/SyncEngineTestSupport.hpp"

#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace zentrova::kit::sync_engine_testing {

/// A row of the timeline fixture session: an agent text sealed under the fixture key, created at
/// 1000 + seq, with a "time" of 10 * seq in its content (seq itself where that would not fit).
inline SessionMessage timelineRow(std::int64_t seq, const std::string& prefix = "m") {
    const std::int64_t time = seq > std::numeric_limits<std::int64_t>::max() / 10 ? seq : seq * 10;
    const std::string plain = R"({"role":"agent","content":{"type":"text","text":"row )" +
                              std::to_string(seq) + R"(","time":)" + std::to_string(time) + "}}";
    return decodeFixtureMessage(prefix + std::to_string(seq), seq, plain);
}

inline std::vector<SessionMessage> timelineRows(std::int64_t from, std::int64_t to) {
    std::vector<SessionMessage> rows;
    for (std::int64_t seq = from; seq <= to; ++seq)
        rows.push_back(timelineRow(seq));
    return rows;
}

/// One session's messages at the relay, paged as the relay pages them.
class TimelineRelayRows {
public:
    TimelineRelayRows(std::shared_ptr<SyncEngineRoutes> routes, std::string sessionId)
        : sessionId_(std::move(sessionId)) {
        routes->route("GET /v3/sessions/" + sessionId_ + "/messages",
                      [this](const platform::HttpRequest& request) { return answer(request); });
    }

    void add(const std::vector<SessionMessage>& rows) {
        std::lock_guard lock(mutex_);
        for (const auto& row : rows)
            rows_.insert_or_assign(row.seq, row);
    }
    void remove(std::int64_t from, std::int64_t to) {
        std::lock_guard lock(mutex_);
        for (auto seq = from; seq <= to; ++seq)
            rows_.erase(seq);
    }
    /// The next `count` requests fail with a 503 (after the client's retries, each counted).
    void failNext(int count) {
        std::lock_guard lock(mutex_);
        failures_ = count;
    }
    /// Every request's query text, in order.
    std::vector<std::string> queries() const {
        std::lock_guard lock(mutex_);
        return queries_;
    }

private:
    platform::HttpResponse answer(const platform::HttpRequest& request) {
        std::lock_guard lock(mutex_);
        queries_.push_back(request.url.query);
        platform::HttpResponse response;
        if (failures_ > 0) {
            --failures_;
            response.status = 400;
            response.body = R"({"error":"dropped"})";
            return response;
        }
        std::map<std::string, std::int64_t> query;
        std::string_view rest = request.url.query;
        while (!rest.empty()) {
            auto amp = rest.find('&');
            auto item = rest.substr(0, amp);
            auto eq = item.find('=');
            if (eq != std::string_view::npos)
                query[std::string(item.substr(0, eq))] = std::stoll(std::string(item.substr(eq + 1)));
            rest = amp == std::string_view::npos ? std::string_view{} : rest.substr(amp + 1);
        }
        const auto limit = static_cast<std::size_t>(query.contains("limit") ? query["limit"] : 100);
        std::vector<SessionMessage> page;
        bool hasMore = false;
        if (query.contains("before_seq")) {
            const auto before = query["before_seq"];
            for (auto it = rows_.rbegin(); it != rows_.rend(); ++it) {
                if (it->first >= before)
                    continue;
                if (page.size() == limit) {
                    hasMore = true;
                    break;
                }
                page.insert(page.begin(), it->second);
            }
        } else {
            const auto after = query.contains("after_seq") ? query["after_seq"] : 0;
            for (const auto& [seq, row] : rows_) {
                if (seq <= after)
                    continue;
                if (page.size() == limit) {
                    hasMore = true;
                    break;
                }
                page.push_back(row);
            }
        }
        platform::Json body{{"messages", page}, {"hasMore", hasMore}};
        response.status = 200;
        response.body = body.dump();
        return response;
    }

    std::string sessionId_;
    mutable std::mutex mutex_;
    std::map<std::int64_t, SessionMessage> rows_;
    std::vector<std::string> queries_;
    int failures_ = 0;
};

/// A detail cache gate the test steers: the open decision, the cached rows, whether it persists,
/// and whether commits fail; it records opens, failures and commits.
class TimelineTestGate final : public DetailCacheGating {
public:
    struct Commit {
        std::vector<DetailCachePersistItem> items;
        std::optional<DetailCachePage> page;
    };

    std::optional<DetailCacheState> state(const std::string&) override { return std::nullopt; }
    DetailCacheOpenDecision beginOpen(const std::string&, std::int64_t) override {
        ++opens;
        return decision;
    }
    void openFailed(const std::string&, std::int64_t now) override { failedOpens.push_back(now); }
    bool shouldFetch(const std::string&) override { return fetches; }
    bool persistsMessages() const override { return persists; }
    bool shouldAppendLiveMessage(const std::string&) override { return true; }
    void commitMessages(const std::string&, const std::vector<DetailCachePersistItem>& messages,
                        const std::optional<DetailCachePage>& page, std::int64_t) override {
        std::lock_guard lock(mutex);
        if (failCommits)
            throw DetailCacheCommitError(DetailCacheCommitError::Code::storeUnavailable);
        commits.push_back({messages, page});
    }
    /// The commits so far; the engine's own commits run on the blocking pool.
    std::vector<Commit> committed() {
        std::lock_guard lock(mutex);
        return commits;
    }
    /// The first commit of a history page, once one has arrived.
    std::optional<DetailCachePage> committedPage(platform::MainQueue& queue) {
        std::optional<DetailCachePage> found;
        zentrova::testing::eventually(queue, [&] {
            for (const auto& commit : committed())
                if (commit.page)
                    found = commit.page;
            return found.has_value();
        });
        return found;
    }
    std::vector<SessionMessage> cachedMessages(const std::string&, std::optional<std::int64_t> before,
                                               int limit) override {
        std::vector<SessionMessage> rows;
        for (auto it = cached.rbegin(); it != cached.rend() && rows.size() < static_cast<std::size_t>(limit);
             ++it)
            if (!before || it->seq < *before)
                rows.insert(rows.begin(), *it);
        return rows;
    }
    bool hasCachedMessages(const std::string&) override { return !cached.empty(); }
    std::vector<std::string> pendingOpenSessionIDs() override { return {}; }
    std::int64_t messageCacheBytes() override { return 0; }
    std::int64_t clearMessageCache() override { return 0; }
    void removeMessages(const std::string&) override {}

    DetailCacheOpenDecision decision = DetailCacheOpenDecision::fetch(30);
    bool fetches = true;
    bool persists = true;
    std::atomic<bool> failCommits = false;
    /// Sorted by seq.
    std::vector<SessionMessage> cached;
    int opens = 0;
    std::vector<std::int64_t> failedOpens;
    std::mutex mutex;
    std::vector<Commit> commits;
};

/// A realtime channel whose machine calls the test answers (the answer's plaintext), and which
/// records reconnect requests.
class TimelineRealtime final : public SyncRealtimeTransport {
public:
    using SyncRealtimeTransport::machineRPC;
    using SyncRealtimeTransport::sessionRPC;
    using MachineAnswer = std::function<std::string(const std::string& machineId, const std::string& method,
                                                    const std::string& params)>;

    platform::Async<void> connect() override { co_return; }
    platform::Async<void> disconnect() override { co_return; }
    platform::Async<void> setAppState(bool) override { co_return; }
    platform::Async<void> requestReconnect(ReconnectTrigger trigger) override {
        reconnects.push_back(trigger.kind);
        co_return;
    }
    RealtimeStream<RealtimeConnectionState> connectionStates() override { return states.makeStream(); }
    RealtimeStream<RealtimeEvent> eventStream() override { return events.makeStream(); }
    platform::Async<platform::Bytes> sessionRPC(std::string, std::string, std::string, Encryptor) override {
        throw SyncError::of(SyncError::Code::sessionUnavailable);
    }
    platform::Async<platform::Bytes> machineRPC(std::string machineId, std::string method, std::string params,
                                                Encryptor) override {
        calls.push_back(params);
        if (!answer)
            throw SyncError::of(SyncError::Code::machineUnavailable);
        const std::string reply = answer(machineId, method, params);
        co_return platform::Bytes(reply.begin(), reply.end());
    }
    platform::Async<RealtimeMetadataUpdate> updateSessionMetadata(std::string, std::int64_t,
                                                                  std::string) override {
        throw SyncError::of(SyncError::Code::sessionUnavailable);
    }

    MachineAnswer answer;
    std::vector<std::string> calls;
    std::vector<ReconnectTrigger::Kind> reconnects;
    RealtimeStreamSink<RealtimeConnectionState> states;
    RealtimeStreamSink<RealtimeEvent> events;
};

/// The harness's engine over the timeline channel, the test gate and a ledger kept by the test.
inline std::shared_ptr<SyncCoordinator> makeTimelineEngine(SyncEngineHarness& harness,
                                                           std::shared_ptr<TimelineRealtime> realtime,
                                                           std::shared_ptr<TimelineTestGate> gate,
                                                           std::shared_ptr<RelayGapLedger> ledger = nullptr) {
    SyncCoordinator::Options options;
    options.clock = &harness.clock;
    options.sleeper = &harness.sleeper;
    options.executor = harness.queue.executor();
    options.pool = platform::Runtime::pool();
    options.networkMonitor = harness.networkMonitor;
    if (!ledger)
        ledger = std::make_shared<RelayGapLedger>(nullptr);
    harness.engine = std::make_shared<SyncCoordinator>(
        harness.routedAPI(), harness.credentials, realtime, harness.folder.path(), harness.keys,
        harness.cursorStore, [] { return std::nullopt; }, "ios/test", ledger, std::move(options));
    harness.onEngine([&](SyncCoordinator& engine) {
        SyncCoordinatorTestPeer::detailCacheGate(engine) = gate;
        SyncCoordinatorTestPeer::sessionCryptos(engine).insert_or_assign("s", decodeFixtureCrypto());
    });
    return harness.engine;
}

/// Runs an engine operation on its strand to its end and hands back its result.
template <typename T>
T onTimelineStrand(SyncEngineHarness& harness, std::function<platform::Async<T>(SyncCoordinator&)> op) {
    auto engine = harness.engine;
    std::optional<T> result;
    std::exception_ptr failure;
    harness.run([&]() -> platform::Async<void> {
        std::function<platform::Async<void>()> body = [&]() -> platform::Async<void> {
            try {
                result = co_await op(*engine);
            } catch (...) {
                failure = std::current_exception();
            }
        };
        co_await platform::Runtime::runOn(engine->strand(), std::move(body));
    });
    if (failure)
        std::rethrow_exception(failure);
    return std::move(*result);
}

} // namespace zentrova::kit::sync_engine_testing
