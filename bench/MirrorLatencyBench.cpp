// The Claude Code engine's latency and idle cost, each figure beside an anchor run in the same process:
//  - Latency: the engine runs its own loop on the shared pool with the system clock and sleeper (full
//    passes every 10 s, one-second fast passes between them, and a fast pass early when the folder
//    watch sees the transcript change) for one registered running session, against the local relay.
//    Lines are appended to its transcript at random moments, each timed from the write until the relay
//    has confirmed storing its sealed message; 200 samples in five rounds, p50 (goal 100 ms) and p95
//    (goal 300 ms). Anchor, for each sample: a bare write-and-read of the same bytes through the relay
//    (the line sealed with AES-GCM, sent as one message, read back by its sequence number).
//  - CPU of an idle full pass over 400 transcripts (as many mirrored as the active limit admits; goal
//    20 ms) and of an idle fast pass with one running session (goal 2 ms), over an in-memory relay, as
//    process CPU time. Anchors: the directory walk with a stat of each transcript (full pass), and
//    reading and parsing the state file once (fast pass).
// The tables show medians of five rounds and their ratio to the anchor.

// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include "app/Mirror/Engines/TerminalMirrorEngine.hpp"
#include "app/Sessions/ClaudeSessionRegistryReading.hpp"
#include "app/Sessions/MirrorStateStore.hpp"
#include "kit/API/PeltoAPI.hpp"
#include "kit/Crypto/AESGCMEnvelope.hpp"
#include "kit/Crypto/AccountKeys.hpp"
#include "kit/Crypto/Base64Coding.hpp"
#include "kit/Mirror/MirrorSessionWriter.hpp"
#include "kit/tests/SystemRealtimeEnvironment.hpp"
#include "platform/Files.hpp"
#include "platform/Json.hpp"
#include "platform/runtime/Clock.hpp"
#include "platform/runtime/MainQueue.hpp"
#include "platform/runtime/Runtime.hpp"
#include "platform/runtime/Sleeper.hpp"
#include "testing/InMemoryMirrorRelay.hpp"
#include "testing/LocalRelay.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

using namespace zentrova;
using namespace zentrova::app;
using platform::Async;
using platform::Bytes;

namespace {

// The benchmark talks to loopback only and keeps its files away from the user's: it runs as a test
// process.
const bool markedAsTestProcess = [] { return ::setenv("ZENTROVA_TEST_PROCESS", "1", 1) == 0; }();

constexpr int rounds = 5;
constexpr int candidates = 400;
const Bytes secret(32, 0x42);
constexpr const char* machine = "bench-mac";

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double cpuSeconds() {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

std::string sessionId(int n) {
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "0190a1b2-c3d4-7e5f-8a9b-%012d", n);
    return buffer;
}

std::string userLine(const std::string& uuid, const std::string& text) {
    return platform::json::writeCompact(platform::Json{{"type", "user"},
                                                       {"uuid", uuid},
                                                       {"cwd", "/bench/proj"},
                                                       {"entrypoint", "cli"},
                                                       {"timestamp", "2026-01-01T00:00:00.000Z"},
                                                       {"message", {{"role", "user"}, {"content", text}}}});
}

std::string assistantLine(const std::string& uuid) {
    return platform::json::writeCompact(platform::Json{
        {"type", "assistant"},
        {"uuid", uuid},
        {"timestamp", "2026-01-01T00:00:01.000Z"},
        {"message",
         {{"model", "m"}, {"stop_reason", "end_turn"}, {"content", {{{"type", "text"}, {"text", "ok"}}}}}}});
}

void appendLine(const std::filesystem::path& file, const std::string& line) {
    std::ofstream out(file, std::ios::binary | std::ios::app);
    out << line << '\n';
}

struct Home {
    std::filesystem::path root;
    std::filesystem::path projects;
    std::filesystem::path state;
    Home() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp == '/' ? tmp : "/tmp") + "/zentrova-bench-XXXXXX";
        root = ::mkdtemp(pattern.data());
        projects = root / "home/.claude/projects";
        state = root / "state";
        std::filesystem::create_directories(projects / "-bench-proj");
        std::filesystem::create_directories(state);
    }
    ~Home() {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
    std::filesystem::path file(const std::string& id) const {
        return projects / "-bench-proj" / (id + ".jsonl");
    }
};

