// The usage hub with all seven adapters and the four probes over fixture homes where nothing changed
// since the last run: a full run (every adapter detected and fingerprinted, none collected, every probe
// observed) and a quota-only pass,
// timed against their anchor, a bare walk of the same homes with one stat per entry. Medians of five
// rounds; absolute times are printed beside the ratios.

// g++ 12 reports asio's coroutine frame allocator falsely here.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#include "app/Usage/ClaudeLimitHintProbe.hpp"
#include "app/Usage/ClaudeStatuslineQuotaProbe.hpp"
#include "app/Usage/ClaudeUsageAdapter.hpp"
#include "app/Usage/CodexRolloutQuotaProbe.hpp"
#include "app/Usage/CodexUsageAdapter.hpp"
#include "app/Usage/DshLogReading.hpp"
#include "app/Usage/DshUsageAdapter.hpp"
#include "app/Usage/HermesUsageAdapter.hpp"
#include "app/Usage/KimiQuotaFileProbe.hpp"
#include "app/Usage/KimiUsageAdapter.hpp"
#include "app/Usage/LocalUsageFileSystem.hpp"
#include "app/Usage/OpenClawUsageAdapter.hpp"
#include "app/Usage/OpenCodeUsageAdapter.hpp"
#include "app/Usage/UsageHub.hpp"
#include "platform/runtime/MainQueue.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sqlite3.h>
#include <sys/stat.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace zentrova;
using namespace zentrova::app;
using namespace std::chrono;

constexpr int rounds = 5;
// 40 projects of 25 transcripts make 1,000 files, the bulk of what the anchor has to walk.
constexpr int projects = 40;
constexpr int transcriptsPerProject = 25;
constexpr int rollouts = 30;

// Times one call without averaging, unlike a micro-benchmark: a whole pass over the homes is long
// enough for the clock.
double millisecondsOf(const std::function<void()>& work) {
    const auto start = steady_clock::now();
    work();
    return duration<double, std::milli>(steady_clock::now() - start).count();
}

// The middle of the sorted copy, index 2 of five rounds. The list must not be empty.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void writeFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// The date in UTC, matching the UTC calendar given to the hub. `tm_year` counts from 1900 and
// `tm_mon` from 0, hence the two corrections; 27 September 2026 becomes "2026-09-27".
std::string isoDay(system_clock::time_point when) {
    const std::time_t seconds = system_clock::to_time_t(when);
    std::tm day{};
    gmtime_r(&seconds, &day);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", day.tm_year + 1900, day.tm_mon + 1, day.tm_mday);
    return text;
}

// A usage tool that answers at once: empty Claude and OpenClaw reports, one Codex day.
class CannedRunner final : public CCUsageRunning, public CCUsageReportRunning {
public:
    // Both interfaces are answered from memory without starting a process, so the cost of a real
    // usage tool does not enter the figures.
    platform::Async<CCUsageReports> collect(system_clock::time_point, std::string) const override {
        co_return CCUsageReports{"18.0.11", R"({"daily":[],"totals":{}})", R"({"sessions":[],"totals":{}})",
                                 R"({"blocks":[]})"};
    }
    // The order of the tests matters: "session" as second argument is checked before "codex", so a
    // Codex session call gets the empty session list and other Codex calls with two or more
    // arguments get the one day. The size checks come first because the list may be short or
    // empty.
    platform::Async<std::string> run(std::vector<std::string> arguments,
                                     std::map<std::string, std::string>) const override {
        if (!arguments.empty() && arguments[0] == "--version")
            co_return "18.0.11\n";
        if (arguments.size() > 1 && arguments[1] == "session")
            co_return R"({"sessions":[],"totals":{}})";
        // The day is worked out at the time of the call, so the report concerns the current date
        // whenever the benchmark runs. Its total agrees with its parts: 100 input and 50 output
        // make 150.
        if (arguments.size() > 1 && arguments[0] == "codex")
            co_return R"({"daily":[{"date":")" + isoDay(system_clock::now()) +
                R"(","inputTokens":100,"cachedInputTokens":10,"outputTokens":50,"reasoningOutputTokens":0,)"
                R"("totalTokens":150,"costUSD":0.01}],"totals":{}})";
        co_return R"({"daily":[],"totals":{}})";
    }
};

