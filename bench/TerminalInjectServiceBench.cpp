// The inject service's figures. (1) An idle pass over 100 inbox entries that have nothing to do
// (no request pending, the phone not watching), against an in-memory relay; anchor: opening the same
// 100 sealed inboxes directly, the least such a pass does. (2) The time from the phone's inbox write to
// the final ack in the status document while the phone watches, with the service's own loop polling
// on the real clock (1 s cadence, no realtime connection) and an injector that answers at once;
// anchor: the loop's pause. (3) The same against the local relay with the production relay clients:
// the phone writes its inbox and learns of the `sent` ack from the relay's realtime announcement of
// the status document, the service hears of the inbox change on its realtime connection (the mirror's
// shared client) and starts its pass at once; 60 samples, p50 and p95; anchor: a bare write and read
// of the same sealed bytes through the relay. Then the first reply to a session the phone has not
// watched before, while the loop paces at 5 s. The injector answers at once throughout: typing and the
// check after Return are the injector's own figures (bench_TerminalInjector).
// Medians of five rounds; the latencies as p50 and p95 of all samples.

// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include "app/Inject/Service/SystemTerminalBridgeScanner.hpp"
#include "app/Inject/Service/TerminalInjectService.hpp"
#include "app/Mirror/Controller/RealtimeMirrorPresence.hpp"
#include "app/Sessions/MirrorState.hpp"
#include "app/Sessions/MirrorStateStore.hpp"
#include "app/tests/SystemTimeParts.hpp"
#include "kit/API/PeltoAPI.hpp"
#include "kit/Crypto/AccountKeys.hpp"
#include "kit/Crypto/Box.hpp"
#include "kit/Crypto/DataKeySessionEncryptor.hpp"
#include "kit/Diagnostics/PeltoDiagnostics.hpp"
#include "kit/Inject/TerminalInject.hpp"
#include "kit/Inject/TerminalInjectCodec.hpp"
#include "kit/Inject/TerminalInjectInbox.hpp"
#include "kit/Inject/TerminalInjectStatus.hpp"
#include "kit/KeyValue/UsageKeyValueTransport.hpp"
#include "kit/Mirror/MirrorSessionWriter.hpp"
#include "kit/Realtime/PeltoRealtime.hpp"
#include "kit/tests/SystemRealtimeEnvironment.hpp"
#include "platform/runtime/Clock.hpp"
#include "platform/runtime/MainQueue.hpp"
#include "platform/runtime/Runtime.hpp"
#include "platform/runtime/Sleeper.hpp"
#include "testing/LocalRelay.hpp"
#include "testing/MemoryKeyValueStore.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace zentrova;
using namespace zentrova::app;
using platform::Async;

// Only idlePass loops over this. The count is odd, so median has a true middle to return: with 5
// values it takes index 2 of the sorted list.
constexpr int rounds = 5;

// Each coroutine here returns without awaiting anything, so the service gets its answer at once
// and no typing time enters the latencies.
class AnsweringInjector final : public TerminalInjectServiceInjector {
public:
    Async<TerminalObservation> observe(TerminalInjectTarget) override {
        TerminalObservation o;
        o.state = kit::TerminalInjectState::idle;
        co_return o;
    }
    Async<bool> isOwnQueuedText(TerminalObservation) override { co_return false; }
    Async<TerminalInjectOutcome> send(std::string, TerminalInjectTarget, bool, std::optional<std::string>,
                                      bool) override {
        co_return TerminalInjectOutcome::sent();
    }
    Async<TerminalInjectOutcome> sendReopening(std::string, TerminalInjectTarget, bool, int) override {
        co_return TerminalInjectOutcome::sent();
    }
    Async<TerminalInjectOutcome> answerMenu(kit::TerminalMenuRequest, std::optional<std::string>,
                                            TerminalInjectTarget) override {
        co_return TerminalInjectOutcome::sent();
    }
    Async<TerminalInjectOutcome> answerChoice(std::string, std::optional<std::string>,
                                              std::vector<std::string>, std::optional<std::string>, bool,
                                              TerminalInjectTarget) override {
        co_return TerminalInjectOutcome::sent();
    }
    Async<TerminalInjectOutcome> choose(std::string, std::string, TerminalInjectTarget,
                                        std::optional<std::string>) override {
        co_return TerminalInjectOutcome::sent();
    }
    Async<TerminalInjectOutcome> interrupt(TerminalInjectTarget, bool) override {
        co_return TerminalInjectOutcome::sent();
    }
    // The one outcome here that is not `sent`. The waits further down end on a `sent` ack only, so
    // this answer is not meant to complete a measured request.
    Async<TerminalInjectOutcome> lookForDelivered(std::string, TerminalInjectTarget) override {
        co_return TerminalInjectOutcome::failed("interrupted");
    }
    Async<std::optional<std::string>> takeReplacedDraft(std::string) override { co_return std::nullopt; }
    Async<bool> takeUnwrappedReopen(std::string) override { co_return false; }
    std::optional<std::map<std::string, ClaudeLiveStatus>> sessionStatuses() override { return std::nullopt; }
};

