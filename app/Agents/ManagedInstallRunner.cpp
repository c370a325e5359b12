#include "app/Agents/ManagedInstallRunner.hpp"

#include "app/Agents/InstallLineBuffer.hpp"
#include "app/Agents/UserShell.hpp"
#include "platform/process/ProcessTable.hpp"
#include "platform/process/Spawn.hpp"
#include "platform/runtime/MoveOnlyFunction.hpp"

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace zentrova::app {

namespace asio = boost::asio;
using platform::Async;
using Clock = std::chrono::steady_clock;

struct ManagedInstallRunner::RunState {
    std::atomic<bool> cancelled{false};
    std::mutex mutex;
    platform::MoveOnlyFunction<void(InstallProcessResult)> complete;
};

struct ManagedInstallRunner::Active {
    std::mutex mutex;
    std::vector<std::weak_ptr<RunState>> runs;
};

namespace {

constexpr int pollMilliseconds = 50;

bool alive(std::int32_t pid) {
    return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM);
}

/// The shell's side of one run, on a thread of its own: start, stream, end, and the stop sequence.
InstallProcessResult runShell(ManagedInstallRunner::RunState& state, const std::string& shell,
                              const std::string& command,
                              const std::map<std::string, std::string>& environment,
                              const InstallProcessRunning::LineHandler& onLine,
                              std::chrono::milliseconds killGrace) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return {-1, false, std::string("pipe: ") + std::strerror(errno)};
    platform::SpawnRequest request;
    request.executablePath = shell;
    // Debian's /etc/profile sets PATH outright for login shells, which would drop the folders the
    // installer puts first (npm's prefix, the installed tool's folder). The given PATH is passed in a
    // variable of its own and put back in front after the login files; the command line itself is
    // unchanged.
    auto childEnvironment = environment;
    std::string line = command;
    if (auto path = environment.find("PATH"); path != environment.end() && !path->second.empty()) {
        childEnvironment["ZENTROVA_INHERITED_PATH"] = path->second;
        line =
            "PATH=\"$ZENTROVA_INHERITED_PATH:$PATH\"; export PATH; unset ZENTROVA_INHERITED_PATH; " + command;
    }
    request.arguments = {"-lc", line};
    request.environment = childEnvironment;
    request.standardOutput = fds[1];
    request.standardError = fds[1];
    request.newProcessGroup = true;
    pid_t pid = 0;
    int rc = platform::spawnChild(request, pid);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        return {-1, false, shell + ": " + std::strerror(rc)};
    }
    const int readEnd = fds[0];
    InstallLineBuffer buffer(onLine);

    bool pipeOpen = true;
    bool shellEnded = false;
    int status = 0;
    bool terminating = false;
    bool killed = false;
    Clock::time_point killAt{};
    std::vector<std::int32_t> walked;

    for (;;) {
        if (!terminating && state.cancelled.load()) {
            terminating = true;
            walked = ManagedInstallRunner::terminationOrder(pid);
            for (auto p : walked)
                ::kill(p, SIGTERM);
            ::kill(-pid, SIGTERM);
            killAt = Clock::now() + killGrace;
        }
        if (terminating && !killed && Clock::now() >= killAt) {
            killed = true;
            ::kill(-pid, SIGKILL);
            for (auto p : walked)
                if (p != pid || !shellEnded)
                    if (alive(p))
                        ::kill(p, SIGKILL);
        }
        if (!shellEnded) {
            pid_t r = ::waitpid(pid, &status, WNOHANG);
            if (r == pid)
                shellEnded = true;
        }
        if (shellEnded && (!pipeOpen || !platform::ProcessTable::groupExists(pid)))
            break;
        if (pipeOpen) {
            pollfd p{readEnd, POLLIN, 0};
            int n = ::poll(&p, 1, pollMilliseconds);
            if (n > 0) {
                char chunk[8192];
                ssize_t got = ::read(readEnd, chunk, sizeof chunk);
                if (got > 0)
                    buffer.append(std::string_view(chunk, static_cast<std::size_t>(got)));
                else if (got == 0 || (errno != EINTR && errno != EAGAIN))
                    pipeOpen = false;
            }
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(pollMilliseconds));
        }
    }
    // What the command wrote last is still in the pipe when only the group's end was waited for.
    if (pipeOpen) {
        ::fcntl(readEnd, F_SETFL, ::fcntl(readEnd, F_GETFL) | O_NONBLOCK);
        char chunk[8192];
        for (;;) {
            ssize_t got = ::read(readEnd, chunk, sizeof chunk);
            if (got <= 0)
                break;
            buffer.append(std::string_view(chunk, static_cast<std::size_t>(got)));
        }
    }
    ::close(readEnd);
    buffer.flush();
    std::int32_t code = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? WTERMSIG(status) : -1;
    return {code, state.cancelled.load(), std::nullopt};
}

struct RunInitiation {
    std::shared_ptr<ManagedInstallRunner::RunState> state;
    std::string shell;
    std::string command;
    std::map<std::string, std::string> environment;
    InstallProcessRunning::LineHandler onLine;
    std::chrono::milliseconds killGrace;
    platform::Executor fallback;

    template <typename Handler>
    void operator()(Handler handler) {
        auto slot = asio::get_associated_cancellation_slot(handler);
        if (slot.is_connected())
            slot.assign([s = state](asio::cancellation_type) { s->cancelled = true; });
        auto executor = asio::get_associated_executor(handler, fallback);
        state->complete = [h = std::move(handler), executor, slot](InstallProcessResult result) mutable {
            asio::post(executor, [h = std::move(h), slot, result = std::move(result)]() mutable {
                auto s = slot;
                if (s.is_connected())
                    s.clear();
                h(std::move(result));
            });
        };
        std::thread([state = state, shell = shell, command = command, environment = environment,
                     onLine = onLine, grace = killGrace]() {
            auto result = runShell(*state, shell, command, environment, onLine, grace);
            platform::MoveOnlyFunction<void(InstallProcessResult)> complete;
            {
                std::lock_guard lock(state->mutex);
                complete = std::move(state->complete);
            }
            if (complete)
                complete(std::move(result));
        }).detach();
    }
};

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
            run->cancelled = true;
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
        state->cancelled = true;
    auto executor = co_await asio::this_coro::executor;
    RunInitiation initiation{state,
                             shell_ ? *shell_ : UserShell::path(),
                             std::move(command),
                             std::move(environment),
                             std::move(onLine),
                             killGrace_,
                             executor};
    auto result = co_await asio::async_initiate<decltype(asio::use_awaitable), void(InstallProcessResult)>(
        std::move(initiation), asio::use_awaitable);
    co_return result;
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
