#include "testing/ChildTestRun.hpp"

#include "platform/process/Spawn.hpp"
#include "testing/TestEnvironment.hpp"

#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zentrova::testing {

ChildTestRun::ChildTestRun(const std::string& test, const std::map<std::string, std::string>& environment,
                           std::filesystem::path log)
    : log_(std::move(log)) {
    const int output = ::open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (output < 0)
        return;
    platform::SpawnRequest request;
    request.executablePath = std::filesystem::read_symlink("/proc/self/exe").string();
    request.arguments = {"--gtest_filter=" + test};
    request.environment = environment;
    request.standardOutput = output;
    request.standardError = output;
    if (platform::spawnChild(request, pid_) != 0)
        pid_ = -1;
    ::close(output);
}

ChildTestRun::~ChildTestRun() {
    if (pid_ > 0 && !ended()) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
}

bool ChildTestRun::ended() {
    int raw = 0;
    if (pid_ > 0 && !status_ && ::waitpid(pid_, &raw, WNOHANG) == pid_)
        status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    return status_.has_value();
}

std::string ChildTestRun::output() const {
    return fileText(log_);
}

} // namespace zentrova::testing