// The dsh log reading script's answer, at once.
class CannedDshReader final : public DshLogReading {
public:
    platform::Async<std::string> read(std::vector<std::string>, double) const override {
        // Epoch time in milliseconds; subtracting 60,000 puts the single event one minute in the
        // past.
        const auto ms = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
        co_return R"({"events":[[)" + std::to_string(ms - 60'000) +
            R"(,"model-a",100,50,10,5,0]],"sessions":[{"id":"s1","cwd":"/home/p"}]})";
    }
};

// An adapter that counts its collections, so the timed runs show that nothing was collected.
class Counted final : public UsageAdapter {
public:
    // All wrappers receive the same counter, so it holds the sum over the adapters.
    Counted(std::shared_ptr<const UsageAdapter> inner, std::shared_ptr<int> collections)
        : inner_(std::move(inner))
        , collections_(std::move(collections)) {}
    std::string agentID() const override { return inner_->agentID(); }
    std::vector<std::string> roots(const AdapterEnvironment& env) const override {
        return inner_->roots(env);
    }
    platform::Async<AdapterAvailability> detect(AdapterEnvironment env) const override {
        return inner_->detect(std::move(env));
    }
    platform::Async<std::optional<std::string>> fingerprint(AdapterEnvironment env) const override {
        return inner_->fingerprint(std::move(env));
    }
    // A plain function that returns the inner coroutine, so the count goes up when a collection is
    // asked for, even if its result is not awaited. The method is const, yet it may change the
    // number because the pointer is const and not what it points to.
    platform::Async<AdapterOutput> collect(AdapterEnvironment env) const override {
        ++*collections_;
        return inner_->collect(std::move(env));
    }

private:
    std::shared_ptr<const UsageAdapter> inner_;
    std::shared_ptr<int> collections_;
};

// A database written with our SQLite, as the agents write theirs.
void writeDatabase(const fs::path& path, const std::string& sql) {
    // SQLite creates the database file but not the folders above it.
    fs::create_directories(path.parent_path());
    sqlite3* db = nullptr;
    // `sqlite3_exec` runs all statements of the string in turn and stops at the first error. A
    // failure is printed and the benchmark goes on, so a message here means that the fixture is
    // incomplete. The text is read before the handle is closed, since it belongs to the handle.
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK ||
        sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
        std::fprintf(stderr, "fixture database %s: %s\n", path.c_str(), sqlite3_errmsg(db));
    sqlite3_close(db);
}

// Claude projects with transcripts, Codex rollouts ending in a rate-limit event, Hermes and OpenCode
// databases with a day of usage, dsh session logs, a Kimi Code wire log and quota file, an OpenClaw
// folder.
void makeHomes(const fs::path& home, system_clock::time_point now) {
    // The same line is repeated until a transcript has at least 8,192 bytes. The canned runner
    // does not read these files, so their number and size matter here rather than their entries.
    const std::string line =
        R"({"timestamp":"2026-09-27T10:00:00Z","requestId":"r","message":{"id":"m","model":"model-a","usage":{"input_tokens":10,"output_tokens":5}}})";
    std::string transcript;
    while (transcript.size() < 8192)
        transcript += line + "\n";
    for (int p = 0; p < projects; ++p)
        for (int t = 0; t < transcriptsPerProject; ++t)
            writeFile(home / ".claude/projects" / ("-home-p" + std::to_string(p)) /
                          ("s" + std::to_string(t) + ".jsonl"),
                      transcript);
    // The date folders and the quota file's time come from this one `now` in UTC, and the rows in
    // the databases count back from it.
    const std::time_t seconds = system_clock::to_time_t(now);
    std::tm day{};
    gmtime_r(&seconds, &day);
    char folder[32];
    // Codex sessions lie in folders by year, month and day, so 27 September 2026 gives
    // "2026/09/27".
    std::snprintf(folder, sizeof folder, "%04d/%02d/%02d", day.tm_year + 1900, day.tm_mon + 1, day.tm_mday);
    // A line of 65,536 blanks pushes the rate-limit event to the very end of each rollout, behind
    // 64 KiB of other content.
    const std::string filler(65536, ' ');
    for (int r = 0; r < rollouts; ++r)
        writeFile(
            home / ".codex/sessions" / folder / ("rollout-" + std::to_string(r) + ".jsonl"),
            filler + "\n" +
                R"({"timestamp":"2026-01-01T00:00:00Z","type":"event_msg","payload":{"type":"token_count","rate_limits":{"primary":{"used_percent":10,"window_minutes":300}}}})" +
                "\n");
    // Columns without a declared type keep the type of what is inserted, so the times and token
    // counts below are stored as integers.
    std::string hermes =
        "CREATE TABLE sessions (id TEXT, model TEXT, started_at, input_tokens, output_tokens, "
        "cache_read_tokens, cache_write_tokens, cwd TEXT);";
    std::string opencode =
        "CREATE TABLE message (id TEXT PRIMARY KEY, session_id TEXT, data TEXT, time_created INTEGER);";
    const auto nowSeconds = static_cast<std::int64_t>(seconds);
    // The rows lie one minute apart and reach back 199 minutes. Shortly after midnight UTC some of
    // them therefore belong to the previous day.
    for (int i = 0; i < 200; ++i) {
        const auto at = std::to_string(nowSeconds - 60 * i);
        // This table holds its times in seconds.
        hermes += "INSERT INTO sessions VALUES ('s" + std::to_string(i) + "', 'model-a', " + at +
                  ", 100, 50, 10, 5, '/home/p');";
        // Here times are in milliseconds, made by appending three zeros to the text: 1700000000
        // becomes 1700000000000. The same time is written to the JSON and to the column.
        opencode += "INSERT INTO message VALUES ('m" + std::to_string(i) +
                    R"(', 'ses-1', '{"role":"assistant","modelID":"model-a","providerID":"p",)" +
                    R"("tokens":{"input":100,"output":50,"cache":{"read":10,"write":5}},"time":{"created":)" +
                    at + "000}}', " + at + "000);";
    }
    writeDatabase(home / ".hermes/state.db", hermes);
    writeDatabase(home / ".local/share/opencode/opencode.db", opencode);
    // These logs hold an empty object because the dsh events come from the canned reader; what
    // counts is that 20 session files exist.
    for (int s = 0; s < 20; ++s)
        writeFile(home / ".dsh/sessions/proj" / ("session-" + std::to_string(s)) / "session.v2.jsonl",
                  "{}\n");
    std::string wire;
    // 200 messages with ids m0 to m199, each a minute older than the one before. The time is
    // written in whole seconds.
    for (int i = 0; i < 200; ++i)
        wire +=
            R"({"type":"agent.message.appended","time":)" + std::to_string(nowSeconds - 60 * i) +
            R"(,"message":{"message":{"role":"assistant","content":"done"},"meta":{"messageId":"m)" +
            std::to_string(i) +
            R"(","model":{"model":"kimi-k2"},"usage":{"inputOther":100,"output":20,"inputCacheRead":5,"inputCacheCreation":1}}}})"
            "\n";
    writeFile(home / ".kimi-code/sessions/g1/session_1/agents/main/wire.jsonl", wire);
    char observed[32];
    // `day` was filled in UTC above, which makes the closing Z true.
    std::strftime(observed, sizeof observed, "%Y-%m-%dT%H:%M:%SZ", &day);
    writeFile(home / ".zentrova/quota/kimi.json",
              std::string(R"({"version":1,"observedAt":")") + observed +
                  R"(","windows":[{"windowMinutes":300,"usedPercent":12}]})");
    fs::create_directories(home / ".openclaw/agents");
}

