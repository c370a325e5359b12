// The Claude transcript scan over a synthetic configuration folder (2,000 transcripts, 1 GB by
// default), against its anchor: the bundled usage tool's daily report with a per-model breakdown over
// the same folder in the same run. Both run as separate processes (ours is this binary started again),
// so each one's wall time and peak resident size come from wait4; the per-model token totals of the
// two, and those the generator wrote, must be equal. Then the Claude fingerprint walk over the same
// folder, through the guard the hub gives the adapter (median of five).
//
//   bench_UsageScan [--megabytes N] [--transcripts N] [--dir FOLDER] [--rounds N] [--keep]
//
// The folder is generated under --dir (default: the temporary folder) and removed at the end unless
// --keep. ZENTROVA_CCUSAGE_PATH names the usage tool; else the build tree's bundled one.

// g++ 12 reports asio's coroutine frame allocator falsely here.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#include "app/Usage/CCUsageRunner.hpp"
#include "app/Usage/ClaudeBlockTranscriptCost.hpp"
#include "app/Usage/ClaudeUsageAdapter.hpp"
#include "app/Usage/GuardedUsageFileSystem.hpp"
#include "app/Usage/LocalUsageFileSystem.hpp"
#include "app/tests/ClaudeTranscriptTree.hpp"
#include "platform/Json.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace zentrova;
using namespace zentrova::app;
using namespace std::chrono;
using Tree = zentrova::app::usagetest::ClaudeTranscriptTree;

// Megabytes are decimal: main multiplies them by 1'000'000, so the default 1000 asks for
// 1,000,000,000 bytes. The rounds apply to the scan alone; the usage tool's report is run once.
struct Options {
    std::int64_t megabytes = 1000;
    int transcripts = 2000;
    int rounds = 3;
    fs::path dir = fs::temp_directory_path();
    bool keep = false;
};

// The defaults are what runChild returns when fork fails. Status -1 lies outside both other
// ranges, an exit code of 0 to 255 and 128 plus a signal number, so such a run cannot pass for a
// success.
struct ChildRun {
    int status = -1;
    double milliseconds = 0;
    double peakMiB = 0;
    std::string output;
};

// Runs `argv` with `environment` (nothing inherited), its output into `outputFile`; wall time from
// spawn to reaping, peak resident size from the child's own resource usage.
ChildRun runChild(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                  const fs::path& outputFile) {
    // The pointer arrays are built before the fork, so the child has nothing left to allocate
    // before execve. They point into the caller's strings, which outlive the call, and execve
    // needs each array closed by a null pointer. The const_cast only fits its signature; the
    // strings are not written to.
    std::vector<char*> args, env;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const auto& e : environment)
        env.push_back(const_cast<char*>(e.c_str()));
    env.push_back(nullptr);
    ChildRun run;
    // The clock starts before fork, so creating and loading the process counts in the time of both
    // programs alike.
    const auto start = steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Only standard output goes to the file; standard error stays the parent's. The copy that
        // dup2 makes on descriptor 1 stays open across execve, while O_CLOEXEC closes the
        // original.
        const int out = ::open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        // _exit skips the stdio flush, so text the parent had buffered before the fork is not
        // written a second time by the child. Status 127 reaches the caller when the file cannot
        // be set up or the program cannot be started.
        if (out < 0 || ::dup2(out, 1) < 0)
            ::_exit(127);
        ::execve(args[0], args.data(), env.data());
        ::_exit(127);
    }
    if (pid < 0)
        return run;
    struct rusage usage {};
    int status = 0;
    // A signal can interrupt the wait while the child still runs, so EINTR repeats it and other
    // errors end it. wait4 fills in the usage of this one child; getrusage over all children would
    // give the largest peak among those reaped so far.
    while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    run.milliseconds = duration<double, std::milli>(steady_clock::now() - start).count();
    // A normal exit gives its own code, a signal 128 plus its number: a child killed by signal 9
    // yields 137.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.peakMiB = static_cast<double>(usage.ru_maxrss) / 1024.0; // ru_maxrss is in KiB
    // Read only after the time was taken, so loading the output does not count towards the child.
    std::ifstream in(outputFile, std::ios::binary);
    run.output.assign(std::istreambuf_iterator<char>(in), {});
    return run;
}

// Serves both the scan child and main's fingerprint walk, so the two read the tree through the
// same kind of guard. The home is the configuration folder's parent, the same folder main passes
// to the children as HOME.
AdapterEnvironment environmentFor(const fs::path& configDir) {
    AdapterEnvironment env;
    env.home = configDir.parent_path().string();
    env.environment["CLAUDE_CONFIG_DIR"] = configDir.string();
    env.now = system_clock::now();
    env.calendar = domain::AppCalendar{"gregorian", "UTC"};
    // This adapter is made only to name its roots, with which the guard is built. It is handed the
    // environment before fileSystem is set, so the home and CLAUDE_CONFIG_DIR have to be filled in
    // above this point.
    ClaudeUsageAdapter adapter(nullptr, nullptr);
    env.fileSystem = std::make_shared<GuardedUsageFileSystem>(std::make_shared<LocalUsageFileSystem>(),
                                                              adapter.roots(env));
    return env;
}

