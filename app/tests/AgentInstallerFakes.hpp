/*
 * Lets a test run a whole install job without npm, a network or a terminal, and without waiting
 * out its timeouts. The fakes answer from public fields that the test sets and record what they
 * were asked, so the test can check it afterwards. InstallerHarness hands them to the installer
 * together with a hand-moved clock and a queue that runs when the test's own thread drains it. A
 * test therefore adjusts the fakes, calls `make`, and then moves the job with `drive`, or with
 * `start` followed by `pumpUntil`.
 */
#pragma once
// Scripted collaborators of the agent installer and a driver that runs it in virtual time.

#include "app/Agents/AgentInstaller.hpp"
#include "app/tests/AgentsTestSupport.hpp"
#include "kit/Agents/VerifiedAgentCommands.hpp"
#include "platform/runtime/MainQueue.hpp"
#include "platform/runtime/Runtime.hpp"
#include "testing/TestEnvironment.hpp"

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <atomic>
#include <fstream>
#include <mutex>
#include <thread>

namespace zentrova::app::testsupport {

// The defaults describe a healthy machine with Node 22.15.0, 50 GB free and a host that answers,
// so a test changes just the field it is about.
class FakeInstallProbe final : public InstallProbing {
public:
    bool writable = true;
    std::optional<std::string> node = std::string("v22.15.0");
    std::int64_t disk = 50'000'000'000;
    bool reachable = true;
    // Counts the questions, because a job that skips this check cannot be told from the answer
    // alone: a skipped check also counts as writable.
    int writableAsks = 0;
    std::vector<std::string> hostsAsked;

    platform::Async<bool> npmPrefixWritable() override {
        ++writableAsks;
        co_return writable;
    }
    platform::Async<std::optional<std::string>> nodeVersion() override { co_return node; }
    std::int64_t freeDiskBytes() override { return disk; }
    platform::Async<bool> networkReachable(std::string host) override {
        hostsAsked.push_back(host);
        co_return reachable;
    }
};

/// Answers each command line with scripted output and status; a command marked `blocking` waits
/// until its task is cancelled, then answers like a shell stopped by SIGTERM.
class FakeInstallRunner final : public InstallProcessRunning {
public:
    /// Completes when the awaiting task is cancelled or `cancelAll` is called.
    struct WaitForCancel {
        platform::Executor executor;
        FakeInstallRunner* runner;
        // Starts the wait without blocking: it stores the same `finish` in the task's cancellation
        // slot and in the runner's list, and the first of the two to be used ends the wait.
        template <typename Handler>
        void operator()(Handler handler) {
            auto slot = boost::asio::get_associated_cancellation_slot(handler);
            // The handler can be moved but not copied, while `finish` is copied into the slot and
            // into a std::function, so the copies share one handler.
            auto h = std::make_shared<Handler>(std::move(handler));
            // Both routes may fire for one wait, and a completion handler must run once at most.
            // The exchange lets the first caller through and turns later ones away.
            auto fired = std::make_shared<std::atomic<bool>>(false);
            auto target = executor;
            auto finish = [h, target, slot, fired]() mutable {
                if (fired->exchange(true))
                    return;
                // Posted instead of called in place, so the coroutine resumes on its own executor
                // and not inside the call that is cancelling it.
                boost::asio::post(target, [h, slot]() mutable {
                    // Empties the slot before the coroutine goes on, so a later cancellation does
                    // not reach a wait that is over.
                    if (slot.is_connected())
                        slot.clear();
                    (*h)();
                });
            };
            if (slot.is_connected())
                slot.assign([finish](boost::asio::cancellation_type) mutable { finish(); });
            std::lock_guard lock(runner->mutex);
            runner->waiting.push_back(finish);
        }
    };
    // An entry stays here after its wait was ended through the slot. Calling it then does nothing,
    // because its `fired` flag is already set.
    std::vector<std::function<void()>> waiting;

    void cancelAll() override {
        // Takes the list out under the lock and calls the entries after releasing it, so no
        // completion runs with the mutex held. A second call finds an empty list.
        std::vector<std::function<void()>> all;
        {
            std::lock_guard lock(mutex);
            all.swap(waiting);
        }
        for (auto& f : all)
            f();
    }

    // The defaults mean no output and exit code 0, so a command that has no script succeeds
    // silently.
    struct Script {
        std::vector<std::string> lines;
        std::int32_t exitCode = 0;
        bool blocking = false;
    };
    // The key is the exact command line, so tests take it from a plan and do not spell it out.
    std::map<std::string, Script> scripts;
    struct Call {
        std::string command;
        std::map<std::string, std::string> environment;
    };
    // Kept in the order of the calls: in a full job, index 0 is the install command and index 1
    // the version check.
    std::vector<Call> calls;
    std::mutex mutex;