// Finds nothing, whatever is running on the machine, so the figures do not depend on the terminals
// open during a run.
class NoScanner final : public TerminalBridgeScanning {
public:
    Async<std::vector<TerminalBridgeScanItem>> scan() override {
        co_return std::vector<TerminalBridgeScanItem>{};
    }
};

// Sorts its own copy and leaves the caller's samples in order. It needs at least one value; for an
// even count it returns the upper of the two middle values, without averaging.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Rounds to the nearest rank over 0 to n-1 and returns a sample that was really measured, with no
// interpolation. For 60 samples, p 0.95 gives 0.95 * 59 + 0.5 = 56.55, so index 56; for 40 samples
// it gives 37.55, so index 37. The vector must not be empty, since size() - 1 would wrap around.
double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(p * double(values.size() - 1) + 0.5))];
}

// Holds one service together with the queue that runs it and the store that plays the relay. The
// context callback given to the service captures `this`, so a Rig must stay at its address for as
// long as the service lives.
struct Rig {
    platform::MainQueue queue;
    std::filesystem::path dir;
    UsageAccountContext context;
    // Both sides meet here: the service reaches it through transportFactory, while postInbox and
    // acked touch it directly in the phone's place.
    std::shared_ptr<zentrova::testing::MemoryKeyValueStore> kv =
        std::make_shared<zentrova::testing::MemoryKeyValueStore>();
    std::shared_ptr<TerminalInjectService> service;
    // Position i belongs to the relay id "relay-" + (1000 + i). postInbox relies on this pairing
    // to seal an inbox with the key of its own session.
    std::vector<std::string> claudeIds;