// The child: the scan over the whole time range with the budget lifted, its totals on stdout.
int scanOnly(const fs::path& configDir) {
    const auto env = environmentFor(configDir);
    const auto counts = ClaudeBlockTranscriptCost::scan(env, system_clock::time_point::min(),
                                                        system_clock::time_point::max(), INT64_MAX);
    // Exit code 2 says that the scan gave no counts; main sees it as ours.status and then reports
    // the totals as different.
    if (!counts)
        return 2;
    // One line per model: the name, then four counts in the order totalsOfScan reads them back.
    // The two must change together, and the blank between fields means that a model name may not
    // contain one.
    for (const auto& [model, c] : *counts)
        std::printf("%s %lld %lld %lld %lld\n", model.c_str(), static_cast<long long>(c.input),
                    static_cast<long long>(c.output), static_cast<long long>(c.cacheWrite),
                    static_cast<long long>(c.cacheRead));
    return 0;
}

// Reading stops at the first record that lacks a name or one of its four numbers, so empty output
// gives an empty map. A line "m 10 20 30 40" becomes input 10, output 20, cacheWrite 30 and
// cacheRead 40.
Tree::ModelTotals totalsOfScan(const std::string& output) {
    Tree::ModelTotals totals;
    std::istringstream in(output);
    std::string model;
    Tree::Totals t;
    while (in >> model >> t.input >> t.output >> t.cacheWrite >> t.cacheRead)
        totals[model] = t;
    return totals;
}

// The per-model sums of the daily report's breakdowns.
std::optional<Tree::ModelTotals> totalsOfReport(const std::string& output) {
    // No value comes back unless the output is a JSON object with a "daily" entry. main then
    // leaves out the tool's table and counts the totals as different.
    const auto report = platform::json::tryParse(output);
    if (!report || !report->is_object() || !report->contains("daily"))
        return std::nullopt;
    Tree::ModelTotals totals;
    for (const auto& day : (*report)["daily"])
        for (const auto& row : day.value("modelBreakdowns", platform::Json::array())) {
            // The first sight of a model creates its entry, and later days add to it: 100 input
            // tokens on one day and 50 on another give 150. A count absent from a row adds 0.
            auto& t = totals[row.value("modelName", std::string())];
            t.input += row.value("inputTokens", std::int64_t{0});
            t.output += row.value("outputTokens", std::int64_t{0});
            t.cacheWrite += row.value("cacheCreationTokens", std::int64_t{0});
            t.cacheRead += row.value("cacheReadTokens", std::int64_t{0});
        }
    return totals;
}

void printTotals(const char* who, const Tree::ModelTotals& totals) {
    for (const auto& [model, t] : totals)
        std::printf("  %-9s %-26s in %12lld out %12lld cw %13lld cr %14lld\n", who, model.c_str(),
                    static_cast<long long>(t.input), static_cast<long long>(t.output),
                    static_cast<long long>(t.cacheWrite), static_cast<long long>(t.cacheRead));
}

// Sorts its own copy, so the caller's order stays. The list must not be empty; with an even count
// the upper of the two middle values is taken, so four values give the third smallest.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

std::optional<std::string> usageTool() {
    std::map<std::string, std::string> environment;
    // Only this one variable is handed on to the lookup, and only when it is set.
    if (const char* path = std::getenv("ZENTROVA_CCUSAGE_PATH"))
        environment["ZENTROVA_CCUSAGE_PATH"] = path;
    // bench_<Name> lies in <build>/bench; the bundled tool in <build>/resources.
    const auto build = fs::canonical("/proc/self/exe").parent_path().parent_path();
    return CCUsageRunner::locate(build / "resources", environment);
}

// An option that ends the line without its value falls through to the unknown-argument branch and
// ends the program. Rounds are raised to at least 1, because the medians need a value to pick:
// "--rounds 0" runs one round.
Options parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--megabytes" && hasValue)
            options.megabytes = std::atoll(argv[++i]);
        else if (arg == "--transcripts" && hasValue)
            options.transcripts = std::atoi(argv[++i]);
        else if (arg == "--rounds" && hasValue)
            options.rounds = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--dir" && hasValue)
            options.dir = argv[++i];
        else if (arg == "--keep")
            options.keep = true;
        else {
            std::fprintf(stderr, "unknown argument %s\n", arg.c_str());
            std::exit(64);
        }
    }
    return options;
}

} // namespace

