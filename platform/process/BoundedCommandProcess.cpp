#include "platform/process/BoundedCommandProcess.hpp"

#include "platform/process/Spawn.hpp"
#include "platform/text/Text.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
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
    for (int i = 0; i < 16; ++i) {
        ssize_t n = ::read(stream.fd, buffer, sizeof buffer);
        if (n > 0) {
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

} // namespace

std::string BoundedCommandProcess::decodeUTF8Lossy(const std::string& in) {
    return text::lossyUTF8(in);
}

CommandOutcome
BoundedCommandProcess::run(const std::string& executablePath, const std::vector<std::string>& arguments,
                           const std::optional<std::map<std::string, std::string>>& environment,
                           double timeoutSeconds) {
    CommandOutcome outcome;
    int out[2], err[2];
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

    pid_t pid = -1;
    int spawnError =
        spawnChild(SpawnRequest{executablePath, arguments, environment, out[1], err[1], true}, pid);
    ::close(out[1]);
    ::close(err[1]);
    if (spawnError != 0) {
        ::close(out[0]);
        ::close(err[0]);
        outcome.standardError = std::strerror(spawnError);
        return outcome;
    }
    ::fcntl(out[0], F_SETFL, ::fcntl(out[0], F_GETFL) | O_NONBLOCK);
    ::fcntl(err[0], F_SETFL, ::fcntl(err[0], F_GETFL) | O_NONBLOCK);

    Stream output, error;
    output.fd = out[0];
    error.fd = err[0];
    // A limit that is not a number counts as 0; one beyond a year as a year, so the deadline cannot overflow.
    double seconds = std::isnan(timeoutSeconds) ? 0.0 : std::clamp(timeoutSeconds, 0.0, 365.0 * 24 * 3600);
    auto limit = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    auto deadline = Clock::now() + limit;
    bool exited = false, terminated = false, killSent = false;
    Clock::time_point killTime{}, graceEnd{};
    const auto grace = std::chrono::milliseconds(200);

    for (;;) {
        drain(output);
        drain(error);
        if (!exited) {
            siginfo_t info{};
            if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                info.si_pid == pid)
                exited = true;
        }
        if (exited && output.ended && error.ended) {
            if (!terminated || killSent)
                break;
        }
        auto now = Clock::now();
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
        for (Stream* s : {&output, &error})
            if (!s->ended)
                fds[count++] = pollfd{s->fd, POLLIN, 0};
        if (count > 0)
            ::poll(fds, count, 10);
        else
            ::usleep(10'000);
    }

    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    outcome.exitCode = (status & 0x7f) != 0 ? (status & 0x7f) : ((status >> 8) & 0xff);
    outcome.standardOutput = decodeUTF8Lossy(output.bytes);
    outcome.standardError = decodeUTF8Lossy(error.bytes);
    outcome.timedOut = terminated;
    ::close(out[0]);
    ::close(err[0]);
    return outcome;
}

} // namespace zentrova::platform
