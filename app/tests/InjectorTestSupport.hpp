#pragma once
// Scripted collaborators for TerminalInjector tests: a process probe and a session registry whose
// answers the test sets, a tmux runner that records its runs, and an injector harness on a test queue
// in virtual time.

#include "app/Inject/Hosts/NoTmux.hpp"
#include "app/Inject/Hosts/TerminalHostAdapter.hpp"
#include "app/Inject/Hosts/TerminalLauncher.hpp"
#include "app/Inject/Hosts/TerminalScriptError.hpp"
#include "app/Inject/Hosts/TmuxAdapter.hpp"
#include "app/Inject/Hosts/TmuxCommandRunning.hpp"
#include "app/Inject/Injector/TerminalInjector.hpp"
#include "app/Inject/Mac/ITermAdapter.hpp"
#include "app/Inject/Mac/TerminalAppAdapter.hpp"
#include "app/Sessions/ClaudeSessionRegistryReading.hpp"
#include "app/Sessions/TerminalProcessProbing.hpp"
#include "app/tests/ScriptedAppleScriptRunner.hpp"
#include "platform/runtime/Clock.hpp"
#include "platform/runtime/MainQueue.hpp"
#include "platform/runtime/Runtime.hpp"
#include "platform/runtime/Sleeper.hpp"

#include <chrono>
#include <deque>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace zentrova::app::test {

class ScriptedProbe final : public TerminalProcessProbing {
public:
    bool terminalAppRunning = false;
    bool iTermRunning = false;
    std::vector<ClaudeTerminalProcess> processes;
    std::optional<std::vector<ProcessTableRow>> table;
    /// The processes of every terminal asked about.
    std::vector<TTYProcessRow> ttyRows;
    mutable int tableListings = 0;
    mutable int processListings = 0;

    bool isTerminalAppRunning() const override { return terminalAppRunning; }
    bool isITermRunning() const override { return iTermRunning; }
    std::vector<ClaudeTerminalProcess> claudeProcesses() const override {
        ++processListings;
        return processes;
    }
    std::vector<TTYProcessRow> rows(std::string_view) const override { return ttyRows; }
    std::optional<std::vector<ProcessTableRow>> processTable() const override {
        ++tableListings;
        return table;
    }
};

class ScriptedRegistry final : public ClaudeSessionRegistryReading {
public:
    /// Nothing: the registry cannot be read.
    std::optional<std::vector<ClaudeRegistryEntry>> entries = std::vector<ClaudeRegistryEntry>{};

    std::optional<std::set<std::string>> runningSessionIds() override {
        if (!entries)
            return std::nullopt;
        std::set<std::string> ids;
        for (const auto& e : *entries)
            ids.insert(e.sessionId);
        return ids;
    }
    std::optional<std::map<std::string, ClaudeLiveStatus>> statuses =
        std::map<std::string, ClaudeLiveStatus>{};

    std::optional<std::map<std::string, ClaudeLiveStatus>> sessionStatuses() override { return statuses; }
    std::optional<std::vector<ClaudeRegistryEntry>> validatedEntries() override { return entries; }
};

/// A tmux runner with one socket whose replies come from a queue; records the arguments of every run.
class ScriptedTmux final : public TmuxCommandRunning {
public:
    using Reply = std::variant<std::string, TerminalScriptError>;
    std::vector<std::string> socketList{"/s/test"};
    mutable std::deque<Reply> replies;
    mutable std::vector<std::vector<std::string>> calls;

    std::vector<std::string> sockets() const override { return socketList; }
    std::string run(const std::string&, const std::vector<std::string>& arguments,
                    const std::optional<std::string>&) const override {
        calls.push_back(arguments);
        if (replies.empty())
            throw TerminalScriptError::failed("no scripted reply");
        Reply reply = std::move(replies.front());
        replies.pop_front();
        if (auto* error = std::get_if<TerminalScriptError>(&reply))
            throw *error;
        return std::get<std::string>(reply);
    }
};

/// One host that shows one terminal: "contents" answers the next queued screen (the last one stays),
/// "send" and "keys" are recorded and answered "SENT" unless a reply is queued. As Terminal.app it
/// answers "NO RAW KEYS" to "keys", as the real adapter does.
class ScriptedHost final : public TerminalHostAdapter {
public:
    struct Call {
        std::string mode;
        std::string text;
        friend bool operator==(const Call&, const Call&) = default;
    };
    using Reply = std::variant<std::string, TerminalScriptError>;

    explicit ScriptedHost(TerminalHost kind)
        : kind_(kind) {}