class BenchRegistry final : public ClaudeSessionRegistryReading {
public:
    std::optional<std::set<std::string>> runningSessionIds() override {
        std::lock_guard lock(mutex);
        return running;
    }
    std::optional<std::map<std::string, ClaudeLiveStatus>> sessionStatuses() override {
        return std::map<std::string, ClaudeLiveStatus>{};
    }
    std::optional<std::vector<ClaudeRegistryEntry>> validatedEntries() override {
        return std::vector<ClaudeRegistryEntry>{};
    }
    std::mutex mutex;
    std::set<std::string> running;
};

UsageAccountContext context(const std::string& serverURL) {
    kit::AccountKeys keys(secret);
    UsageAccountContext c;
    c.serverURL = *platform::Url::parse(serverURL);
    c.token = "bench";
    c.contentPublicKey = keys.contentPublicKey();
    c.masterSecret = secret;
    c.machineId = machine;
    return c;
}

TerminalMirrorEngine::Configuration configuration(const Home& home, std::shared_ptr<BenchRegistry> registry,
                                                  UsageAccountContext ctx,
                                                  std::shared_ptr<const kit::MirrorServerAPI> api) {
    TerminalMirrorEngine::Configuration c;
    c.scanner.projectsDirectory = home.projects;
    c.registry = std::move(registry);
    c.settings = [] { return TerminalMirrorSettings{true, {}}; };
    c.context = [ctx]() -> std::optional<UsageAccountContext> { return ctx; };
    c.writerFactory = [api](const UsageAccountContext& account, const Bytes& seed) {
        return kit::MirrorSessionWriter(api, account.contentPublicKey, seed);
    };
    c.stateDirectory = home.state;
    c.hostName = "bench-host";
    c.clock = std::shared_ptr<const platform::Clock>(&platform::SystemClock::shared(),
                                                     [](const platform::Clock*) {});
    c.sleeper =
        std::shared_ptr<platform::Sleeper>(&platform::SystemSleeper::shared(), [](platform::Sleeper*) {});
    c.executor = platform::Runtime::pool();
    c.keyLog = [](const std::string&) {};
    c.onProblem = [](const std::string& text) { std::fprintf(stderr, "mirror problem: %s\n", text.c_str()); };
    return c;
}

