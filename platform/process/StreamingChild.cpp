// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include "platform/process/StreamingChild.hpp"

#include "platform/process/ChildProcess.hpp"
#include "platform/process/ProcessHandle.hpp"
#include "platform/process/ProcessTable.hpp"
#include "platform/process/Spawn.hpp"
#include "platform/runtime/Runtime.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/multiple_exceptions.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zentrova::platform {

namespace asio = boost::asio;
using Descriptor = asio::posix::stream_descriptor;

namespace {

constexpr std::size_t chunkSize = 65536;
constexpr std::chrono::milliseconds exitPollInterval{20};
constexpr std::chrono::milliseconds groupPollInterval{50};

bool alive(std::int32_t pid) {
    return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM);
}

/// The exit code of a reaped child: its status, or the number of the signal that ended it.
std::int32_t codeOf(const siginfo_t& info) {
    return info.si_status;
}

} // namespace

// The descriptors are bound to the reactor, which waits on them; each is used by one task at a time
// (the caller of the one read or wait the contract allows), so only the reap and the stop, which any
// thread may reach, share state under the mutex.
struct StreamingChild::State {
    explicit State(const Executor& reactor)
        : killTimer(reactor) {}

    pid_t pid = 0;
    bool ownGroup = true;
    bool endsWithGroup = false;
    std::chrono::milliseconds grace{};
    std::optional<Descriptor> pidfd;
    std::optional<Descriptor> output;
    std::optional<Descriptor> error;

    std::mutex mutex;
    bool reaped = false;
    std::int32_t code = 0;
    bool stopping = false;
    std::vector<std::int32_t> extra;
    std::function<std::vector<std::int32_t>(std::int32_t)> alsoStop;
    asio::steady_timer killTimer;

    /// Reaps the child when it has exited; true once reaped. Never blocks.
    bool tryReap() {
        std::lock_guard lock(mutex);
        if (reaped)
            return true;
        siginfo_t info{};
        int rc;
        if (pidfd && pidfd->is_open())
            rc = ::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(pidfd->native_handle()), &info,
                          WEXITED | WNOHANG);
        else
            rc = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG);
        if (rc != 0 && errno == EINTR)
            return false;
        if (rc == 0 && info.si_pid == 0)
            return false; // still running
        // An error (the child reaped elsewhere) counts as an exit with what we know.
        reaped = true;
        code = rc == 0 ? codeOf(info) : -1;
        killTimer.cancel();
        return true;
    }

    std::int32_t exitCode() {
        std::lock_guard lock(mutex);
        return code;
    }

    /// Nothing once the child was reaped: its pid and group id may belong to another process then.
    void signal(int number) {
        if (reaped || pid <= 0)
            return;
        if (ownGroup)
            ::kill(-pid, number);
        else if (pidfd && pidfd->is_open())
            ::syscall(SYS_pidfd_send_signal, pidfd->native_handle(), number, nullptr, 0);
        else
            ::kill(pid, number);
    }
};

