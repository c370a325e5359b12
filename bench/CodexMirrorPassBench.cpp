// A Codex engine discovery pass with nothing new, over a synthetic Codex home of 5,000 rollouts (2,000
// in the window, 20 of them growing, so running) once every thread in the window is mirrored: the
// engine on an in-memory relay behind the real writer, the system clock, no probe answers. The goal
// is under 250 ms a pass. The anchor is the least such a pass does: the directory walk with a stat of
// each rollout and a read and parse of the engine's state file. Wall time, medians of five rounds of
// five passes.

// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include "app/Mirror/Engines/CodexMirrorEngine.hpp"
#include "kit/Crypto/AccountKeys.hpp"
#include "platform/Files.hpp"
#include "platform/Json.hpp"
#include "platform/runtime/Clock.hpp"
#include "platform/runtime/MainQueue.hpp"
#include "platform/runtime/Sleeper.hpp"
#include "testing/InMemoryMirrorRelay.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace zentrova;
using namespace zentrova::app;
using platform::Json;

// The benchmark talks to loopback only and keeps its files away from the user's: it runs as a test
// process.
const bool markedAsTestProcess = [] { return ::setenv("ZENTROVA_TEST_PROCESS", "1", 1) == 0; }();

constexpr int rounds = 5;
constexpr int passesPerRound = 5;
constexpr int rollouts = 5000;
// Rollouts are numbered from 0: those below `growing` are running, those below `inWindow` are
// recent, and the rest are too old to mirror.
constexpr int inWindow = 2000;
constexpr int growing = 20;
// Fixed, so that each run derives the same account keys; the engine's context carries it as well.
const platform::Bytes secret(32, 0x42);

// Takes a copy because sorting reorders it. The list must not be empty; an even count gives the
// upper of the two middle values.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double millisecondsOf(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The same number gives the same id and different numbers differ: 31 becomes
// 0000001f-0000-4000-8000-00000000001f. That is 36 characters and a terminator, within the 40 of
// the buffer.
std::string uuid(int n) {
    char text[40];
    std::snprintf(text, sizeof text, "%08x-0000-4000-8000-%012x", n, n);
    return text;
}

// Every record ends with a newline, the last one too, so the file holds only complete lines.
std::string jsonl(const std::vector<Json>& records) {
    std::string out;
    for (const auto& record : records)
        out += platform::json::writeCompact(record) + "\n";
    return out;
}

Json message(const std::string& role, const std::string& kind, const std::string& text) {
    return {{"type", "response_item"},
            {"payload",
             {{"type", "message"},
              {"role", role},
              {"content", Json::array({{{"type", kind}, {"text", text}}})}}}};
}

Json event(const std::string& kind) {
    return {{"type", "event_msg"}, {"payload", {{"type", kind}}}};
}

// Sets access and modification time alike, cut to whole seconds.
void setModified(const fs::path& file, std::chrono::system_clock::time_point at) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(at.time_since_epoch()).count();
    const struct timeval times[2] = {{seconds, 0}, {seconds, 0}};
    ::utimes(file.c_str(), times);
}

} // namespace

