// The injector typing into the fake agent in a real tmux pane: 200 mixed messages (one line, several
// lines, 1,000 characters that collapse into a paste placeholder, CJK and emoji), each timed from
// `send` to its verified `sent`, and single observations (resolve, capture, classify). Anchors, run
// beside them on the same pane: one bare tmux send-keys plus capture-pane for a message, one bare
// capture-pane for an observation. The agent's turn ends 100 ms after each message; waiting for it is
// not timed. Observation figures are medians of five rounds.

#include "app/Inject/Hosts/SystemTmuxRunner.hpp"
#include "app/Inject/Hosts/TmuxCursorProbe.hpp"
#include "app/Inject/Injector/TerminalInjector.hpp"
#include "app/Sessions/SystemTerminalProcessProbe.hpp"
#include "app/tests/ScriptedAppleScriptRunner.hpp"
#include "app/tests/SystemProcessListing.hpp"
#include "platform/runtime/Clock.hpp"
#include "platform/runtime/MainQueue.hpp"
#include "platform/runtime/Runtime.hpp"
#include "platform/runtime/Sleeper.hpp"
#include "testing/TestEnvironment.hpp"
#include "testing/TmuxServer.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

using namespace zentrova;
using namespace zentrova::app;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Sorts its own copy, so the caller's order stays as it was, and picks the nearest rank without
// interpolating. With 200 values and p = 0.95 the index is 0.95 * 199 + 0.5 = 189.55, cut to 189,
// which leaves ten values above it. `values` must not be empty, because `size() - 1` is unsigned.
double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[index];
}

// Gives a value that was really measured: index 2 of five, and index 25 of fifty, the upper of the
// two middle ones, with no averaging.
double median(std::vector<double> values) {
    return percentile(std::move(values), 0.5);
}

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Both tests are needed: a blank or half-drawn screen lacks the shortcut hint, and a screen that
// shows the interrupt hint still has a turn running.
bool idle(const std::string& screen) {
    return screen.find("? for shortcuts") != std::string::npos &&
           screen.find("esc to interrupt") == std::string::npos;
}

} // namespace

