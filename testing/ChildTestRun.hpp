#pragma once
// This test binary started again as a child that runs one of its tests, for a test that ends that
// child as a test binary ends (passes, fails, is killed) and looks at what it leaves.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <sys/types.h>

namespace zentrova::testing {

class ChildTestRun {
public:
    /// Runs `test` ("Suite.Name") of this binary with exactly `environment`, its output in `log`.
    ChildTestRun(const std::string& test, const std::map<std::string, std::string>& environment,
                 std::filesystem::path log);
    ChildTestRun(const ChildTestRun&) = delete;
    ChildTestRun& operator=(const ChildTestRun&) = delete;
    /// Kills the child unless it has ended.
    ~ChildTestRun();

    /// -1 when it could not be started.
    pid_t pid() const { return pid_; }
    /// Whether it has ended (it is reaped then).
    bool ended();
    /// Once ended: its exit status, or 128 and the signal that ended it.
    const std::optional<int>& status() const { return status_; }
    /// What it wrote so far.
    std::string output() const;

private:
    std::filesystem::path log_;
    pid_t pid_ = -1;
    std::optional<int> status_;
};

} // namespace zentrova::testing