void idlePasses(platform::MainQueue& queue) {
    Home home;
    auto api = std::make_shared<testing::InMemoryMirrorRelay>();
    auto registry = std::make_shared<BenchRegistry>();
    for (int n = 0; n < candidates; ++n) {
        const auto id = sessionId(1000 + n);
        appendLine(home.file(id), userLine("u0", "question " + std::to_string(n)));
        appendLine(home.file(id), assistantLine("a0"));
    }
    // The newest transcript runs, so it is among the sessions a pass mirrors first.
    const auto running = sessionId(1000 + candidates - 1);
    registry->running = {running};
    // A transcript is placed once it is 30 s old (by its birth time, which cannot be set back).
    std::this_thread::sleep_for(std::chrono::seconds(31));
    auto c = configuration(home, registry, context("http://127.0.0.1:9"), api);
    c.executor = queue.executor();
    auto engine = TerminalMirrorEngine::make(std::move(c));
    const auto tick = [&] { platform::runToCompletion(queue, [&] { return engine->tick(); }); };
    const auto fast = [&] { platform::runToCompletion(queue, [&] { return engine->fastTick(); }); };
    // Until every transcript is mirrored and the quiet ones are archived, nothing more changes.
    for (int pass = 0; pass < 40; ++pass) {
        const int before = api->requests();
        tick();
        if (pass > 12 && api->requests() == before)
            break;
    }

    constexpr int passes = 10;
    std::vector<double> fullMs, fullAnchorMs, fastMs, fastAnchorMs;
    int changes = 0;
    const auto statePath =
        MirrorStateStore(home.state, context("http://127.0.0.1:9").contentPublicKey, "http://127.0.0.1:9")
            .fileURL();
    volatile std::size_t sink = 0;
    for (int round = 0; round < rounds; ++round) {
        const int before = api->requests();
        double start = cpuSeconds();
        for (int i = 0; i < passes; ++i)
            tick();
        fullMs.push_back((cpuSeconds() - start) * 1e3 / passes);
        start = cpuSeconds();
        for (int i = 0; i < passes * 10; ++i)
            fast();
        fastMs.push_back((cpuSeconds() - start) * 1e3 / (passes * 10));
        changes += api->requests() - before;

        start = cpuSeconds();
        for (int i = 0; i < passes; ++i) {
            std::size_t seen = 0;
            for (const auto& entry : std::filesystem::recursive_directory_iterator(home.projects)) {
                struct stat info {};
                if (::stat(entry.path().c_str(), &info) == 0)
                    seen += std::size_t(info.st_size);
            }
            sink = seen;
        }
        fullAnchorMs.push_back((cpuSeconds() - start) * 1e3 / passes);
        start = cpuSeconds();
        for (int i = 0; i < passes * 10; ++i) {
            const auto bytes = platform::Files::read(statePath);
            sink = platform::json::parse(bytes.value_or("{}")).size();
        }
        fastAnchorMs.push_back((cpuSeconds() - start) * 1e3 / (passes * 10));
    }
    (void)sink;
    const double full = median(fullMs), fullAnchor = median(fullAnchorMs);
    const double quick = median(fastMs), quickAnchor = median(fastAnchorMs);
    TerminalMirrorStatus status;
    platform::runToCompletion(queue, [&]() -> Async<void> { status = co_await engine->status(); });
    std::printf("\nidle passes, process CPU time (%d transcripts, %d of them mirrored, %d running; %d relay "
                "changes while measuring)\n",
                candidates, status.mirroredCount, status.runningCount, changes);
    std::printf("%-48s %10s %10s %8s\n", "case", "ms/pass", "anchor ms", "ratio");
    std::printf("%-48s %10.3f %10.3f %8.2f\n", "full pass (anchor: walk + stat of each)", full, fullAnchor,
                full / fullAnchor);
    std::printf("%-48s %10.3f %10.3f %8.2f\n", "fast pass (anchor: read + parse state file)", quick,
                quickAnchor, quick / quickAnchor);
    std::printf("full pass goal 20 ms: %s; fast pass goal 2 ms: %s\n", full < 20 ? "met" : "MISSED",
                quick < 2 ? "met" : "MISSED");
}

using Steady = std::chrono::steady_clock;

double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(p * double(values.size())))];
}

/// The relay client, noting when the relay confirmed storing each message (by local id).
class TimedRelay final : public kit::ConfirmedMirrorServerAPI {
public:
    explicit TimedRelay(std::shared_ptr<const kit::PeltoAPI> api)
        : api_(std::move(api)) {}

    Async<kit::Session> createMirrorSession(kit::CreateSessionRequest request) const override {
        return api_->createMirrorSession(std::move(request));
    }
    Async<void> sendMirrorMessages(std::string id,
                                   std::vector<kit::OutgoingMessage> messages) const override {
        auto sending = api_->sendMirrorMessages(std::move(id), messages);
        co_await std::move(sending);
        stored(messages);
    }
    Async<void> archiveMirrorSession(std::string id) const override { return api_->archiveMirrorSession(id); }
    Async<void> deleteMirrorSession(std::string id) const override { return api_->deleteMirrorSession(id); }
    Async<std::vector<kit::Session>> listMirrorSessions() const override {
        return api_->listMirrorSessions();
    }
    Async<kit::SendMessagesResponse>
    submitMirrorBatch(std::string id, std::vector<kit::OutgoingMessage> messages) const override {
        auto submitting = api_->submitMirrorBatch(std::move(id), messages);
        auto answer = co_await std::move(submitting);
        stored(messages);
        co_return answer;
    }
    Async<std::optional<kit::Session>> readMirrorSession(std::string id) const override {
        return api_->readMirrorSession(std::move(id));
    }
    Async<std::optional<kit::SessionMessage>> readMirrorMessage(std::string id,
                                                                std::int64_t seq) const override {
        return api_->readMirrorMessage(std::move(id), seq);
    }

