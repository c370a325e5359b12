// The Claude Code engine's idle cost, each figure beside an anchor run in the same process:
//  - CPU of an idle full pass over 400 mirrored transcripts (goal 20 ms) and of an idle fast pass
//    with one running session (goal 2 ms), over an in-memory relay, as process CPU time. Anchors: the
//    directory walk with a stat of each transcript (full pass), and reading and parsing the state
//    file once (fast pass).
// The tables show medians of five rounds and their ratio to the anchor.

// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include "app/Mirror/ClaudeSessionRegistryReading.hpp"
#include "app/Mirror/MirrorStateStore.hpp"
#include "app/Mirror/TerminalMirrorEngine.hpp"
#include "bench/InMemoryMirrorRelay.hpp"
#include "kit/Crypto/AccountKeys.hpp"
#include "kit/Mirror/MirrorSessionWriter.hpp"
#include "platform/Files.hpp"
#include "platform/Json.hpp"
#include "platform/runtime/MainQueue.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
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
        appendLine(home.file(id), platform::json::writeCompact(
                                      platform::Json{{"type", "assistant"},
                                                     {"uuid", "a0"},
                                                     {"timestamp", "2026-01-01T00:00:01.000Z"},
                                                     {"message",
                                                      {{"model", "m"},
                                                       {"stop_reason", "end_turn"},
                                                       {"content", {{{"type", "text"}, {"text", "ok"}}}}}}}));
    }
    const auto running = sessionId(1000);
    registry->running = {running};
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
    std::printf("\nidle passes, process CPU time (%d mirrored transcripts, one running; %d relay changes "
                "while measuring)\n",
                candidates, changes);
    std::printf("%-48s %10s %10s %8s\n", "case", "ms/pass", "anchor ms", "ratio");
    std::printf("%-48s %10.3f %10.3f %8.2f\n", "full pass (anchor: walk + stat of each)", full, fullAnchor,
                full / fullAnchor);
    std::printf("%-48s %10.3f %10.3f %8.2f\n", "fast pass (anchor: read + parse state file)", quick,
                quickAnchor, quick / quickAnchor);
    std::printf("full pass goal 20 ms: %s; fast pass goal 2 ms: %s\n", full < 20 ? "met" : "MISSED",
                quick < 2 ? "met" : "MISSED");
}

} // namespace

int main() {
    (void)markedAsTestProcess;
    platform::MainQueue queue;
    idlePasses(queue);
    return 0;
}