    mutable std::deque<std::string> screens;
    mutable std::deque<Reply> replies;
    /// Runs after every recorded key call; may queue the screens the keys lead to.
    std::function<void(const std::string& mode, const std::string& text)> onKeys;
    mutable std::vector<Call> calls;
    mutable int looks = 0;
    /// Runs at the start of every run, on the thread the run is made on.
    std::function<void(const TerminalHostRequest&)> onRun;

    /// Replaces the queue with one screen that stays.
    void show(std::string screen) const {
        screens.clear();
        screens.push_back(std::move(screen));
    }
    void then(std::string screen) const { screens.push_back(std::move(screen)); }

    TerminalHost host() const override { return kind_; }
    bool isAvailable() const override { return true; }
    TerminalHostAnswer run(const TerminalHostRequest& request) const override {
        if (onRun)
            onRun(request);
        if (request.mode == TerminalHostMode::contents) {
            ++looks;
            if (screens.empty())
                return TerminalHostAnswer::tabNotFound();
            std::string screen = screens.front();
            if (screens.size() > 1)
                screens.pop_front();
            return TerminalHostAnswer::screen(std::move(screen));
        }
        const std::string mode(wireName(request.mode));
        calls.push_back({mode, request.text});
        if (kind_ == TerminalHost::terminalApp && request.mode == TerminalHostMode::keys)
            return TerminalHostAnswer::noRawKeys();
        Reply reply = std::string(TerminalHostReply::sent);
        if (!replies.empty()) {
            reply = std::move(replies.front());
            replies.pop_front();
        }
        if (auto* error = std::get_if<TerminalScriptError>(&reply))
            throw *error;
        // Only keys that went out change the screen.
        const TerminalHostAnswer answer = TerminalHostAnswer::fromScript(std::get<std::string>(reply));
        if (onKeys && answer.is(TerminalHostAnswer::Kind::sent))
            onKeys(mode, request.text);
        return answer;
    }

private:
    TerminalHost kind_;
};

/// A terminal program for reopening: records the command lines it opened windows for.
class ScriptedLauncher final : public TerminalLauncher {
public:
    bool running = true;
    /// Launching makes it run after this many more `isRunning` questions (never when negative).
    int runsAfterQuestions = -1;
    std::optional<TerminalScriptError> openError;
    std::string tty = "/dev/pts/9";
    int launches = 0;
    std::vector<std::string> opened;
    std::vector<std::string> directories;
    /// Runs when a window opened (the agent may come up in it).
    std::function<void()> onOpen;

    bool isRunning() const override {
        if (!running && launched_ && runsAfterQuestions >= 0 && questions_++ >= runsAfterQuestions)
            running_ = true;
        return running || running_;
    }
    void launch() override {
        ++launches;
        launched_ = true;
    }
    std::string open(const std::string& commandLine, const std::string& directory) override {
        if (openError)
            throw *openError;
        opened.push_back(commandLine);
        directories.push_back(directory);
        if (onOpen)
            onOpen();
        return tty;
    }

private:
    bool launched_ = false;
    mutable int questions_ = 0;
    mutable bool running_ = false;
};

struct InjectorHarness {
    /// Where the injector's blocking work (host runs, caret readings, the launcher) runs.
    enum class Blocking {
        /// In place, on the queue: every step of an operation follows the one before at once.
        inPlace,
        /// On the blocking pool, as in production; `run` lets virtual time move only once it is back.
        pool,
    };

    platform::MainQueue queue;
    platform::ManualClock clock;
    platform::ManualSleeper sleeper{clock};
    std::shared_ptr<ScriptedProbe> probe = std::make_shared<ScriptedProbe>();
    std::shared_ptr<ScriptedRegistry> registry = std::make_shared<ScriptedRegistry>();
    std::shared_ptr<ScriptedAppleScriptRunner> runner = std::make_shared<ScriptedAppleScriptRunner>();
    std::shared_ptr<ScriptedTmux> tmux = std::make_shared<ScriptedTmux>();
    std::shared_ptr<TerminalInjector> injector;
    /// Directories the injector is told do not exist (with a scripted host).
    std::set<std::string> missingDirectories;
    /// Blocking work started on the pool and not yet back on the queue.
    int blockingOut = 0;

