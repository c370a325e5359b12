// The Claude Code engine's latency and idle cost, each figure beside an anchor run in the same process:
//  - Latency: the engine runs its own loop on the shared pool with the system clock and sleeper (full
//    passes every 10 s, one-second fast passes between them) for one registered running session. Lines
//    are appended to its transcript at random moments, each timed from the write until its sealed
//    message is stored at the in-memory relay; 200 samples in five rounds, p50 (goal 0.6 s) and p95
//    (goal 1.2 s). Anchor, on the same lines: a bare poller that stats the transcript every second,
//    reads what was added and seals each line with AES-GCM.
//  - CPU of an idle full pass over 400 transcripts (as many mirrored as the active limit admits; goal
//    20 ms) and of an idle fast pass with one running session (goal 2 ms), over an in-memory relay, as
//    process CPU time. Anchors: the directory walk with a stat of each transcript (full pass), and
//    reading and parsing the state file once (fast pass).
// The tables show medians of five rounds and their ratio to the anchor.

// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include "app/Mirror/ClaudeSessionRegistryReading.hpp"
#include "app/Mirror/MirrorStateStore.hpp"
#include "app/Mirror/TerminalMirrorEngine.hpp"
#include "bench/InMemoryMirrorRelay.hpp"
#include "kit/Crypto/AESGCMEnvelope.hpp"
#include "kit/Crypto/AccountKeys.hpp"
#include "kit/Mirror/MirrorSessionWriter.hpp"
#include "platform/Files.hpp"
#include "platform/Json.hpp"
#include "platform/runtime/MainQueue.hpp"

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
    c.keyLog = [](const std::string&) {};
    c.onProblem = [](const std::string& text) { std::fprintf(stderr, "mirror problem: %s\n", text.c_str()); };
    return c;
}

void idlePasses(platform::MainQueue& queue) {
    Home home;
    auto api = std::make_shared<bench::InMemoryMirrorRelay>();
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
        const int before = api->changes.load();
        tick();
        if (pass > 12 && api->changes.load() == before)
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
        const int before = api->changes.load();
        double start = cpuSeconds();
        for (int i = 0; i < passes; ++i)
            tick();
        fullMs.push_back((cpuSeconds() - start) * 1e3 / passes);
        start = cpuSeconds();
        for (int i = 0; i < passes * 10; ++i)
            fast();
        fastMs.push_back((cpuSeconds() - start) * 1e3 / (passes * 10));
        changes += api->changes.load() - before;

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

/// The least a one-second poller does for the same lines: a stat each second and, when the file grew,
/// a read of what was added and an AES-GCM seal of each complete line. Keeps when each line (by number)
/// was sealed.
class BarePoller {
public:
    explicit BarePoller(std::filesystem::path file)
        : file_(std::move(file))
        , thread_([this] { run(); }) {}
    ~BarePoller() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    std::optional<Steady::time_point> waitForLine(std::size_t line, std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, timeout, [&] { return sealedAt_.size() > line; }))
            return std::nullopt;
        return sealedAt_[line];
    }

private:
    void run() {
        const Bytes key(kit::AESGCMEnvelope::keySize, 7);
        std::uint64_t offset = 0;
        std::string partial;
        std::unique_lock lock(mutex_);
        while (!stopping_) {
            lock.unlock();
            struct stat info {};
            std::vector<Steady::time_point> sealed;
            if (::stat(file_.c_str(), &info) == 0 && std::uint64_t(info.st_size) > offset) {
                std::ifstream in(file_, std::ios::binary);
                in.seekg(std::streamoff(offset));
                std::string added(std::size_t(std::uint64_t(info.st_size) - offset), '\0');
                in.read(added.data(), std::streamsize(added.size()));
                added.resize(std::size_t(in.gcount()));
                offset += added.size();
                partial += added;
                std::size_t start = 0;
                for (auto end = partial.find('\n'); end != std::string::npos;
                     start = end + 1, end = partial.find('\n', start)) {
                    const auto view = platform::ByteView(
                        reinterpret_cast<const std::uint8_t*>(partial.data() + start), end - start);
                    (void)kit::AESGCMEnvelope::encrypt(view, key);
                    sealed.push_back(Steady::now());
                }
                partial.erase(0, start);
            }
            lock.lock();
            sealedAt_.insert(sealedAt_.end(), sealed.begin(), sealed.end());
            changed_.notify_all();
            changed_.wait_for(lock, std::chrono::seconds(1), [&] { return stopping_; });
        }
    }

    std::filesystem::path file_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Steady::time_point> sealedAt_;
    bool stopping_ = false;
    std::thread thread_;
};