namespace {

using State = StreamingChild::State;

/// Waits until the child can be reaped, and reaps it.
Async<void> awaitReaped(State& state) {
    while (!state.tryReap()) {
        if (state.pidfd && state.pidfd->is_open()) {
            co_await state.pidfd->async_wait(Descriptor::wait_read, asio::use_awaitable);
        } else {
            asio::steady_timer poll(co_await asio::this_coro::executor, exitPollInterval);
            co_await poll.async_wait(asio::use_awaitable);
        }
    }
}

void beginStop(const std::shared_ptr<State>& state) {
    {
        std::lock_guard lock(state->mutex);
        if (state->reaped || state->stopping)
            return;
        state->stopping = true;
    }
    // Walked outside the lock: it may read the process table.
    std::vector<std::int32_t> extra =
        state->alsoStop ? state->alsoStop(state->pid) : std::vector<std::int32_t>{};
    std::lock_guard lock(state->mutex);
    if (state->reaped)
        return;
    state->extra = std::move(extra);
    for (auto pid : state->extra)
        if (pid > 0)
            ::kill(pid, SIGTERM);
    state->signal(SIGTERM);
    state->killTimer.expires_after(state->grace);
    state->killTimer.async_wait([state](boost::system::error_code error) {
        if (error)
            return;
        std::lock_guard held(state->mutex);
        if (state->reaped)
            return;
        state->signal(SIGKILL);
        for (auto pid : state->extra)
            if (pid != state->pid && alive(pid))
                ::kill(pid, SIGKILL);
    });
}

/// Reaps on the reactor a child that nobody waits for any more.
void reapInBackground(std::shared_ptr<State> state) {
    if (state->tryReap())
        return;
    if (!state->pidfd || !state->pidfd->is_open()) {
        auto poll = std::make_shared<asio::steady_timer>(Runtime::reactor());
        struct Again {
            std::shared_ptr<State> state;
            std::shared_ptr<asio::steady_timer> poll;
            void operator()(boost::system::error_code) {
                if (state->tryReap())
                    return;
                poll->expires_after(exitPollInterval);
                poll->async_wait(Again{state, poll});
            }
        };
        poll->expires_after(exitPollInterval);
        poll->async_wait(Again{state, poll});
        return;
    }
    struct Reap {
        std::shared_ptr<State> state;
        void operator()(boost::system::error_code error) {
            if (state->tryReap() || error == asio::error::operation_aborted)
                return;
            state->pidfd->async_wait(Descriptor::wait_read, Reap{state});
        }
    };
    state->pidfd->async_wait(Descriptor::wait_read, Reap{state});
}

/// What can be read at once without waiting.
std::string readReady(Descriptor& stream) {
    std::string out;
    char buffer[16384];
    for (;;) {
        ssize_t n = ::read(stream.native_handle(), buffer, sizeof buffer);
        if (n > 0) {
            out.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        return out;
    }
}

Async<void> waitReadable(Descriptor& descriptor) {
    co_await descriptor.async_wait(Descriptor::wait_read, asio::use_awaitable);
}

Async<void> pause(std::chrono::milliseconds interval) {
    asio::steady_timer timer(co_await asio::this_coro::executor, interval);
    co_await timer.async_wait(asio::use_awaitable);
}

bool isAborted(const boost::system::system_error& error) {
    return error.code() == asio::error::operation_aborted;
}

/// Waits until `stream` is readable or, for a child whose streams end with its group, until the child
/// has exited and its group is gone (false then).
Async<bool> awaitData(State& state, Descriptor& stream) {
    using namespace asio::experimental::awaitable_operators;
    if (!state.endsWithGroup || !state.ownGroup) {
        co_await waitReadable(stream);
        co_return true;
    }
    // A second handle on the pidfd: the task that waits for the exit may wait on the first one.
    std::optional<Descriptor> exit;
    {
        std::lock_guard lock(state.mutex);
        if (!state.reaped && state.pidfd && state.pidfd->is_open()) {
            int copy = ::fcntl(state.pidfd->native_handle(), F_DUPFD_CLOEXEC, 0);
            if (copy >= 0)
                exit.emplace(stream.get_executor(), copy);
        }
    }
    if (exit) {
        auto first = co_await (waitReadable(stream) || waitReadable(*exit));
        if (first.index() == 0)
            co_return true;
    }
    // The child has ended (or cannot be waited on): poll its group, which cannot outlive the wait long.
    for (;;) {
        // Reaped first: a group whose leader is a zombie still exists.
        if (state.tryReap() && !ProcessTable::groupExists(state.pid))
            co_return false;
        auto first = co_await (waitReadable(stream) || pause(groupPollInterval));
        if (first.index() == 0)
            co_return true;
    }
}

Async<std::string> readFrom(std::shared_ptr<State> state, std::optional<Descriptor>& slot) {
    if (!slot || !slot->is_open())
        co_return std::string();
    std::string chunk(chunkSize, '\0');
    std::size_t n = 0;
    try {
        if (!co_await awaitData(*state, *slot)) {
            std::string rest = readReady(*slot);
            slot->close();
            co_return rest;
        }
        n = co_await slot->async_read_some(asio::buffer(chunk), asio::use_awaitable);
    } catch (const boost::system::system_error& error) {
        // A cancellation may end the wait, or refuse the next one once the task is cancelled.
        if (isAborted(error))
            throw CancellationError();
        n = 0;
    } catch (const asio::multiple_exceptions&) {
        // Both waits of a race ended with an error: the cancellation reached them both.
        throw CancellationError();
    }
    if (n == 0) {
        slot->close();
        co_return std::string();
    }
    chunk.resize(n);
    co_return chunk;
}

} // namespace

std::unique_ptr<StreamingChild> StreamingChild::start(ChildCommand command) {
    SpawnRequest request;
    request.executablePath = std::move(command.executablePath);
    request.arguments = std::move(command.arguments);
    request.environment = std::move(command.environment);
    request.newProcessGroup = command.newProcessGroup;
    request.newSession = command.newSession;
    request.niceness = command.niceness;

    int outPipe[2] = {-1, -1};
    int errPipe[2] = {-1, -1};
    int devnull = -1;
    auto closeAll = [&] {
        for (int fd : {outPipe[0], outPipe[1], errPipe[0], errPipe[1], devnull})
            if (fd >= 0)
                ::close(fd);
    };
    auto fail = [&](int number) {
        closeAll();
        throw ProcessError(ProcessError::Code::spawnFailed, number, std::strerror(number));
    };
    auto target = [&](const ChildOutput& output, int pipeEnds[2]) -> int {
        switch (output.kind) {
        case ChildOutput::Kind::pipe:
            if (::pipe2(pipeEnds, O_CLOEXEC) != 0)
                fail(errno);
            return pipeEnds[1];
        case ChildOutput::Kind::discard:
            if (devnull < 0 && (devnull = ::open("/dev/null", O_WRONLY | O_CLOEXEC)) < 0)
                fail(errno);
            return devnull;
        case ChildOutput::Kind::descriptor:
            return output.descriptor;
        case ChildOutput::Kind::sameAsOutput:
            return -1;
        }
        return -1;
    };
    request.standardOutput = command.standardOutput.kind == ChildOutput::Kind::sameAsOutput
                                 ? -1
                                 : target(command.standardOutput, outPipe);
    request.standardError = command.standardError.kind == ChildOutput::Kind::sameAsOutput
                                ? request.standardOutput
                                : target(command.standardError, errPipe);

    pid_t pid = 0;
    if (int rc = spawnChild(request, pid); rc != 0)
        fail(rc);
    for (int* fd : {&outPipe[1], &errPipe[1], &devnull})
        if (*fd >= 0) {
            ::close(*fd);
            *fd = -1;
        }

    auto reactor = Runtime::reactor();
    auto state = std::make_shared<State>(reactor);
    state->pid = pid;
    state->ownGroup = command.newProcessGroup || command.newSession;
    state->endsWithGroup = command.streamsEndWithGroup;
    state->grace = command.stopGrace;
    state->alsoStop = std::move(command.alsoStop);
    if (int fd = ProcessHandle::descriptorOf(pid); fd >= 0)
        state->pidfd.emplace(reactor, fd);
    if (outPipe[0] >= 0)
        state->output.emplace(reactor, outPipe[0]);
    if (errPipe[0] >= 0)
        state->error.emplace(reactor, errPipe[0]);
    return std::unique_ptr<StreamingChild>(new StreamingChild(std::move(state), pid));
}

std::int32_t StreamingChild::startDetached(ChildCommand command) {
    auto child = start(std::move(command));
    return child->pid();
}

StreamingChild::StreamingChild(std::shared_ptr<State> state, std::int32_t pid)
    : state_(std::move(state))
    , pid_(pid) {}

StreamingChild::~StreamingChild() {
    state_->output.reset();
    state_->error.reset();
    reapInBackground(std::move(state_));
}

Async<std::string> StreamingChild::readOutput() {
    return readFrom(state_, state_->output);
}

Async<std::string> StreamingChild::readError() {
    return readFrom(state_, state_->error);
}

Async<std::int32_t> StreamingChild::exitCode() {
    auto state = state_;
    bool cancelled = false;
    try {
        co_await awaitReaped(*state);
    } catch (const boost::system::system_error& error) {
        if (!isAborted(error))
            throw;
        cancelled = true;
    }
    if (!cancelled)
        co_return state->exitCode();
    // The caller stops waiting only once the child it started is gone.
    co_await asio::this_coro::reset_cancellation_state(asio::disable_cancellation());
    beginStop(state);
    co_await awaitReaped(*state);
    throw CancellationError();
}

Async<std::int32_t> StreamingChild::stop() {
    auto state = state_;
    co_await asio::this_coro::reset_cancellation_state(asio::disable_cancellation());
    beginStop(state);
    co_await awaitReaped(*state);
    co_return state->exitCode();
}

void StreamingChild::requestStop() {
    beginStop(state_);
}

} // namespace zentrova::platform
