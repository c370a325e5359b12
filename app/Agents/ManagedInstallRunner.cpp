#include "app/Agents/ManagedInstallRunner.hpp"

#include "app/Agents/InstallLineBuffer.hpp"
#include "app/Agents/UserShell.hpp"
#include "platform/process/ChildProcess.hpp"
#include "platform/process/ProcessTable.hpp"
#include "platform/process/StreamingChild.hpp"

#include <boost/asio/cancellation_state.hpp>
#include <boost/asio/this_coro.hpp>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <mutex>

// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace zentrova::app {

namespace asio = boost::asio;
using platform::Async;

/// One run's stop: the flag a cancel sets and the child it stops, which is there while the run is.
struct ManagedInstallRunner::RunState {
    std::mutex mutex;
    bool cancelled = false;
    std::shared_ptr<platform::StreamingChild> child;

    void cancel() {
        std::shared_ptr<platform::StreamingChild> running;
        {
            std::lock_guard lock(mutex);
            cancelled = true;
            running = child;
        }
        if (running)
            running->requestStop();
    }
    void attach(std::shared_ptr<platform::StreamingChild> started) {
        bool stop = false;
        {
            std::lock_guard lock(mutex);
            child = started;
            stop = cancelled;
        }
        if (stop)
            started->requestStop();
    }
    void detach() {
        std::lock_guard lock(mutex);
        child.reset();
    }
    bool wasCancelled() {
        std::lock_guard lock(mutex);
        return cancelled;
    }
};

struct ManagedInstallRunner::Active {
    std::mutex mutex;
    std::vector<std::weak_ptr<RunState>> runs;
};

namespace {

/// The shell's command: Debian's /etc/profile sets PATH outright for login shells, which would drop the
/// folders the installer puts first (npm's prefix, the installed tool's folder). The given PATH is
/// passed in a variable of its own and put back in front after the login files; the command line
/// itself is unchanged.
platform::ChildCommand shellCommand(const std::string& shell, const std::string& command,
                                    const std::map<std::string, std::string>& environment,
                                    std::chrono::milliseconds killGrace) {
    auto childEnvironment = environment;
    std::string line = command;
    if (auto path = environment.find("PATH"); path != environment.end() && !path->second.empty()) {
        childEnvironment["ZENTROVA_INHERITED_PATH"] = path->second;
        line =
            "PATH=\"$ZENTROVA_INHERITED_PATH:$PATH\"; export PATH; unset ZENTROVA_INHERITED_PATH; " + command;
    }
    platform::ChildCommand child;
    child.executablePath = shell;
    child.arguments = {"-lc", line};
    child.environment = std::move(childEnvironment);
    child.standardOutput = platform::ChildOutput::pipe();
    child.standardError = platform::ChildOutput::sameAsOutput();
    child.newProcessGroup = true;
    child.stopGrace = killGrace;
    // A descendant that holds the pipe after the shell and its group have gone cannot keep the run.
    child.streamsEndWithGroup = true;
    child.alsoStop = ManagedInstallRunner::terminationOrder;
    return child;
}

} // namespace

ManagedInstallRunner::ManagedInstallRunner(std::optional<std::string> shell,
                                           std::chrono::milliseconds killGrace)
    : active_(std::make_shared<Active>())
    , shell_(std::move(shell))
    , killGrace_(killGrace) {}

void ManagedInstallRunner::cancelAll() {
    std::lock_guard lock(active_->mutex);
    for (auto& weak : active_->runs)
        if (auto run = weak.lock())
            run->cancel();
}

Async<InstallProcessResult> ManagedInstallRunner::run(std::string command,
                                                      std::map<std::string, std::string> environment,
                                                      LineHandler onLine) {
    auto state = std::make_shared<RunState>();
    {
        std::lock_guard lock(active_->mutex);
        std::erase_if(active_->runs, [](const auto& weak) { return weak.expired(); });
        active_->runs.push_back(state);
    }
    auto cancellation = co_await asio::this_coro::cancellation_state;
    if (cancellation.cancelled() != asio::cancellation_type::none)
        state->cancel();
    const std::string shell = shell_ ? *shell_ : UserShell::path();
    std::shared_ptr<platform::StreamingChild> child;
    std::optional<int> launchError;
    try {
        child = platform::StreamingChild::start(shellCommand(shell, command, environment, killGrace_));
    } catch (const platform::ProcessError& error) {
        launchError = error.errnoValue;
    }
    if (launchError)
        co_return InstallProcessResult{-1, false, shell + ": " + std::strerror(*launchError)};
    state->attach(child);

    // A cancel of the awaiting task stops the tree; the run goes on reading until the command has ended.
    InstallLineBuffer buffer(onLine);
    for (;;) {
        std::string chunk;
        bool interrupted = false;
        try {
            chunk = co_await child->readOutput();
        } catch (const platform::CancellationError&) {
            interrupted = true;
        }
        if (interrupted) {
            co_await asio::this_coro::reset_cancellation_state(asio::disable_cancellation());
            state->cancel();
            continue;
        }
        if (chunk.empty())
            break;
        buffer.append(chunk);
    }
    buffer.flush();
    std::int32_t code = -1;
    bool interrupted = false;
    try {
        code = co_await child->exitCode();
    } catch (const platform::CancellationError&) {
        interrupted = true;
    }
    if (interrupted) {
        // The wait stopped the tree already; its code is known now.
        state->cancel();
        code = co_await child->stop();
    }
    state->detach();
    co_return InstallProcessResult{code, state->wasCancelled(), std::nullopt};
}

std::vector<std::int32_t> ManagedInstallRunner::terminationOrder(std::int32_t root) {
    auto tree = platform::ProcessTable::tree(root);
    return {tree.rbegin(), tree.rend()};
}

void ManagedInstallRunner::terminateTree(std::int32_t root) {
    for (auto pid : terminationOrder(root))
        ::kill(pid, SIGTERM);
}

std::vector<std::int32_t> ManagedInstallRunner::children(std::int32_t pid) {
    return platform::ProcessTable::children(pid);
}

} // namespace zentrova::app