    /// When the relay confirmed the message with `localId`; nothing when it has not within `timeout`.
    std::optional<Steady::time_point> waitForMessage(const std::string& localId,
                                                     std::chrono::milliseconds timeout) const {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, timeout, [&] { return storedAt_.count(localId) > 0; }))
            return std::nullopt;
        return storedAt_.at(localId);
    }

private:
    void stored(const std::vector<kit::OutgoingMessage>& messages) const {
        const auto now = Steady::now();
        {
            std::lock_guard lock(mutex_);
            for (const auto& message : messages)
                storedAt_.try_emplace(message.localId, now);
        }
        changed_.notify_all();
    }

    std::shared_ptr<const kit::PeltoAPI> api_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    mutable std::map<std::string, Steady::time_point> storedAt_;
};

/// The anchor of one sample: the line sealed as the writer seals it, sent as one message and read back
/// through the relay; milliseconds from the start of the send until the message is read back.
double writeAndRead(platform::MainQueue& queue, const kit::PeltoAPI& api, const std::string& sessionId,
                    const Bytes& key, const std::string& line, const std::string& localId) {
    const auto start = Steady::now();
    platform::runToCompletion(queue, [&]() -> Async<void> {
        const Bytes record(line.begin(), line.end());
        std::vector<kit::OutgoingMessage> batch{
            {kit::Base64Coding::encode(kit::AESGCMEnvelope::encrypt(record, key)), localId}};
        auto submitting = api.submitMirrorBatch(sessionId, batch);
        const auto answer = co_await std::move(submitting);
        if (answer.messages.empty())
            throw std::runtime_error("the relay stored nothing");
        auto reading = api.readMirrorMessage(sessionId, answer.messages.front().seq);
        const auto message = co_await std::move(reading);
        if (!message)
            throw std::runtime_error("the relay lost the message");
    });
    return std::chrono::duration<double, std::milli>(Steady::now() - start).count();
}