int main() {
    (void)markedAsTestProcess;
    const char* tmp = std::getenv("TMPDIR");
    // mkdtemp replaces the X's in place, so the pattern has to be a writable string. TMPDIR counts
    // only when it is an absolute path.
    std::string pattern =
        std::string(tmp && *tmp == '/' ? tmp : "/tmp") + "/zentrova-bench-codex-pass-XXXXXX";
    const fs::path root = ::mkdtemp(pattern.data());
    const fs::path home = root / "codex";
    // One moment serves as the base of all ages, however long writing the files takes.
    const auto now = std::chrono::system_clock::now();
    std::vector<fs::path> growingFiles;
    for (int i = 0; i < rollouts; ++i) {
        // Every tenth rollout is archived, 500 of the 5,000. Number 9, for example, goes to
        // archived_sessions/2025/10/10.
        const bool archived = i % 10 == 9;
        const fs::path folder = home / (archived ? "archived_sessions" : "sessions") / "2025" /
                                std::to_string(1 + i % 12) / std::to_string(1 + i % 28);
        fs::create_directories(folder);
        const fs::path file = folder / ("rollout-2025-05-07T17-24-21-" + uuid(i) + ".jsonl");
        const std::string cwd = "/bench/project-" + std::to_string(i % 50);
        const Json meta{
            {"type", "session_meta"},
            {"payload", {{"id", uuid(i)}, {"cwd", cwd}, {"originator", "codex_cli_rs"}, {"source", "cli"}}}};
        std::vector<Json> records{meta, event("task_started"),
                                  message("user", "input_text", "look at file " + std::to_string(i)),
                                  message("assistant", "output_text", "done with " + std::to_string(i))};
        // The first 20 rollouts keep a started task without its completion, which is what leaves
        // them running.
        if (i >= growing)
            records.push_back(event("task_complete"));
        std::ofstream(file, std::ios::binary) << jsonl(records);
        if (i < growing) {
            growingFiles.push_back(file);
            setModified(file, now);
        } else {
            // Recent files are 1 to 696 hours old, at most 29 days and so inside the 30-day window
            // set below. The others start at 960 + 2000 = 2,960 hours, about 123 days, well
            // outside it.
            const auto age =
                i < inWindow ? std::chrono::hours(1 + i % (24 * 29)) : std::chrono::hours(24 * 40 + i);
            setModified(file, now - age);
        }
    }

    kit::AccountKeys keys(secret);
    UsageAccountContext context;
    context.serverURL = *platform::Url::parse("http://127.0.0.1:9");
    context.token = "bench";
    context.contentPublicKey = keys.contentPublicKey();
    context.masterSecret = secret;
    context.machineId = "bench-machine";
    // Shared by the engine's writers and this function, which reads its request count to tell
    // whether a pass changed anything.
    auto relay = std::make_shared<testing::InMemoryMirrorRelay>();
    platform::MainQueue queue;

    CodexMirrorEngine::Collaborators c;
    c.scanner = {home / "sessions", home / "archived_sessions"};
    c.settings = [] { return TerminalMirrorSettings{true, {}}; };
    c.windowDays = [] { return 30; };
    c.context = [context]() -> std::optional<UsageAccountContext> { return context; };
    c.writerFactory = [relay](const UsageAccountContext& account, const platform::Bytes& seed) {
        return kit::MirrorSessionWriter(relay, account.contentPublicKey, seed);
    };
    c.limiter = std::make_shared<MirrorPushLimiter>(std::chrono::seconds(60), 6, std::chrono::seconds(300));
    c.stateDirectory = root / "state" / "codex";
    c.hostName = "bench-host";
    // The system clock and sleeper are shared objects that this function does not own, so their
    // pointers get deleters that do nothing.
    c.clock = std::shared_ptr<const platform::Clock>(&platform::SystemClock::shared(),
                                                     [](const platform::Clock*) {});
    c.sleeper =
        std::shared_ptr<platform::Sleeper>(&platform::SystemSleeper::shared(), [](platform::Sleeper*) {});
    c.onProblem = [](const std::string& text) { std::fprintf(stderr, "mirror problem: %s\n", text.c_str()); };
    auto engine = CodexMirrorEngine::make(std::move(c), queue.executor());
    // Touches the growing files first so that they look freshly written, then drives the queue
    // until the pass ends, with a limit of 120 seconds.
    const auto tick = [&] {
        for (const auto& file : growingFiles)
            setModified(file, std::chrono::system_clock::now());
        platform::runToCompletion(
            queue, [&] { return engine->tick(); }, std::chrono::seconds(120));
    };

    // Twelve new relay sessions a pass: passes until two in a row change nothing at the relay.
    int settling = 0;
    // Counts consecutive passes without a relay request; a single request sets it back to 0. At
    // twelve sessions a pass, 2,000 threads need about 167 passes, so the cap of 400 only ends a
    // run that never settles.
    int quiet = 0;
    const auto settleStart = std::chrono::steady_clock::now();
    while (quiet < 2 && settling < 400) {
        const int before = relay->requests();
        tick();
        ++settling;
        quiet = relay->requests() == before ? quiet + 1 : 0;
    }
    const double settleSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - settleStart).count();

    // Built from the same directory, public key and server URL that the engine was given, so that
    // it names the state file the engine writes.
    const MirrorStateStore store(root / "state" / "codex", context.contentPublicKey,
                                 context.serverURL.string());
    const auto statePath = store.fileURL();
    std::vector<double> passMs, anchorMs;
    int changes = 0;
    std::size_t walked = 0;
    std::size_t parsed = 0;
    for (int round = 0; round < rounds; ++round) {
        const int before = relay->requests();
        for (int i = 0; i < passesPerRound; ++i) {
            // Repeats the touching that `tick` does, but outside the timed call, so its cost stays
            // out of the pass.
            for (const auto& file : growingFiles)
                setModified(file, std::chrono::system_clock::now());
            passMs.push_back(millisecondsOf([&] {
                platform::runToCompletion(
                    queue, [&] { return engine->tick(); }, std::chrono::seconds(120));
            }));
        }
        // Taken before the anchor runs; it stays 0 when the measured passes really had nothing
        // new.
        changes += relay->requests() - before;
        for (int i = 0; i < passesPerRound; ++i)
            anchorMs.push_back(millisecondsOf([&] {
                // Reset for each run, so the printed figure is the count of one walk and not the
                // sum of 25. Directories are visited and get a stat too, but only regular files
                // count.
                walked = 0;
                for (const auto& base : {home / "sessions", home / "archived_sessions"})
                    for (const auto& entry : fs::recursive_directory_iterator(base)) {
                        struct stat info {};
                        if (::stat(entry.path().c_str(), &info) == 0 && S_ISREG(info.st_mode))
                            ++walked;
                    }
                // A state file that cannot be read is parsed as an empty object.
                const auto bytes = platform::Files::read(statePath);
                parsed = platform::json::parse(bytes.value_or("{}")).size();
            }));
    }
    const auto state = store.load();
    int mirrored = 0, running = 0;
    for (const auto& [thread, entry] : state.sessions) {
        (void)thread;
        // Counts threads that have a relay session and are not managed, and among them those not
        // ended. The printed figures can be held against `inWindow` and `growing` to see that the
        // setup took effect.
        if (entry.peltoSessionId && !entry.managed) {
            ++mirrored;
            running += entry.ended ? 0 : 1;
        }
    }
    // All 25 samples are pooled, so this is the thirteenth smallest.
    const double pass = median(passMs);
    const double anchor = median(anchorMs);
    std::printf("settled after %d passes (%.1f s); state holds %zu threads, %d mirrored, %d running\n",
                settling, settleSeconds, state.sessions.size(), mirrored, running);
    std::printf("%-52s %10s %10s %8s\n", "case", "ms/pass", "anchor ms", "ratio");
    std::printf("%-52s %10.2f %10.2f %8.2f\n", "pass with nothing new (anchor: walk+stat, state read)", pass,
                anchor, pass / anchor);
    // The goal is only reported: a missed one still exits with 0.
    std::printf("%zu files walked; %d relay changes while measuring; goal 250 ms: %s\n", walked, changes,
                pass < 250 ? "met" : "MISSED");
    (void)parsed;
    fs::remove_all(root);
    return 0;
}
