/*
 * Starts the running executable again with a test filter and follows that child by its pid.
 * ended() collects the child without blocking, and both wait() and kill() go through it first.
 * status_ is set once the child has been reaped, after which the pid is no longer used, since the
 * system may give it to another process.
 */
#include "testing/ChildTestRun.hpp"

#include "platform/process/ProcessHandle.hpp"
#include "platform/process/Spawn.hpp"
#include "testing/TestEnvironment.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

extern char** environ;

namespace zentrova::testing {

ChildTestRun::ChildTestRun(const std::string& test, const std::map<std::string, std::string>& environment,
                           std::optional<std::filesystem::path> log)
    : log_(std::move(log)) {
    // Appending lets standard output and standard error, or several runs, share one log without
    // overwriting each other.
    const int output = log_ ? ::open(log_->c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600) : -1;
    if (log_ && output < 0)
        return;
    platform::SpawnRequest request;
    request.executablePath = std::filesystem::read_symlink("/proc/self/exe").string();
    request.arguments = {"--gtest_filter=" + test};
    request.environment = environment;
    request.standardOutput = output;
    request.standardError = output;
    if (platform::spawnChild(request, pid_) != 0)
        pid_ = -1;
    if (output >= 0)
        ::close(output);
}

ChildTestRun::~ChildTestRun() {
    kill();
}

std::map<std::string, std::string>
ChildTestRun::environmentWith(const std::map<std::string, std::optional<std::string>>& changes) {
    std::map<std::string, std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text(*entry);
        // Split at the first equals sign: "A=b=c" gives the name A and the value "b=c". An entry
        // without one is left out.
        if (const auto equals = text.find('='); equals != std::string::npos)
            environment[text.substr(0, equals)] = text.substr(equals + 1);
    }
    for (const auto& [name, value] : changes) {
        if (value)
            environment[name] = *value;
        else
            environment.erase(name);
    }
    return environment;
}

namespace {

/// An exit status as `status` gives it: the process's own, or 128 and the signal that ended it.
int statusOf(int raw) {
    // A child ended by SIGKILL, signal 9, gives 137.
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
}

} // namespace

bool ChildTestRun::ended() {
    int raw = 0;
    // The check on pid_ matters because waitpid with -1 would collect any child of this process.
    if (pid_ > 0 && !status_ && ::waitpid(pid_, &raw, WNOHANG) == pid_)
        status_ = statusOf(raw);
    return status_.has_value();
}

std::optional<int> ChildTestRun::wait(std::chrono::milliseconds limit) {
    if (pid_ <= 0 || ended())
        return status_;
    // Its pidfd turns readable at its end; the pid stays its own until it is reaped here.
    const int pidfd = platform::ProcessHandle::descriptorOf(pid_);
    if (pidfd >= 0) {
        pollfd entry{pidfd, POLLIN, 0};
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (true) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            // The time left is worked out again after an interruption, and held at 0 or more
            // because poll waits without limit on a negative timeout.
            if (::poll(&entry, 1, static_cast<int>(std::max<long long>(0, left.count()))) >= 0 ||
                errno != EINTR)
                break;
        }
        ::close(pidfd);
    }
    ended();
    return status_;
}

void ChildTestRun::kill() {
    if (pid_ <= 0 || ended())
        return;
    ::kill(pid_, SIGKILL);
    int raw = 0;
    while (::waitpid(pid_, &raw, 0) < 0)
        if (errno != EINTR)
            return;
    status_ = statusOf(raw);
}

pid_t ChildTestRun::release() {
    // With pid_ at -1, the destructor, kill() and ended() all leave the child alone.
    return std::exchange(pid_, -1);
}

std::string ChildTestRun::output() const {
    return log_ ? fileText(*log_) : std::string();
}

} // namespace zentrova::testing