void latency(platform::MainQueue& queue) {
    constexpr int samplesPerRound = 40;
    constexpr auto patience = std::chrono::seconds(15);
    Home home;
    auto api = std::make_shared<bench::InMemoryMirrorRelay>();
    auto registry = std::make_shared<BenchRegistry>();
    const auto id = sessionId(1);
    const auto file = home.file(id);
    appendLine(file, userLine("l0", "first question"));
    appendLine(file, assistantLine("l1"));
    registry->running = {id};
    // A transcript is placed once it is 30 s old (by its birth time, which cannot be set back).
    std::this_thread::sleep_for(std::chrono::seconds(31));
    // No executor, clock or sleeper: the engine's own loop on the shared pool in real time.
    auto engine =
        TerminalMirrorEngine::make(configuration(home, registry, context("http://127.0.0.1:9"), api));
    BarePoller poller(file);
    platform::runToCompletion(queue, [&] { return engine->start(std::chrono::seconds(0)); });

    // A new session is mirrored once it has an answer: lines 0 and 1.
    std::size_t line = 1;
    bool lost = !api->waitForMessage(kit::MirrorSessionWriter::localId(id, 1), patience) ||
                !poller.waitForLine(1, patience);
    std::mt19937 random(20260101);
    std::uniform_int_distribution<int> pauseMs(0, 1500);
    std::vector<double> engineMs, anchorMs, roundP50, anchorRoundP50;
    for (int round = 0; round < rounds && !lost; ++round) {
        std::vector<double> engineRound, anchorRound;
        for (int sample = 0; sample < samplesPerRound && !lost; ++sample) {
            std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs(random)));
            ++line;
            const auto written = Steady::now();
            appendLine(file, userLine("l" + std::to_string(line), "question " + std::to_string(line)));
            const auto stored =
                api->waitForMessage(kit::MirrorSessionWriter::localId(id, std::int64_t(line)), patience);
            const auto sealed = poller.waitForLine(line, patience);
            if (!stored || !sealed) {
                lost = true;
                break;
            }
            engineRound.push_back(std::chrono::duration<double, std::milli>(*stored - written).count());
            anchorRound.push_back(std::chrono::duration<double, std::milli>(*sealed - written).count());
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
        std::printf("\nlatency: line %zu never reached the relay or the poller within %lld s (relay changes "
                    "%d, mirrored %d, running %d, problem \"%s\")\n",
                    line, static_cast<long long>(patience.count()), api->changes.load(), status.mirroredCount,
                    status.runningCount, status.errorMessage.value_or("").c_str());
        return;
    }
    const double p50 = percentile(engineMs, 0.5), p95 = percentile(engineMs, 0.95);
    const double anchorP50 = percentile(anchorMs, 0.5), anchorP95 = percentile(anchorMs, 0.95);
    std::printf(
        "\nlatency, line written -> sealed message at the relay (%zu samples, %d rounds; pauses 0-1.5 s)\n",
        engineMs.size(), rounds);
    std::printf("%-48s %10s %10s %8s\n", "case", "engine ms", "anchor ms", "ratio");
    std::printf("%-48s %10.1f %10.1f %8.2f\n", "p50 over all samples", p50, anchorP50, p50 / anchorP50);
    std::printf("%-48s %10.1f %10.1f %8.2f\n", "p95 over all samples", p95, anchorP95, p95 / anchorP95);
    std::printf("%-48s %10.1f %10.1f %8.2f\n", "median of the rounds' p50", median(roundP50),
                median(anchorRoundP50), median(roundP50) / median(anchorRoundP50));
    std::printf("%-48s %10.1f %10.1f\n", "max", percentile(engineMs, 1.0), percentile(anchorMs, 1.0));
    std::printf("p50 goal 600 ms: %s; p95 goal 1200 ms: %s\n", p50 <= 600 ? "met" : "MISSED",
                p95 <= 1200 ? "met" : "MISSED");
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