void latency(platform::MainQueue& queue) {
    constexpr int samplesPerRound = 40;
    constexpr auto patience = std::chrono::seconds(15);
    Home home;
    testing::LocalRelay relay;
    const auto ctx = context(relay.baseURL());
    auto client = std::make_shared<kit::PeltoAPI>(
        ctx.serverURL, []() -> Async<std::string> { co_return std::string("bench"); },
        kit::PeltoAPI::defaultSession(), zentrova::kit::testsupport::systemSleeper());
    auto api = std::make_shared<TimedRelay>(client);
    auto registry = std::make_shared<BenchRegistry>();
    const auto id = sessionId(1);
    const auto file = home.file(id);
    appendLine(file, userLine("l0", "first question"));
    appendLine(file, assistantLine("l1"));
    registry->running = {id};

    // The anchor's own session, under a key of its own, made through the same writer.
    kit::MirrorSessionWriter anchorWriter(client, ctx.contentPublicKey, secret);
    kit::MirrorSessionDescriptor anchor;
    anchor.claudeSessionId = "bench-anchor";
    anchor.machineId = machine;
    anchor.path = "/bench";
    anchor.os = std::string(kit::MirrorSessionDescriptor::linuxOS);
    anchor.flavor = "claude";
    anchor.isMirror = true;
    std::string anchorId;
    platform::runToCompletion(
        queue, [&]() -> Async<void> { anchorId = co_await anchorWriter.ensureSession(anchor); });
    const Bytes anchorKey = anchorWriter.dataKey(machine, anchor.claudeSessionId);

    // A transcript is placed once it is 30 s old (by its birth time, which cannot be set back).
    std::this_thread::sleep_for(std::chrono::seconds(31));
    // The pool, the system clock and sleeper: the engine's own loop in real time.
    auto c = configuration(home, registry, ctx, api);
    c.watchFolders = true;
    auto engine = TerminalMirrorEngine::make(std::move(c));
    platform::runToCompletion(queue, [&] { return engine->start(std::chrono::seconds(0)); });

    // A new session is mirrored once it has an answer: lines 0 and 1.
    std::size_t line = 1;
    bool lost = !api->waitForMessage(kit::MirrorSessionWriter::localId(id, 1), patience);
    std::mt19937 random(20260101);
    std::uniform_int_distribution<int> pauseMs(0, 1500);
    std::vector<double> engineMs, anchorMs, roundP50, anchorRoundP50;
    for (int round = 0; round < rounds && !lost; ++round) {
        std::vector<double> engineRound, anchorRound;
        for (int sample = 0; sample < samplesPerRound && !lost; ++sample) {
            std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs(random)));
            ++line;
            const auto text = userLine("l" + std::to_string(line), "question " + std::to_string(line));
            const auto written = Steady::now();
            appendLine(file, text);
            const auto stored =
                api->waitForMessage(kit::MirrorSessionWriter::localId(id, std::int64_t(line)), patience);
            if (!stored) {
                lost = true;
                break;
            }
            engineRound.push_back(std::chrono::duration<double, std::milli>(*stored - written).count());
            anchorRound.push_back(
                writeAndRead(queue, *client, anchorId, anchorKey, text, "anchor-" + std::to_string(line)));
        }
        if (engineRound.empty())
            break;
        roundP50.push_back(median(engineRound));
        anchorRoundP50.push_back(median(anchorRound));
        engineMs.insert(engineMs.end(), engineRound.begin(), engineRound.end());
        anchorMs.insert(anchorMs.end(), anchorRound.begin(), anchorRound.end());
    }
    TerminalMirrorStatus status;
    platform::runToCompletion(queue, [&]() -> Async<void> { status = co_await engine->status(); });
    // Nothing of the loop runs once stop() has returned.
    platform::runToCompletion(queue, [&] { return engine->stop(); });
    if (lost) {
        std::printf("\nlatency: line %zu never reached the relay within %lld s (mirrored %d, running %d, "
                    "problem \"%s\")\n",
                    line, static_cast<long long>(patience.count()), status.mirroredCount, status.runningCount,
                    status.errorMessage.value_or("").c_str());
        return;
    }
    const double p50 = percentile(engineMs, 0.5), p95 = percentile(engineMs, 0.95);
    const double anchorP50 = percentile(anchorMs, 0.5), anchorP95 = percentile(anchorMs, 0.95);
    std::printf(
        "\nlatency, line written -> message stored at the local relay (%zu samples, %d rounds; pauses "
        "0-1.5 s)\n",
        engineMs.size(), rounds);
    std::printf("%-48s %10s %10s %8s\n", "case", "engine ms", "anchor ms", "ratio");
    std::printf("%-48s %10.1f %10.1f %8.2f\n", "p50 over all samples", p50, anchorP50, p50 / anchorP50);
    std::printf("%-48s %10.1f %10.1f %8.2f\n", "p95 over all samples", p95, anchorP95, p95 / anchorP95);
    std::printf("%-48s %10.1f %10.1f %8.2f\n", "median of the rounds' p50", median(roundP50),
                median(anchorRoundP50), median(roundP50) / median(anchorRoundP50));
    std::printf("%-48s %10.1f %10.1f\n", "max", percentile(engineMs, 1.0), percentile(anchorMs, 1.0));
    std::printf("anchor: a bare write-and-read of the same bytes through the relay\n");
    std::printf("p50 goal 100 ms: %s; p95 goal 300 ms: %s\n", p50 <= 100 ? "met" : "MISSED",
                p95 <= 300 ? "met" : "MISSED");
}

} // namespace

int main(int argc, char** argv) {
    (void)markedAsTestProcess;
    platform::MainQueue queue;
    const std::string only = argc > 1 ? argv[1] : "";
    if (only.empty() || only == "latency")
        latency(queue);
    if (only.empty() || only == "idle")
        idlePasses(queue);
    return 0;
}
