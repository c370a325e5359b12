/*
 * Starts a child and records its exit. `start` spawns the process, publishes its pid and pidfd in
 * a shared `State` and hands that state to the one `Reaper` thread, which sleeps in epoll until a
 * pidfd turns readable, then collects the exit code and calls the handler. Where no pidfd can be
 * had, a detached thread per child does the same with waitpid. The state's mutex guards what the
 * object, the signal senders and the watcher share, and the watcher's own reference lets the
 * object be destroyed while the child runs.
 */
#include "platform/process/ChildProcess.hpp"

#include "platform/Files.hpp"
#include "platform/process/ProcessHandle.hpp"
#include "platform/process/Spawn.hpp"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>

namespace zentrova::platform {

struct SystemChildProcess::State {
    mutable std::mutex mutex;
    std::int32_t pid = 0;
    // Open from a successful start until the reaper closes it; -1 before, afterwards, or when no
    // pidfd could be had.
    int pidfd = -1;
    bool started = false;
    bool exited = false;
    std::int32_t exitCode = 0;
    std::function<void(std::int32_t)> handler;
};

namespace {

/// One thread for the whole process waits on the pidfds of every child and reaps them.
class Reaper {
public:
    static Reaper& shared() {
        static Reaper* reaper = new Reaper(); // never destroyed: children may outlive static teardown
        return *reaper;
    }

    void watch(std::shared_ptr<SystemChildProcess::State> state) {
        std::lock_guard lock(mutex_);
        int fd = state->pidfd;
        // The entry goes in before epoll knows the descriptor. A child that has already ended is
        // still reported, since its pidfd stays readable from then on.
        watched_[fd] = std::move(state);
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.fd = fd;
        ::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event);
    }

private:
    Reaper()
        : epoll_(::epoll_create1(EPOLL_CLOEXEC)) {
        // Started in the body, so that the thread finds all members built.
        std::thread([this] { loop(); }).detach();
    }

    void loop() {
        for (;;) {
            epoll_event events[16];
            int n = ::epoll_wait(epoll_, events, 16, -1);
            if (n < 0 && errno == EINTR)
                continue;
            for (int i = 0; i < n; ++i)
                reap(events[i].data.fd);
        }
    }

    void reap(int fd) {
        std::shared_ptr<SystemChildProcess::State> state;
        {
            // The watch ends before the descriptor is closed below: once closed, its number may go
            // to the next child, whose entry must not be taken for this one.
            std::lock_guard lock(mutex_);
            auto it = watched_.find(fd);
            if (it == watched_.end())
                return;
            state = it->second;
            watched_.erase(it);
            ::epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
        }
        siginfo_t info{};
        int rc;
        do {
            // A readable pidfd means the child has ended, so this returns without a wait and frees
            // the zombie.
            rc = ::waitid(P_PIDFD, static_cast<id_t>(fd), &info, WEXITED);
        } while (rc < 0 && errno == EINTR);
        // si_status is the exit status, or the signal number when a signal ended the child.
        std::int32_t code = info.si_status;
        std::function<void(std::int32_t)> handler;
        {
            // Closing under the lock keeps `signalChild` from using a descriptor number that has
            // been reassigned.
            std::lock_guard lock(state->mutex);
            state->exited = true;
            state->exitCode = code;
            ::close(state->pidfd);
            state->pidfd = -1;
            handler = state->handler;
        }
        // Called without the lock, so the handler may ask for `exitCode()` or `isRunning()`, which
        // take the same mutex.
        if (handler)
            handler(code);
    }

    int epoll_;
    std::mutex mutex_;
    std::unordered_map<int, std::shared_ptr<SystemChildProcess::State>> watched_;
};

void signalChild(const SystemChildProcess::State& state, int signal, bool group) {
    std::lock_guard lock(state.mutex);
    if (!state.started || state.exited || state.pid <= 0)
        return;
    // The pidfd names exactly our child, even if its pid were reused after an unnoticed exit.
    if (!group && state.pidfd >= 0 && ::syscall(SYS_pidfd_send_signal, state.pidfd, signal, nullptr, 0) == 0)
        return;
    ::kill(group ? -state.pid : state.pid, signal);
}

} // namespace

ProcessError::ProcessError(Code c, int e, const std::string& message)
    : Error(message)
    , code(c)
    , errnoValue(e) {}

SystemChildProcess::SystemChildProcess()
    : state_(std::make_shared<State>()) {}

// Neither signals the child nor waits for it.
SystemChildProcess::~SystemChildProcess() = default;

void SystemChildProcess::start(const ChildProcessConfiguration& configuration) {
    {
        // `started` is set only after a successful spawn, so a start that failed may be tried
        // again.
        std::lock_guard lock(state_->mutex);
        if (state_->started)
            throw ProcessError(ProcessError::Code::alreadyStarted, 0, "the process was already started");
    }
    int logFd = -1;
    if (configuration.outputLog) {
        // A folder that cannot be made shows as a log that cannot be opened: the child runs without.
        std::error_code ignored;
        Files::createDirectories(configuration.outputLog->parent_path(), ignored);
        // O_APPEND keeps earlier runs' output and lets both streams share the file without
        // overwriting each other.
        logFd = ::open(configuration.outputLog->c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    }
    pid_t pid = -1;
    int rc = spawnChild(SpawnRequest{configuration.executablePath, configuration.arguments,
                                     configuration.environment, logFd, logFd, configuration.newProcessGroup},
                        pid);
    if (logFd >= 0)
        ::close(logFd);
    if (rc != 0)
        throw ProcessError(ProcessError::Code::spawnFailed, rc, std::strerror(rc));

    int pidfd = ProcessHandle::descriptorOf(pid);
    {
        // Must precede `watch`, which takes the pidfd from the state.
        std::lock_guard lock(state_->mutex);
        state_->started = true;
        state_->pid = pid;
        state_->pidfd = pidfd;
    }
    if (pidfd < 0) {
        // Without pidfds (very old kernels) the child is reaped by a waiting thread instead.
        std::thread([state = state_, pid] {
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            // Exit status 3 gives 3; an end by SIGKILL gives 9.
            std::int32_t code = WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status);
            std::function<void(std::int32_t)> handler;
            {
                std::lock_guard lock(state->mutex);
                state->exited = true;
                state->exitCode = code;
                handler = state->handler;
            }
            if (handler)
                handler(code);
        }).detach();
        return;
    }
    Reaper::shared().watch(state_);
}

bool SystemChildProcess::isRunning() const {
    std::lock_guard lock(state_->mutex);
    return state_->started && !state_->exited;
}

std::int32_t SystemChildProcess::pid() const {
    std::lock_guard lock(state_->mutex);
    return state_->pid;
}

std::optional<std::int32_t> SystemChildProcess::exitCode() const {
    std::lock_guard lock(state_->mutex);
    if (!state_->exited)
        return std::nullopt;
    return state_->exitCode;
}

void SystemChildProcess::terminate(bool group) {
    signalChild(*state_, SIGTERM, group);
}

void SystemChildProcess::kill(bool group) {
    signalChild(*state_, SIGKILL, group);
}

void SystemChildProcess::setTerminationHandler(std::function<void(std::int32_t)> handler) {
    // The handler is read when the exit is recorded; one set later is kept but not called.
    std::lock_guard lock(state_->mutex);
    state_->handler = std::move(handler);
}

} // namespace zentrova::platform