// The explicit `stat` asks the system about each entry, folders included, even where the iterator
// already knows its type. The results are dropped; the count goes into the printed fixture line.
// `home` itself is not counted.
std::size_t walk(const fs::path& home) {
    std::size_t entries = 0;
    struct stat st {};
    for (const auto& entry : fs::recursive_directory_iterator(home)) {
        ::stat(entry.path().c_str(), &st);
        ++entries;
    }
    return entries;
}

} // namespace

int main() {
    // The process id in the name keeps two benchmarks running at once out of each other's files.
    const auto root = fs::temp_directory_path() / ("zentrova-bench-usagehub-" + std::to_string(::getpid()));
    const auto home = root / "home";
    // Taken once and used for both the fixtures and the environment, so the data has the same age
    // in each run, however long the setup takes.
    const auto now = system_clock::now();
    makeHomes(home, now);

    auto runner = std::make_shared<CannedRunner>();
    // The collector's order: Claude Code, Codex and Kimi Code, then the experimental ones.
    std::vector<std::shared_ptr<const UsageAdapter>> adapters = {
        std::make_shared<ClaudeUsageAdapter>(runner, nullptr, "claude"),
        std::make_shared<CodexUsageAdapter>(runner, "codex"),
        std::make_shared<KimiUsageAdapter>("kimi"),
        std::make_shared<OpenCodeUsageAdapter>("opencode"),
        std::make_shared<HermesUsageAdapter>("hermes"),
        std::make_shared<DshUsageAdapter>(std::make_shared<CannedDshReader>(), "dsh"),
        std::make_shared<OpenClawUsageAdapter>(runner, "openclaw")};
    const auto collections = std::make_shared<int>(0);
    // Replaces each adapter in place by its counting wrapper, which holds the original. This has
    // to happen before the hub is built from the list, or the hub would work with unwrapped
    // adapters and the count would stay at zero.
    for (auto& adapter : adapters)
        adapter = std::make_shared<Counted>(adapter, collections);
    std::vector<std::shared_ptr<const UsageQuotaProbe>> probes = {
        std::make_shared<CodexRolloutQuotaProbe>("codex"),
        std::make_shared<ClaudeStatuslineQuotaProbe>("claude"),
        std::make_shared<ClaudeLimitHintProbe>("claude"), std::make_shared<KimiQuotaFileProbe>("kimi")};
    platform::MainQueue queue;
    // The predicate accepts each name it is asked about, so it excludes no agent from the run.
    UsageHub hub(
        queue.executor(), adapters, probes, [](const std::string&) { return true; }, {},
        kit::UsageSnapshotV2::Collector{"ZentrovaMac", std::nullopt});
    // The same environment, with the same `now` and file system, goes into the first run and all
    // timed ones. A changed value here could itself look like a change to the adapters.
    AdapterEnvironment env;
    env.home = home.string();
    env.fileSystem = std::make_shared<LocalUsageFileSystem>();
    env.now = now;
    env.calendar = domain::AppCalendar{"gregorian", "UTC"};
    env.context.machineId = "m1";

    // Drives the queue until the coroutine is done, so the timing covers the whole run and the
    // captured references stay valid throughout.
    const auto fullRun = [&] {
        platform::runToCompletion(queue, [&]() -> platform::Async<void> { co_await hub.run(env); });
    };
    const auto quotaPass = [&] {
        platform::runToCompletion(queue, [&]() -> platform::Async<void> { co_await hub.probeOnly(env); });
    };
    // The first run collects every agent found; the timed runs find nothing changed.
    UsageHubOutput first;
    // Kept ahead of the timed rounds and on the same hub, since "nothing changed" needs an earlier
    // run to compare with. Its output is kept to show which agents the fixtures really reached.
    platform::runToCompletion(queue, [&]() -> platform::Async<void> { first = co_await hub.run(env); });
    std::printf("first run: %zu sections; collected:", first.snapshot.agents.size());
    for (const auto& agent : first.succeededAgents)
        std::printf(" %s", agent.c_str());
    // An exception pointer gives up its message only by being rethrown and caught, hence the small
    // `try` for each failure.
    for (const auto& failure : first.failures) {
        std::string what;
        try {
            std::rethrow_exception(failure.error);
        } catch (const std::exception& e) {
            what = e.what();
        }
        std::printf(" [%s failed: %s]", failure.agent.c_str(), what.c_str());
    }
    std::printf("\n");
    // Copied now because the counter keeps running. With seven adapters collected once and none
    // later, the report reads 7 in the first run and 0 afterwards.
    const int collectedFirst = *collections;
    std::vector<double> runs, passes, anchors;
    std::size_t entries = 0;
    for (int i = 0; i < rounds; ++i) {
        // The walk, the full run and the quota pass follow each other in each round, so all three
        // meet similar load. The walk also touches the files first, which leaves their metadata in
        // the system's cache for the two that follow.
        anchors.push_back(millisecondsOf([&] { entries = walk(home); }));
        runs.push_back(millisecondsOf(fullRun));
        passes.push_back(millisecondsOf(quotaPass));
    }
    const double anchor = median(anchors), run = median(runs), pass = median(passes);
    std::printf("fixture: %zu adapters, %zu probes; %d transcripts, %d rollouts, %zu entries walked\n",
                adapters.size(), probes.size(), projects * transcriptsPerProject, rollouts, entries);
    // The difference covers the quota passes as well as the full runs, since both happen after the
    // copy was taken. A number other than zero means that the timings include collecting and are
    // not those of an unchanged home.
    std::printf("collections: %d in the first run, %d in the %d timed runs\n", collectedFirst,
                *collections - collectedFirst, rounds);
    std::printf("anchor (walk with stat)      %8.3f ms\n", anchor);
    // The limits are printed for the reader to compare; the exit code does not depend on them.
    std::printf("hub run, nothing changed     %8.3f ms  ratio %.2f  (limit 30 ms)\n", run, run / anchor);
    std::printf("quota-only pass              %8.3f ms  ratio %.2f  (limit 10 ms)\n", pass, pass / anchor);
    fs::remove_all(root);
    return 0;
}