int main() {
    testing::TestEnvironment::installProcessIsolation();
    if (!testing::TmuxServer::binary()) {
        std::printf("tmux is not installed\n");
        return 1;
    }
    testing::TempDir folder{"injbench"};
    // `canonical` needs an existing path, so it resolves the temporary folder first and the new
    // subfolder is appended afterwards. The pane's working directory and the inject target below
    // both use this one spelling.
    const fs::path project = fs::canonical(folder.path()) / "Project";
    fs::create_directories(project);
    // Installed under the name `claude`, in the folder that `path` below puts first, so typing
    // that name in the pane's shell starts the fake agent.
    testing::TmuxServer::installFakeAgent(folder / "bin", "claude");
    // The scenario of the live tests with a shorter turn.
    std::ifstream in(testing::TestEnvironment::sourceDir() /
                     "testing/fakeagent/scenarios/claude-inject.scenario");
    std::stringstream text;
    text << in.rdbuf();
    std::string scenario = text.str();
    // 19 is the length of the phrase being replaced. If the scenario no longer holds that phrase,
    // `find` gives `npos` and `replace` throws, so the benchmark stops instead of running with a
    // different turn length.
    scenario.replace(scenario.find("after busy 600 idle"), 19, "after busy 100 idle");
    const fs::path scenarioPath = folder.path() / "claude.scenario";
    // The stream is a temporary, closed at the end of this statement, so the scenario is fully on
    // disk before the agent is started with its path.
    std::ofstream(scenarioPath) << scenario;

    testing::TmuxServer server;
    const std::string path = (folder.path() / "bin").string() + ":/usr/bin:/bin";
    auto pane = server.start(
        "exec /bin/bash --norc --noprofile -i",
        {{"PATH", path}, {"PS1", "shell$ "}, {"ZENTROVA_FAKEAGENT_SCENARIO", scenarioPath.string()}}, project,
        120, 40);
    // Keys are held back until the shell has drawn the prompt set through `PS1`.
    server.waitFor(pane.id, [](const std::string& s) { return s.find("shell$") != std::string::npos; });
    // With `-l` tmux types the text literally. Enter has to be read as a key name, so it goes in a
    // call of its own.
    server.run({"send-keys", "-t", pane.id, "-l", "claude"});
    server.run({"send-keys", "-t", pane.id, "Enter"});
    server.waitFor(pane.id, idle);

    auto tmux = std::make_shared<SystemTmuxRunner>(
        SystemTmuxRunner::Options{std::chrono::seconds(5), std::nullopt, server.directory().string()});
    platform::MainQueue queue;
    TerminalInjector::Configuration c;
    c.probe = std::make_shared<SystemTerminalProcessProbe>(testsupport::systemProcessListing());
    c.runner = std::make_shared<test::ScriptedAppleScriptRunner>();
    c.tmux = tmux;
    c.cursorProbe = std::make_shared<TmuxCursorProbe>(tmux);
    c.executor = queue.executor();
    c.clock = &platform::SystemClock::shared();
    c.sleeper = &platform::SystemSleeper::shared();
    c.projectsDirectory = folder.path() / "projects";
    auto injector = std::make_shared<TerminalInjector>(std::move(c));
    // Turns an asynchronous operation into a blocking call. The coroutine writes into the local
    // `result` through a reference, which holds because the loop below does not return before
    // `result` is set.
    const auto run = [&](auto operation) {
        using T = typename decltype(operation)::value_type;
        std::optional<T> result;
        // The shared holder leaves the lambda copyable even where the operation itself can only be
        // moved, and keeps the operation alive while the coroutine consumes it.
        auto holder = std::make_shared<decltype(operation)>(std::move(operation));
        platform::Runtime::spawn(queue.executor(), [holder, &result]() -> platform::Async<void> {
            result.emplace(co_await std::move(*holder));
        });
        // The queued work runs on this thread, inside `drain`. The pause of at least 200
        // microseconds between drains is part of each timing taken around `run`; the anchors call
        // tmux directly and do not have it.
        while (!result) {
            queue.drain();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return std::move(*result);
    };
    const TerminalInjectTarget target{"0b9f4c1e-5d2a-4e8b-9c3d-7a6b5c4d3e2f", project.string(),
                                      TerminalAgent::claude(), std::nullopt};

    std::string thousand;
    // "word " is five characters, so 200 rounds give exactly 1,000. `resize` keeps that length if
    // the word is ever changed to one that does not divide evenly.
    while (thousand.size() < 1000)
        thousand += "word ";
    thousand.resize(1000);
    const std::vector<std::string> kinds = {"fix the flaky test", "first line\nsecond line\nthird line",
                                            thousand, "日本語のテスト 🎉 done"};
    std::vector<double> typing;
    std::vector<double> anchor;
    int failures = 0;
    for (int i = 0; i < 200; ++i) {
        // The turn started by the previous message may still be running, so this wait stays ahead
        // of the clock.
        server.waitFor(pane.id, idle);
        // The number makes each message different from the earlier ones on the screen. For i = 6,
        // 6 % 4 = 2 picks the long text and adds " #6", 1,003 characters in all.
        const std::string message =
            kinds[static_cast<std::size_t>(i) % kinds.size()] + " #" + std::to_string(i);
        const auto start = Clock::now();
        const auto outcome = run(injector->send(message, target, false, std::nullopt, true));
        typing.push_back(millisecondsSince(start));
        // A message that was not verified still counts in the timings; it is also reported at the
        // end and decides the exit code.
        if (outcome.kind != TerminalInjectOutcome::Kind::sent)
            ++failures;
        // Taken after each fourth message, which gives 50 anchors spread over the whole run, so
        // slow drift of the machine reaches both figures.
        if (i % 4 == 0) {
            server.waitFor(pane.id, idle);
            const auto bare = Clock::now();
            tmux->run(server.socket(), {"send-keys", "-t", pane.id, "-l", "x"}, std::nullopt);
            tmux->run(server.socket(), {"capture-pane", "-p", "-t", pane.id}, std::nullopt);
            anchor.push_back(millisecondsSince(bare));
            // The `x` was typed without Enter and would otherwise stand in front of the next
            // message. Clearing it comes after the anchor's clock has stopped.
            tmux->run(server.socket(), {"send-keys", "-t", pane.id, "C-u"}, std::nullopt);
        }
    }
    server.waitFor(pane.id, idle);

    std::vector<double> observeP95;
    std::vector<double> captureMedian;
    for (int round = 0; round < 5; ++round) {
        std::vector<double> own;
        std::vector<double> bare;
        // Own and bare calls alternate, so both meet the same load. Of 40 observations the 95th
        // percentile is index 37, the third slowest.
        for (int i = 0; i < 40; ++i) {
            auto start = Clock::now();
            run(injector->observe(target));
            own.push_back(millisecondsSince(start));
            start = Clock::now();
            tmux->run(server.socket(), {"capture-pane", "-p", "-t", pane.id}, std::nullopt);
            bare.push_back(millisecondsSince(start));
        }
        observeP95.push_back(percentile(own, 0.95));
        // The bare capture is summed up by its median while the observation uses its 95th
        // percentile, so the printed ratio sets a slow observation against a typical capture.
        captureMedian.push_back(median(bare));
    }

    const double anchorMedian = median(anchor);
    const double p50 = percentile(typing, 0.5);
    const double p95 = percentile(typing, 0.95);
    const double observe = median(observeP95);
    const double capture = median(captureMedian);
    std::printf("| figure | ours | anchor | ratio | budget | within |\n|---|---|---|---|---|---|\n");
    std::printf("| send to verified sent, p50 | %.0f ms | %.1f ms | %.1f | 800 ms | %s |\n", p50,
                anchorMedian, p50 / anchorMedian, p50 <= 800 ? "yes" : "NO");
    std::printf("| send to verified sent, p95 | %.0f ms | %.1f ms | %.1f | 1200 ms | %s |\n", p95,
                anchorMedian, p95 / anchorMedian, p95 <= 1200 ? "yes" : "NO");
    std::printf("| one observation, p95 | %.1f ms | %.1f ms | %.1f | 25 ms | %s |\n", observe, capture,
                observe / capture, observe <= 25 ? "yes" : "NO");
    std::printf("messages not verified sent: %d of 200\n", failures);
    // The injector goes first and the queue is drained once more, so that work still queued at
    // that point runs while the queue and the locals exist.
    injector.reset();
    queue.drain();
    // The exit code follows the verification count alone; a missed budget shows as NO in the table
    // without failing the run.
    return failures == 0 ? 0 : 1;
}