    explicit Rig(int sessions) {
        // mkdtemp replaces the X's in place, so the pattern has to be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/zv-injectbench-XXXXXX";
        dir = ::mkdtemp(pattern);
        // Relay traffic goes to the in-memory store whatever this says. The string still matters,
        // because the saved state is opened with it.
        context.serverURL = *platform::Url::parse("http://127.0.0.1:9/");
        context.token = "t";
        context.contentPublicKey = kit::Box::keyPair(platform::Bytes(32, 7)).publicKey;
        context.masterSecret = platform::Bytes(32, 3);
        context.machineId = "machine-bench";
        MirrorState state;
        for (int i = 0; i < sessions; ++i) {
            const auto id = "claude-" + std::to_string(1000 + i);
            MirrorSessionState s;
            s.peltoSessionId = "relay-" + std::to_string(1000 + i);
            s.path = dir.string();
            state.sessions[id] = s;
            claudeIds.push_back(id);
        }
        // Written before the service is built on the same directory, and with the same public key
        // and server URL that the context carries, so the sessions are in place for the first
        // pass.
        MirrorStateStore{dir, context.contentPublicKey, context.serverURL.string()}.save(state);
        TerminalInjectService::Configuration c;
        c.injector = std::make_shared<AnsweringInjector>();
        auto client = kv;
        c.transportFactory = [client](const UsageAccountContext&) { return client; };
        c.context = [this] { return std::optional<UsageAccountContext>(context); };
        c.enabled = [] { return true; };
        c.stateDirectory = dir;
        c.bridgeScanner = std::make_shared<NoScanner>();
        // The service works on the rig's own queue, so tick and the runUntil calls are what move
        // it forward, and the bench decides when that happens.
        c.executor = queue.executor();
        c.clock = &platform::SystemClock::shared();
        c.sleeper = testsupport::systemSleeper();
        c.transferClock = testsupport::systemTransferClock();
        c.transferClock = testsupport::systemTransferClock();
        c.diagnostics = &kit::PeltoDiagnostics::shared();
        service = std::make_shared<TerminalInjectService>(std::move(c));
    }
    // The order matters: the service is stopped and released first, then the drain lets leftover
    // work finish while the queue and context still exist, and the directory goes last. The
    // error_code overload keeps a failed removal from throwing out of a destructor.
    ~Rig() {
        service->stop();
        service.reset();
        queue.drain();
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
    // Derives the session's key from the master secret, the machine id and the claude id. The
    // service has to arrive at the same key, or it could not open what postInbox seals and acked
    // could not open its status.
    kit::DataKeySessionEncryptor encryptor(const std::string& claudeId) const {
        return kit::DataKeySessionEncryptor(
            kit::MirrorSessionWriter::dataKey(*context.masterSecret, context.machineId, claudeId));
    }
    // Replaces the whole inbox and does not append to it, so an earlier request is gone after the
    // next post. The version starts at 1 and rises by one with each post to the same session.
    void postInbox(int index, const kit::TerminalInjectInbox& inbox) {
        const auto key = kit::TerminalInject::inboxKey("relay-" + std::to_string(1000 + index));
        const auto stored = kv->entry(key);
        kv->set(key, kit::TerminalInjectCodec::seal(inbox, encryptor(claudeIds[index])),
                stored ? stored->version + 1 : 1);
    }
    void tick() {
        bool done = false;
        // Awaiting moves out of the Async, so it sits behind a shared_ptr; copying the closure
        // then copies the pointer and not the operation.
        auto operation = std::make_shared<Async<void>>(service->tick());
        platform::Runtime::spawn(queue.executor(), [operation, &done]() -> Async<void> {
            co_await std::move(*operation);
            done = true;
        });
        // No ticker is needed here: `done` is set by work on this very queue, so the queue is
        // awake when the condition turns true.
        queue.runUntil([&] { return done; }, std::chrono::seconds(60));
    }
    // Looks at the first session only, which suits the one-session rig in latency. A missing
    // status document means not yet, and an ack with another result also reads as false, so the
    // caller goes on waiting until its own time limit.
    bool acked(const std::string& requestId) {
        const auto stored = kv->entry(kit::TerminalInject::statusKey("relay-1000"));
        if (!stored)
            return false;
        const auto status = kit::TerminalInjectCodec::openStatus(stored->value, encryptor(claudeIds[0]));
        const auto* ack = status.ack(requestId);
        return ack && ack->result == kit::TerminalInjectAck::Result::sent;
    }
};

// Wall-clock time, for the stamps inside inboxes and requests. Durations are taken from
// steady_clock instead, which a clock adjustment cannot shift.
std::int64_t nowMs() {
    return kit::TerminalInject::nowMilliseconds(std::chrono::system_clock::now());
}

void idlePass() {
    Rig rig(100);
    // Watched long ago, nothing pending: every entry costs its decryption and nothing else.
    for (int i = 0; i < 100; ++i)
        rig.postInbox(i, kit::TerminalInjectInbox(nowMs() - 3'600'000, {}));
    // One pass outside the clock, so work done only the first time does not weigh on the first
    // round.
    rig.tick();
    std::vector<double> own, anchor;
    for (int round = 0; round < rounds; ++round) {
        // A single pass may be short, so each measurement covers 20 of them and is divided by 20
        // afterwards, for the service and the anchor alike.
        const int passes = 20;
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < passes; ++i)
            rig.tick();
        own.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() /
            passes);
        // Fetched before the anchor's clock starts, so the anchor pays for lookups and openings
        // but not for reading out the store.
        const auto entries = rig.kv->entries();
        start = std::chrono::steady_clock::now();
        for (int i = 0; i < passes; ++i)
            for (int s = 0; s < 100; ++s) {
                // The encryptor is built anew for each entry, so the anchor includes key
                // derivation as well as decryption. at() throws if an inbox is missing, which
                // keeps the anchor from quietly covering fewer than 100.
                const auto& entry =
                    entries.at(kit::TerminalInject::inboxKey("relay-" + std::to_string(1000 + s)));
                (void)kit::TerminalInjectCodec::openInbox(entry.value, rig.encryptor(rig.claudeIds[s]));
            }
        anchor.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() /
            passes);
    }
    const double o = median(own), a = median(anchor);
    std::printf("| idle pass over 100 inbox entries | %8.2f ms | %8.2f ms | %6.2f | under 50 ms: %s |\n", o,
                a, o / a, o < 50 ? "yes" : "no");
}