    platform::Async<InstallProcessResult>
    run(std::string command, std::map<std::string, std::string> environment, LineHandler onLine) override {
        // Copied under the lock, so the mutex is free again before lines are delivered and before
        // the coroutine is suspended.
        Script script;
        {
            std::lock_guard lock(mutex);
            calls.push_back({command, environment});
            auto it = scripts.find(command);
            if (it != scripts.end())
                script = it->second;
        }
        // Lines come from another thread, as a real command's do.
        std::thread([lines = script.lines, onLine] {
            for (const auto& l : lines)
                onLine(l);
        }).join();
        // The thread has been joined by now, so the job has received the last line before it
        // learns the exit code.
        if (!script.blocking)
            co_return InstallProcessResult{script.exitCode, false, std::nullopt};
        // A cancellation that arrived before this point is not signalled again, so the state is
        // checked first; otherwise the wait could last until `cancelAll`.
        auto state = co_await boost::asio::this_coro::cancellation_state;
        auto executor = co_await boost::asio::this_coro::executor;
        if (state.cancelled() == boost::asio::cancellation_type::none) {
            WaitForCancel wait{executor, this};
            co_await boost::asio::async_initiate<decltype(boost::asio::use_awaitable), void()>(
                std::move(wait), boost::asio::use_awaitable);
        }
        // 15 is the number of SIGTERM.
        co_return InstallProcessResult{15, true, std::nullopt};
    }
};

class FakeNodeProvisioner final : public NodeProvisioning {
public:
    bool succeeds = true;
    std::vector<kit::NodeInstallMethod> methods;
    platform::Async<bool> install(kit::NodeInstallMethod method,
                                  std::function<void(const std::string&)> onLine) override {
        methods.push_back(method);
        // Sent whether or not the install succeeds, so a test can follow where the provisioner's
        // output ends up.
        onLine("provisioner output");
        co_return succeeds;
    }
};

class FakeTerminal final : public TerminalCommandOpening {
public:
    std::vector<std::string> opened;
    bool fails = false;
    void open(const std::string& command) override {
        // Throws before recording, so `opened` holds just the commands that were opened
        // successfully.
        if (fails)
            throw std::runtime_error("no terminal here");
        opened.push_back(command);
    }
};

/// An installer on a test queue with a manual clock, and a driver that pumps the queue, advances
/// virtual time whenever something sleeps, and otherwise lets real threads catch up.
struct InstallerHarness {
    zentrova::testing::TempDir dir{"installer"};
    platform::MainQueue queue;
    platform::ManualClock clock;
    // Works on `clock`, which must therefore be declared before it.
    platform::ManualSleeper sleeper{clock};
    std::shared_ptr<FakeInstallProbe> probe = std::make_shared<FakeInstallProbe>();
    std::shared_ptr<FakeInstallRunner> runner = std::make_shared<FakeInstallRunner>();
    std::shared_ptr<FakeNodeProvisioner> node = std::make_shared<FakeNodeProvisioner>();
    std::shared_ptr<FakeTerminal> terminal = std::make_shared<FakeTerminal>();
    // A function and not a value, because it is asked again at each check and the answer may
    // change during a run.
    std::function<std::optional<bool>()> readinessAnswer = [] { return std::optional<bool>(true); };
    int readinessCalls = 0;
    std::vector<kit::AgentInstallStatus> reports;
    // The commands that the lookup finds. A name that is not listed counts as missing, since
    // `operator[]` inserts false for it.
    std::map<std::string, bool> present{{"node", true}, {"npm", true}, {"brew", false}};
    std::optional<AgentLocation> location;
    std::vector<std::string> loginDirectories;
    // Takes the place of the planner's decision. It has to be set before `make`, because
    // `configuration` looks then whether there is one.
    std::optional<kit::AgentInstallDecision> decision;