    /// `withTmux` false leaves the tmux runner out, as a test-built injector in production would.
    /// `scriptedDesktop` puts the two desktop terminals, over the scripted runner, before tmux as the
    /// other platform has them, so screens and replies can come from the runner; false keeps the
    /// injector's own hosts, where those terminals are unavailable.
    explicit InjectorHarness(bool withTmux = true, bool withRegistry = true,
                             std::optional<std::filesystem::path> projectsDirectory = std::nullopt,
                             bool scriptedDesktop = true) {
        TerminalInjector::Configuration c;
        if (scriptedDesktop) {
            c.adapters = {std::make_shared<TerminalAppAdapter>(runner, probe, true),
                          std::make_shared<ITermAdapter>(runner, probe, true),
                          std::make_shared<TmuxAdapter>(withTmux
                                                            ? std::shared_ptr<const TmuxCommandRunning>(tmux)
                                                            : std::make_shared<NoTmux>())};
        }
        c.registry = withRegistry ? registry : nullptr;
        c.probe = probe;
        c.runner = runner;
        c.sleeper = &sleeper;
        c.clock = &clock;
        if (withTmux)
            c.tmux = tmux;
        c.executor = queue.executor();
        c.projectsDirectory =
            projectsDirectory ? *projectsDirectory : std::filesystem::path("/nonexistent/projects");
        c.runBlocking = blockingRunner(Blocking::inPlace);
        injector = std::make_shared<TerminalInjector>(std::move(c));
    }

    /// An injector whose only host is `host` (and whose reopened windows `launcher` opens).
    InjectorHarness(std::shared_ptr<ScriptedHost> host, std::shared_ptr<TerminalLauncher> launcher = nullptr,
                    std::shared_ptr<const TerminalCursorProbing> cursorProbe = nullptr,
                    Blocking blocking = Blocking::inPlace) {
        TerminalInjector::Configuration c;
        c.registry = registry;
        c.probe = probe;
        c.runner = runner;
        c.sleeper = &sleeper;
        c.clock = &clock;
        c.tmux = tmux;
        c.executor = queue.executor();
        c.projectsDirectory = std::filesystem::path("/nonexistent/projects");
        c.adapters = {std::move(host)};
        c.directoryExists = [this](const std::string& path) { return !missingDirectories.contains(path); };
        c.launcher = std::move(launcher);
        c.cursorProbe = std::move(cursorProbe);
        c.runBlocking = blockingRunner(blocking);
        injector = std::make_shared<TerminalInjector>(std::move(c));
    }

    static platform::Async<void> inPlace(std::function<void()> work) {
        work();
        co_return;
    }
    /// On the pool, one piece of work at a time (the scripted collaborators are not shared between
    /// threads), counted in `*out` on the queue.
    static platform::Async<void> onPool(int* out, std::function<void()> work) {
        static std::mutex oneAtATime;
        ++*out;
        std::exception_ptr error;
        std::function<void()> guarded = [&work, &error] {
            std::lock_guard lock(oneAtATime);
            try {
                work();
            } catch (...) {
                error = std::current_exception();
            }
        };
        co_await platform::Runtime::runBlocking(std::move(guarded));
        --*out;
        if (error)
            std::rethrow_exception(error);
    }
    std::function<platform::Async<void>(std::function<void()>)> blockingRunner(Blocking blocking) {
        if (blocking == Blocking::inPlace)
            return &InjectorHarness::inPlace;
        return [this](std::function<void()> work) { return onPool(&blockingOut, std::move(work)); };
    }

    /// An agent process at pid 50 on pts/2 in /work/proj, leading its terminal's foreground group.
    void runAgent(std::string command = "claude", std::string cwd = "/work/proj") {
        probe->processes = {{50, "pts/2", command, std::move(cwd), false}};
        probe->ttyRows = {{50, 50, 50, "+", "/usr/bin/claude", "claude"}};
        probe->table = std::vector<ProcessTableRow>{
            {10, 1, "??", "/usr/bin/tmux"}, {40, 10, "pts/2", "bash"}, {50, 40, "pts/2", command}};
    }

    ~InjectorHarness() {
        injector.reset();
        queue.drain();
    }

    /// Runs `operation` on the queue to its end while virtual time moves on in 50 ms steps.
    template <typename T>
    T run(platform::Async<T> operation) {
        std::optional<T> result;
        std::exception_ptr error;
        bool done = false;
        auto holder = std::make_shared<platform::Async<T>>(std::move(operation));
        platform::Runtime::spawn(
            queue.executor(),
            [holder, &result]() -> platform::Async<void> { result.emplace(co_await std::move(*holder)); },
            [&](std::exception_ptr e) {
                error = e;
                done = true;
            });
        for (int step = 0; step < 4000 && !done; ++step) {
            queue.drain();
            while (blockingOut > 0) {
                if (!queue.runUntil([this] { return blockingOut == 0; }))
                    throw std::runtime_error("blocking work did not come back");
                queue.drain();
            }
            if (!done)
                sleeper.advance(std::chrono::milliseconds(50));
        }
        queue.drain();
        if (!done)
            throw std::runtime_error("operation did not finish in virtual time");
        if (error)
            std::rethrow_exception(error);
        return std::move(*result);
    }
};

} // namespace zentrova::app::test