int main(int argc, char** argv) {
    // Must stay ahead of parse, which does not know --scan-only and would exit. The runs started
    // through runChild below enter here.
    if (argc == 3 && std::strcmp(argv[1], "--scan-only") == 0)
        return scanOnly(argv[2]);
    const Options options = parse(argc, argv);
    // Looked up before anything is generated, so a missing tool ends the run without leaving a
    // folder behind.
    const auto tool = usageTool();
    if (!tool) {
        std::fprintf(stderr, "the usage tool is not bundled (scripts/install-deps, then build)\n");
        return 1;
    }
    // The process id keeps simultaneous runs out of each other's folder. The children's output
    // files lie in root beside the tree, so one remove_all at the end takes both.
    const auto root = options.dir / ("zentrova-bench-usagescan-" + std::to_string(::getpid()));
    const auto config = root / "claude";
    std::printf("generating %d transcripts, %lld MB, under %s\n", options.transcripts,
                static_cast<long long>(options.megabytes), root.c_str());
    const auto generated = steady_clock::now();
    const auto written = Tree::write(config, {options.transcripts, options.megabytes * 1'000'000, 50, 1});
    std::printf("tree: %lld bytes, %lld lines, %lld usage lines, written in %.1f s\n",
                static_cast<long long>(written.bytes), static_cast<long long>(written.lines),
                static_cast<long long>(written.usageLines),
                duration<double>(steady_clock::now() - generated).count());

    const std::string self = fs::canonical("/proc/self/exe").string();
    // Both programs get this same small environment. TZ=UTC agrees with the calendar in
    // environmentFor. The tool finds the tree through CLAUDE_CONFIG_DIR, whereas the scan child
    // takes it from its argument.
    const std::vector<std::string> plainEnvironment = {"HOME=" + root.string(),
                                                       "PATH=/usr/local/bin:/usr/bin:/bin", "TZ=UTC",
                                                       "NO_COLOR=1", "CLAUDE_CONFIG_DIR=" + config.string()};
    std::vector<double> ourTimes, ourPeaks;
    // Overwritten in each round: times and peaks are collected for the medians, but the status and
    // totals compared below are those of the last round.
    ChildRun ours;
    for (int i = 0; i < options.rounds; ++i) {
        ours = runChild({self, "--scan-only", config.string()}, plainEnvironment, root / "ours.txt");
        ourTimes.push_back(ours.milliseconds);
        ourPeaks.push_back(ours.peakMiB);
    }
    const auto version = runChild({*tool, "--version"}, plainEnvironment, root / "version.txt");
    const auto tool_ = runChild({*tool, "claude", "daily", "--json", "--offline", "--breakdown"},
                                plainEnvironment, root / "ccusage.json");
    std::printf("usage tool %s: %s", tool->c_str(), version.output.c_str());

    const auto ourTotals = totalsOfScan(ours.output);
    const auto toolTotals = totalsOfReport(tool_.output);
    printTotals("generated", written.totals);
    printTotals("scan", ourTotals);
    if (toolTotals)
        printTotals("ccusage", *toolTotals);
    // Equality needs a scan that exited with 0 and the same map of models from all three sources.
    // toolTotals is tested before it is dereferenced, so an unreadable report gives false here.
    const bool equal =
        ours.status == 0 && toolTotals && ourTotals == *toolTotals && ourTotals == written.totals;
    std::printf("per-model token totals: %s (scan status %d, ccusage status %d)\n",
                equal ? "equal" : "DIFFERENT", ours.status, tool_.status);

    const double ourTime = median(ourTimes), ourPeak = median(ourPeaks);
    // The two ratios point in opposite directions: 20,000 ms for the tool against 1,000 ms for the
    // scan is a speed of 20.0, where more is better, while 50 MiB against 400 MiB is a memory
    // ratio of 0.125, where less is better.
    const double speed = tool_.milliseconds / ourTime, memory = ourPeak / tool_.peakMiB;
    std::printf("ccusage daily --breakdown  %10.1f ms  peak %8.1f MiB\n", tool_.milliseconds, tool_.peakMiB);
    std::printf("scan (median of %d)        %10.1f ms  peak %8.1f MiB\n", options.rounds, ourTime, ourPeak);
    std::printf("speed: ccusage / scan = %.1fx (target >= 10x)\n", speed);
    std::printf("peak RSS: scan / ccusage = %.3f (target <= 0.25)\n", memory);

    // Unlike the scan, the walk runs inside this process, and its five rounds share one
    // environment. The fingerprint printed is the last round's.
    const auto env = environmentFor(config);
    std::vector<double> walks;
    std::optional<std::string> fingerprint;
    for (int i = 0; i < 5; ++i) {
        const auto start = steady_clock::now();
        fingerprint = ClaudeUsageAdapter::fingerprintOf(env);
        walks.push_back(duration<double, std::milli>(steady_clock::now() - start).count());
    }
    std::printf("fingerprint walk (median of 5) %8.3f ms (limit 50 ms): %s\n", median(walks),
                fingerprint ? fingerprint->c_str() : "none");

    // The zeros are what gets printed if getloadavg fails.
    double load[3] = {0, 0, 0};
    ::getloadavg(load, 3);
    std::printf("load average %.2f %.2f %.2f on %ld processors\n", load[0], load[1], load[2],
                ::sysconf(_SC_NPROCESSORS_ONLN));
    if (!options.keep)
        fs::remove_all(root);
    // The exit code tells only whether the totals agree; the speed, memory and walk limits are
    // printed but do not affect it.
    return equal ? 0 : 1;
}