    // The lambdas below capture the harness, so it must outlive the installer built from them.
    AgentInstaller::Configuration configuration(AgentCLI agent) {
        AgentInstaller::Configuration c;
        c.agent = agent;
        c.jobId = "job-1";
        c.home = dir.path().string();
        c.probe = probe;
        c.runner = runner;
        c.node = node;
        c.terminal = terminal;
        c.readiness = [this](AgentCLI) -> platform::Async<std::optional<bool>> {
            ++readinessCalls;
            co_return readinessAnswer();
        };
        c.log = std::make_shared<InstallLogWriter>(AgentCLIs::rawValue(agent), dir.path() / "logs",
                                                   std::chrono::system_clock::now());
        // A fixed PATH keeps the results independent of the machine that runs the tests.
        c.baseEnvironment = [] { return std::map<std::string, std::string>{{"PATH", "/usr/bin:/bin"}}; };
        c.locateInstalled = [this](AgentCLI) { return location; };
        c.commandLookup = [this](const std::string& id) -> std::optional<std::string> {
            return present[id] ? std::optional<std::string>("/usr/bin/" + id) : std::nullopt;
        };
        c.loginShellDirectories = [this] { return loginDirectories; };
        if (decision)
            c.decide = [this](const std::string&, const kit::AgentInstallFacts&, const std::string&) {
                return *decision;
            };
        c.clock = &clock;
        c.sleeper = &sleeper;
        c.executor = queue.executor();
        return c;
    }

    std::shared_ptr<AgentInstaller> make(AgentCLI agent, bool dryRun = false) {
        auto c = configuration(agent);
        c.dryRun = dryRun;
        auto installer = AgentInstaller::make(std::move(c));
        // Driven to its end before the installer is handed out, so `reports` begins with the first
        // report of the run.
        drive(installer->setObserver([this](const kit::AgentInstallStatus& s) { reports.push_back(s); }));
        return installer;
    }

    /// Runs `operation` to its end; false when it did not end within the real-time limit.
    template <typename T>
    bool drive(platform::Async<T> operation, std::chrono::seconds realLimit = std::chrono::seconds(30)) {
        bool done = false;
        // The operation is moved into shared storage, so the lambda that spawns it can be copied
        // and still refer to the one coroutine.
        auto holder = std::make_shared<platform::Async<T>>(std::move(operation));
        auto task = platform::Runtime::spawn(
            queue.executor(), [holder]() -> platform::Async<void> { co_await std::move(*holder); },
            [&done](std::exception_ptr) { done = true; });
        // An exception from the operation is dropped and counts as an end too. True says that it
        // is over, not that it succeeded.
        return pumpUntil([&] { return done; }, realLimit);
    }

    /// Starts `operation` on the queue and returns its handle without waiting.
    platform::TaskHandle start(platform::Async<void> operation, bool* done) {
        // `done` is written when the operation ends, so the caller's flag must live at least that
        // long.
        auto holder = std::make_shared<platform::Async<void>>(std::move(operation));
        return platform::Runtime::spawn(
            queue.executor(), [holder]() -> platform::Async<void> { co_await std::move(*holder); },
            [done](std::exception_ptr) { *done = true; });
    }

    bool pumpUntil(const std::function<bool()>& condition,
                   std::chrono::seconds realLimit = std::chrono::seconds(30)) {
        // The limit is real time, so a job that hangs fails the test even though virtual time
        // keeps moving.
        auto until = std::chrono::steady_clock::now() + realLimit;
        while (std::chrono::steady_clock::now() < until) {
            // Runs the ready work before looking at the condition, so the condition sees the
            // effects of the last step.
            queue.drain();
            if (condition())
                return true;
            // Virtual time moves one second per pass while something sleeps, so a wait of 600
            // seconds takes about 600 quick passes. With no sleeper, the short real pause gives
            // other threads time to post their work.
            if (sleeper.sleeperCount() > 0)
                sleeper.advance(std::chrono::seconds(1));
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    kit::AgentInstallStatus status(AgentInstaller& installer) {
        // The status is fetched on the installer's own queue, so this pumps the queue and can move
        // the job on as well.
        std::optional<kit::AgentInstallStatus> s;
        auto body = [&]() -> platform::Async<void> { s = co_await installer.status(); };
        drive(body());
        return *s;
    }

    // Reports of the same phase in a row become one entry: preflight, preflight, installing gives
    // preflight, installing. A phase that returned later would be listed again.
    std::vector<kit::AgentInstallPhase> phases() const {
        std::vector<kit::AgentInstallPhase> out;
        for (const auto& r : reports)
            if (out.empty() || out.back() != r.phase)
                out.push_back(r.phase);
        return out;
    }
    std::vector<std::string> logLines(AgentInstaller& installer) const {
        std::ifstream in(installer.logFileURL());
        std::vector<std::string> out;
        for (std::string line; std::getline(in, line);)
            out.push_back(line);
        return out;
    }
};

} // namespace zentrova::app::testsupport
