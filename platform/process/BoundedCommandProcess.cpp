/*
 * Runs a command to its end or its time limit and gathers what it wrote. Both `run` overloads go
 * to `runBounded`, which makes the pipes, spawns the child and then loops on one thread: feed
 * input, drain both streams, look for the exit, check the clock, sleep briefly. Our pipe ends are
 * non-blocking, so no stream can hold up the others or the deadline. The child is reaped only
 * after the loop, which keeps its pid, and so its group's number, from being reused while signals
 * may still be sent.
 */
#include "platform/process/BoundedCommandProcess.hpp"

#include "platform/process/Spawn.hpp"
#include "platform/runtime/Runtime.hpp"
#include "platform/text/Text.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zentrova::platform {

namespace {

using Clock = std::chrono::steady_clock;

struct Stream {
    int fd = -1;
    bool ended = false;
    std::string bytes;
};

/// Reads what is there, at most 16 reads of 16 KiB; bytes past the cap are read and dropped.
void drain(Stream& stream) {
    if (stream.ended)
        return;
    char buffer[16384];
    // The bound of 256 KiB a pass keeps a child that writes without pause from holding the loop
    // off the other stream and the deadline.
    for (int i = 0; i < 16; ++i) {
        ssize_t n = ::read(stream.fd, buffer, sizeof buffer);
        if (n > 0) {
            // With 4194000 bytes held, 304 still fit, so a full read of 16384 adds 304. Reading
            // goes on past the cap because a full pipe would block the child.
            std::size_t room = BoundedCommandProcess::outputCap -
                               std::min(stream.bytes.size(), BoundedCommandProcess::outputCap);
            stream.bytes.append(buffer, std::min(room, static_cast<std::size_t>(n)));
            continue;
        }
        if (n == 0) {
            stream.ended = true;
            return;
        }
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return;
        stream.ended = true;
        return;
    }
}

/// Writes what the pipe takes of the rest of `input`; closes the pipe once all is written or the reader
/// has gone.
void feed(int& fd, const std::string& input, std::size_t& written) {
    // Empty input skips the loop and closes the pipe at once, so the child reads end of file.
    while (fd >= 0 && written < input.size()) {
        ssize_t n = ::write(fd, input.data() + written, input.size() - written);
        if (n > 0) {
            written += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        break;
    }
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

/// `feed` with SIGPIPE held back on this thread: a child that ends without reading makes the write fail
/// with EPIPE instead of stopping us; the signal it raised is taken before the mask is restored.
void feedQuietly(int& fd, const std::string& input, std::size_t& written) {
    sigset_t pipeSignal, previous;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    feed(fd, input, written);
    timespec zero{0, 0};
    // Each round takes one pending SIGPIPE; the zero time-out ends the loop as soon as none is
    // left.
    while (::sigtimedwait(&pipeSignal, nullptr, &zero) > 0) {
    }
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

CommandOutcome runBounded(const std::string& executablePath, const std::vector<std::string>& arguments,
                          const std::optional<std::map<std::string, std::string>>& environment,
                          std::chrono::milliseconds timeout, const std::string* input);

} // namespace

std::string BoundedCommandProcess::decodeUTF8Lossy(const std::string& in) {
    return text::lossyUTF8(in);
}

CommandOutcome
BoundedCommandProcess::run(const std::string& executablePath, const std::vector<std::string>& arguments,
                           const std::optional<std::map<std::string, std::string>>& environment,
                           std::chrono::milliseconds timeout) {
    return runBounded(executablePath, arguments, environment, timeout, nullptr);
}

CommandOutcome
BoundedCommandProcess::run(const std::string& executablePath, const std::vector<std::string>& arguments,
                           const std::optional<std::map<std::string, std::string>>& environment,
                           std::chrono::milliseconds timeout, const std::string& standardInput) {
    return runBounded(executablePath, arguments, environment, timeout, &standardInput);
}

namespace {

CommandOutcome runBounded(const std::string& executablePath, const std::vector<std::string>& arguments,
                          const std::optional<std::map<std::string, std::string>>& environment,
                          std::chrono::milliseconds timeout, const std::string* input) {
    Runtime::assertMayBlock("the command " + executablePath);
    CommandOutcome outcome;
    int out[2], err[2];
    // Close-on-exec keeps these descriptors out of programs that other threads start meanwhile; an
    // inherited write end would hold back end of file here.
    if (::pipe2(out, O_CLOEXEC) != 0) {
        outcome.standardError = std::strerror(errno);
        return outcome;
    }
    if (::pipe2(err, O_CLOEXEC) != 0) {
        outcome.standardError = std::strerror(errno);
        ::close(out[0]);
        ::close(out[1]);
        return outcome;
    }

    int in[2] = {-1, -1};
    if (input != nullptr && ::pipe2(in, O_CLOEXEC) != 0) {
        outcome.standardError = std::strerror(errno);
        for (int fd : {out[0], out[1], err[0], err[1]})
            ::close(fd);
        return outcome;
    }

    pid_t pid = -1;
    // Our copies of the child's ends are closed right after the spawn, whether or not it worked:
    // while we held a write end, the streams would never reach end of file.
    int spawnError =
        spawnChild(SpawnRequest{executablePath, arguments, environment, out[1], err[1], true, in[0]}, pid);
    ::close(out[1]);
    ::close(err[1]);
    if (in[0] >= 0)
        ::close(in[0]);
    if (spawnError != 0) {
        ::close(out[0]);
        ::close(err[0]);
        if (in[1] >= 0)
            ::close(in[1]);
        outcome.standardError = std::strerror(spawnError);
        return outcome;
    }
    std::size_t written = 0;
    // Non-blocking comes first: input larger than the pipe could otherwise block us here while the
    // child blocks on its own output.
    if (in[1] >= 0) {
        ::fcntl(in[1], F_SETFL, ::fcntl(in[1], F_GETFL) | O_NONBLOCK);
        feedQuietly(in[1], *input, written);
    }
    ::fcntl(out[0], F_SETFL, ::fcntl(out[0], F_GETFL) | O_NONBLOCK);
    ::fcntl(err[0], F_SETFL, ::fcntl(err[0], F_GETFL) | O_NONBLOCK);

    Stream output, error;
    output.fd = out[0];
    error.fd = err[0];
    // A limit beyond a year counts as a year, so the deadline cannot overflow.
    auto limit = std::clamp<std::chrono::milliseconds>(timeout, std::chrono::milliseconds(0),
                                                       std::chrono::hours(24 * 365));
    auto deadline = Clock::now() + limit;
    bool exited = false, terminated = false, killSent = false;
    Clock::time_point killTime{}, graceEnd{};
    const auto grace = std::chrono::milliseconds(200);

    for (;;) {
        if (in[1] >= 0)
            feedQuietly(in[1], *input, written);
        drain(output);
        drain(error);
        if (!exited) {
            // WNOWAIT sees the exit but leaves the child a zombie, so its pid stays taken. With
            // WNOHANG the call also returns 0 while the child runs, leaving `si_pid` 0, hence the
            // comparison.
            siginfo_t info{};
            if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                info.si_pid == pid)
                exited = true;
        }
        // Exit alone is not enough: something the child started may still hold a pipe open, and
        // then the loop runs on to the deadline.
        if (exited && output.ended && error.ended) {
            // After SIGTERM the loop stays until SIGKILL went out, for group members that outlive
            // the child.
            if (!terminated || killSent)
                break;
        }
        auto now = Clock::now();
        // With a limit of 1000 ms, SIGTERM goes out at about 1000 ms, SIGKILL at 1200 ms, and the
        // loop gives up on open streams at 1400 ms.
        if (!terminated && now >= deadline) {
            ::kill(-pid, SIGTERM);
            terminated = true;
            killTime = now + grace;
        } else if (terminated && !killSent && now >= killTime) {
            ::kill(-pid, SIGKILL);
            killSent = true;
            graceEnd = now + grace;
        } else if (killSent && now >= graceEnd) {
            if (!exited)
                ::kill(-pid, SIGKILL);
            break;
        }
        pollfd fds[2];
        nfds_t count = 0;
        // An ended stream is left out: a hung-up pipe makes poll return at once, and the loop
        // would spin.
        for (Stream* s : {&output, &error})
            if (!s->ended)
                fds[count++] = pollfd{s->fd, POLLIN, 0};
        if (count > 0)
            ::poll(fds, count, 10);
        else
            // Both streams ended: the exit is a moment away, so look again soon (a short command's
            // run would otherwise take 10 ms more).
            ::usleep(1'000);
    }

    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A status of 0x0300 has no signal bits and gives 3; 0x8b, signal 11 with the core-dump bit,
    // gives 11.
    outcome.exitCode = (status & 0x7f) != 0 ? (status & 0x7f) : ((status >> 8) & 0xff);
    outcome.standardOutput = BoundedCommandProcess::decodeUTF8Lossy(output.bytes);
    outcome.standardError = BoundedCommandProcess::decodeUTF8Lossy(error.bytes);
    outcome.timedOut = terminated;
    ::close(out[0]);
    ::close(err[0]);
    if (in[1] >= 0)
        ::close(in[1]);
    return outcome;
}

} // namespace

} // namespace zentrova::platform