void latency() {
    Rig rig(1);
    rig.service->start();
    std::vector<double> samples;
    // A fixed seed gives the same series of offsets on each run with the same C library, so two
    // runs can be compared.
    std::srand(7);
    const int count = 5 * 8;
    for (int i = 0; i < count; ++i) {
        // The phone writes at a random moment of the loop's cycle.
        const auto offset = std::chrono::milliseconds(std::rand() % 1000);
        const auto until = std::chrono::steady_clock::now() + offset;
        // The queue wakes for work only: a ticker thread lets the wait end on time.
        std::atomic<bool> ticking{true};
        // Posts an empty job about every millisecond, which makes the queue check its condition
        // again. The flag is atomic because both threads use it, and the join comes before the
        // flag goes out of scope.
        std::thread ticker([&] {
            while (ticking) {
                rig.queue.post([] {});
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        rig.queue.runUntil([&] { return std::chrono::steady_clock::now() >= until; },
                           offset + std::chrono::seconds(1));
        ticking = false;
        ticker.join();
        const auto id = "bench-" + std::to_string(i);
        kit::TerminalInjectRequest request;
        request.id = id;
        request.kind = kit::TerminalInjectRequest::Kind::send;
        request.text = "hello";
        request.createdAt = nowMs();
        // The current time as the first argument marks the phone as watching, where idlePass
        // passes a time an hour back. Replacing the inbox loses nothing, as the loop has already
        // waited for the previous ack.
        rig.postInbox(0, kit::TerminalInjectInbox(nowMs(), {request}));
        // The clock starts after the write, so the sample covers only the service's side;
        // relayLatency starts its clock before the write. If no ack comes, the wait ends after 10
        // s and that time is kept as a sample, which shows up in the percentiles.
        const auto start = std::chrono::steady_clock::now();
        rig.queue.runUntil([&] { return rig.acked(id); }, std::chrono::seconds(10));
        samples.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    const double p50 = percentile(samples, 0.5), p95 = percentile(samples, 0.95);
    // The anchor is the fixed 1000 ms pause of the loop and is not measured. A p50 of 600 ms would
    // print a ratio of 0.60.
    std::printf("| inbox write to final ack, p50 | %8.0f ms | %8.0f ms | %6.2f | at most 2000 ms: %s |\n",
                p50, 1000.0, p50 / 1000.0, p50 <= 2000 ? "yes" : "no");
    std::printf("| inbox write to final ack, p95 | %8.0f ms | %8.0f ms | %6.2f | at most 3000 ms: %s |\n",
                p95, 1000.0, p95 / 1000.0, p95 <= 3000 ? "yes" : "no");
}

// Runs the queue for a while; a ticker thread lets the wait end on time, since the queue wakes for
// work only.
void pumpFor(platform::MainQueue& queue, std::chrono::milliseconds span) {
    const auto until = std::chrono::steady_clock::now() + span;
    std::atomic<bool> ticking{true};
    std::thread ticker([&] {
        while (ticking) {
            queue.post([] {});
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    // The condition normally ends the wait; the extra second is only a backstop. A span of 1500 ms
    // gives a limit of 2500 ms.
    queue.runUntil([&] { return std::chrono::steady_clock::now() >= until; }, span + std::chrono::seconds(1));
    // The flag has to be cleared before the join, otherwise the ticker would never leave its loop
    // and the join would not return.
    ticking = false;
    ticker.join();
}

double msBetween(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// Plays both ends in one process: the service with the `computer` client, and the phone with its
// own API client and realtime connection. The listener is set up before the service starts; then
// come the watched replies, each followed by its anchor, then the cold replies, and last an
// ordered shutdown.
void relayLatency() {
    using Steady = std::chrono::steady_clock;
    // Declared first so that it is destroyed last, after the queue and the clients that talk to
    // it.
    testing::LocalRelay relay;
    platform::MainQueue queue;
    char pattern[] = "/tmp/zv-injectrelay-XXXXXX";
    const std::filesystem::path dir = ::mkdtemp(pattern);
    // The same 32 bytes as the master secret below, so the public key and the secret belong to one
    // account.
    const kit::AccountKeys keys(platform::Bytes(32, 0x41));
    UsageAccountContext context;
    context.serverURL = *platform::Url::parse(relay.baseURL());
    context.token = "bench-token";
    context.contentPublicKey = keys.contentPublicKey();
    context.masterSecret = platform::Bytes(32, 0x41);
    context.machineId = "machine-bench";
    // A session can be answered for the first time only once, so each cold sample needs a session
    // of its own.
    const int coldSessions = 5;
    MirrorState state;
    const auto add = [&](const std::string& claudeId, const std::string& relayId) {
        MirrorSessionState session;
        session.peltoSessionId = relayId;
        session.path = dir.string();
        state.sessions[claudeId] = session;
    };
    add("claude-hot", "relay-hot");
    for (int i = 0; i < coldSessions; ++i)
        add("claude-cold-" + std::to_string(i), "relay-cold-" + std::to_string(i));
    MirrorStateStore{dir, context.contentPublicKey, context.serverURL.string()}.save(state);

    const std::string token = context.token;
    const auto client = [&]() {
        return std::make_shared<kit::PeltoAPI>(
            context.serverURL, [token]() -> Async<std::string> { co_return token; },
            kit::PeltoAPI::defaultSession(), zentrova::kit::testsupport::systemSleeper());
    };
    auto computer = client();
    auto phone = client();
    // Runs on the pool and not on the bench's queue. The service reaches its connection through
    // keyChanges, and the phone does not use it.
    auto presence = RealtimeMirrorPresence::make(
        [context] { return std::optional<UsageAccountContext>(context); },
        zentrova::app::testsupport::systemSleeper(), platform::Runtime::pool(),
        zentrova::kit::PeltoRealtime::factory(zentrova::kit::testsupport::systemRealtimeEnvironment()),
        zentrova::kit::PeltoDiagnostics::shared());

    TerminalInjectService::Configuration c;
    c.injector = std::make_shared<AnsweringInjector>();
    c.transportFactory = [computer](const UsageAccountContext&) { return computer; };
    c.context = [context] { return std::optional<UsageAccountContext>(context); };
    c.enabled = [] { return true; };
    c.stateDirectory = dir;
    c.bridgeScanner = std::make_shared<NoScanner>();
    c.executor = queue.executor();
    c.clock = &platform::SystemClock::shared();
    c.sleeper = testsupport::systemSleeper();
    c.diagnostics = &kit::PeltoDiagnostics::shared();
    // This is what lets an inbox change start a pass without waiting for the loop's pause. The Rig
    // leaves it unset, so latency measures polling alone. The callback holds a shared_ptr, which
    // keeps the presence alive as long as the service may ask for its client.
    c.keyChanges =
        TerminalInjectService::realtimeKeyChanges([presence] { return presence->connectedClient(); });
    auto service = std::make_shared<TerminalInjectService>(std::move(c));

    // The phone's own realtime client: it learns of the ack from the announcement of the status write.
    auto phoneRealtime = zentrova::kit::testsupport::systemRealtime(
        RealtimeMirrorPresence::configuration(context, zentrova::kit::PeltoDiagnostics::shared()));
    platform::runToCompletion(queue, [&]() -> Async<void> { co_await phoneRealtime->connect(); });
    // Request id to the moment its `sent` ack was first seen. The listener fills it on the same
    // queue that reply pumps, so it needs no lock.
    std::map<std::string, Steady::time_point> ackedAt;
    // A status key names only the relay id, while the key derivation needs the claude id; this map
    // leads from one to the other.
    std::map<std::string, std::string> claudeOf = {{"relay-hot", "claude-hot"}};
    for (int i = 0; i < coldSessions; ++i)
        claudeOf["relay-cold-" + std::to_string(i)] = "claude-cold-" + std::to_string(i);
    const auto encryptor = [&](const std::string& claudeId) {
        return kit::DataKeySessionEncryptor(
            kit::MirrorSessionWriter::dataKey(*context.masterSecret, context.machineId, claudeId));
    };
    // Taken after connecting and before the service starts, so the announcement of the first ack
    // cannot come before there is a stream to receive it.
    auto events = std::make_shared<kit::PeltoRealtime::EventStream>(phoneRealtime->events());
    // Captures locals of this function by reference, so it has to be cancelled and the queue
    // drained before the function returns.
    auto listening = platform::Runtime::spawn(queue.executor(), [&, events]() -> Async<void> {
        for (;;) {
            auto event = co_await events->next();
            if (!event)
                co_return;
            const auto* batch = event->as<kit::RealtimeEvent::KVBatchUpdate>();
            if (!batch)
                continue;
            for (const auto& change : batch->changes) {
                // Skips changes that carry no value, and keys other than status documents, such as
                // the phone's own inbox writes and the anchor.
                if (!change.value || !change.key.starts_with(kit::TerminalInject::statusPrefix))
                    continue;
                const auto relayId = change.key.substr(kit::TerminalInject::statusPrefix.size());
                // An unknown relay id or a document that does not open is passed over, so one such
                // change does not end the listener. If it held the awaited ack, reply runs into
                // its time limit.
                try {
                    const auto status =
                        kit::TerminalInjectCodec::openStatus(*change.value, encryptor(claudeOf.at(relayId)));
                    for (const auto& ack : status.acks)
                        if (ack.result == kit::TerminalInjectAck::Result::sent && !ackedAt.contains(ack.id))
                            ackedAt[ack.id] = Steady::now();
                } catch (...) {
                }
            }
        }
    });

    // The last version the phone got back for each key. A put names the version it expects to
    // replace: -1 for a key not yet written here, then the version returned by the previous put.
    std::map<std::string, std::int64_t> versions;
    const auto write = [&](const std::string& key, const std::string& value) -> Async<void> {
        const auto known = versions.find(key);
        const std::int64_t expected = known == versions.end() ? -1 : known->second;
        const auto result = co_await phone->put(key, value, expected);
        // A refused write means the service would never see the request, so the run ends here
        // instead of waiting for an ack.
        if (!result.isWritten())
            throw std::runtime_error("the phone's write was refused");
        versions[key] = result.version;
    };
    const auto request = [&](const std::string& id) {
        kit::TerminalInjectRequest r;
        r.id = id;
        r.kind = kit::TerminalInjectRequest::Kind::send;
        r.text = "run the tests again";
        r.createdAt = nowMs();
        return r;
    };
    // One reply: the phone's inbox write, then the wait for the ack's announcement.
    const auto reply = [&](const std::string& relayId, const std::string& id) {
        // Sealed before the clock starts, so encryption on the phone's side is not counted. The
        // write to the relay is, unlike in latency.
        const auto sealed = kit::TerminalInjectCodec::seal(kit::TerminalInjectInbox(nowMs(), {request(id)}),
                                                           encryptor(claudeOf.at(relayId)));
        const auto start = Steady::now();
        platform::runToCompletion(
            queue, [&]() -> Async<void> { co_await write(kit::TerminalInject::inboxKey(relayId), sealed); });
        // The ack may arrive while the write above is still completing. That is fine, because the
        // listener has stored its time, and the result is computed from that stamp and not from
        // the moment this wait ends.
        queue.runUntil([&] { return ackedAt.contains(id); }, std::chrono::seconds(15));
        // Unlike latency, a missing ack stops the bench and does not become a sample.
        if (!ackedAt.contains(id))
            throw std::runtime_error("no sent ack for " + id);
        return std::pair(msBetween(start, ackedAt.at(id)), sealed);
    };

    service->start();
    // Gives the service time to start its loop and connect before the first sample, so connecting
    // is not measured as a reply.
    pumpFor(queue, std::chrono::milliseconds(1500));
    // The standard fixes the output of mt19937 for a given seed, so the offsets are the same on
    // each run.
    std::mt19937 random(7);
    std::vector<double> samples, anchors;
    const int count = 60;
    for (int i = 0; i < count; ++i) {
        // The phone writes at a random moment of the loop's cycle.
        pumpFor(queue, std::chrono::milliseconds(random() % 1000));
        const auto answered = reply("relay-hot", "hot-" + std::to_string(i));
        samples.push_back(answered.first);
        const std::string sealed = answered.second;
        // Measured right after each reply, with the same client and the same sealed bytes, so both
        // figures see the relay under like conditions. Comparing the bytes read back makes sure
        // that the round trip really took place.
        const auto start = Steady::now();
        platform::runToCompletion(queue, [&]() -> Async<void> {
            co_await write("bench.anchor", sealed);
            const auto back = co_await phone->get("bench.anchor");
            if (!back || back->value != sealed)
                throw std::runtime_error("the anchor read back other bytes");
        });
        anchors.push_back(msBetween(start, Steady::now()));
    }

    // The phone stops watching; once the loop paces at 5 s, first replies to sessions never watched.
    platform::runToCompletion(queue, [&]() -> Async<void> {
        // An empty inbox whose watch time lies 3,600,000 ms, one hour, in the past. This is how
        // the phone says that it no longer watches.
        co_await write(kit::TerminalInject::inboxKey("relay-hot"),
                       kit::TerminalInjectCodec::seal(kit::TerminalInjectInbox(nowMs() - 3'600'000, {}),
                                                      encryptor("claude-hot")));
    });
    // Longer than the 5 s pause, so the loop has time to fall back to its slow pace before the
    // first cold reply.
    pumpFor(queue, std::chrono::milliseconds(7000));
    std::vector<double> cold;
    for (int i = 0; i < coldSessions; ++i) {
        // Spreads the write over the whole 5 s cycle, from 0 to 4999 ms, so the samples do not all
        // fall at the same point of the pause.
        pumpFor(queue, std::chrono::milliseconds(random() % 5000));
        cold.push_back(reply("relay-cold-" + std::to_string(i), "cold-" + std::to_string(i)).first);
        // Back to the idle pace before the next one.
        platform::runToCompletion(queue, [&]() -> Async<void> {
            // The reply has just marked this session as watched. Without this write the loop would
            // stay at its quick pace and the next sample would not be a cold one.
            co_await write(kit::TerminalInject::inboxKey("relay-cold-" + std::to_string(i)),
                           kit::TerminalInjectCodec::seal(kit::TerminalInjectInbox(nowMs() - 3'600'000, {}),
                                                          encryptor("claude-cold-" + std::to_string(i))));
        });
        pumpFor(queue, std::chrono::milliseconds(6000));
    }

    // The service stops first, so it starts nothing new while the connections close. The drain
    // comes last and lets cancelled work finish while the maps and lambdas it refers to still
    // exist.
    service->stop();
    listening.cancel();
    platform::runToCompletion(queue, [&]() -> Async<void> {
        co_await phoneRealtime->disconnect();
        co_await presence->disconnect();
    });
    events.reset();
    service.reset();
    queue.drain();

    const double p50 = percentile(samples, 0.5), p95 = percentile(samples, 0.95);
    const double a50 = percentile(anchors, 0.5), a95 = percentile(anchors, 0.95);
    std::printf(
        "| relay: send to sent ack, p50 (%d samples) | %8.0f ms | %8.1f ms | %6.1f | at most 500 ms: %s |\n",
        count, p50, a50, p50 / a50, p50 <= 500 ? "yes" : "no");
    std::printf("| relay: send to sent ack, p95 | %8.0f ms | %8.1f ms | %6.1f | at most 900 ms: %s |\n", p95,
                a95, p95 / a95, p95 <= 900 ? "yes" : "no");
    // With five samples the percentile would give the same value: 0.95 * 4 + 0.5 = 4.3, so index
    // 4, the largest. The ratio uses the p50 anchor from the watched replies, as the cold ones
    // have none of their own.
    const double coldMax = *std::max_element(cold.begin(), cold.end());
    std::printf(
        "| relay: first reply to an unwatched inbox, worst of %d | %8.0f ms | %8.1f ms | %6.1f | at most "
        "1500 ms: %s |\n",
        coldSessions, coldMax, a50, coldMax / a50, coldMax <= 1500 ? "yes" : "no");
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
}

} // namespace

// Prints one table, with the header first and each case adding its rows. A missed limit shows only
// as "no" in its row and the exit code stays 0, so a script has to read the table to notice it.
int main() {
    std::printf("| case | service | anchor | ratio | limit |\n|---|---|---|---|---|\n");
    idlePass();
    latency();
    relayLatency();
    return 0;
}
