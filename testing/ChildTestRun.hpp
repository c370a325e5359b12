#pragma once
// This test binary started again as a child that runs one of its tests, for a test that ends that
// child as a test binary ends (passes, fails, is killed) and looks at what it leaves, or that runs
// several of them at once on something they share.

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <sys/types.h>

namespace zentrova::testing {

class ChildTestRun {
public:
    /// Runs `test` ("Suite.Name") of this binary with exactly `environment`, its output appended to
    /// `log`, or where this process's goes when none is given.
    ChildTestRun(const std::string& test, const std::map<std::string, std::string>& environment,
                 std::optional<std::filesystem::path> log = std::nullopt);
    ChildTestRun(const ChildTestRun&) = delete;
    ChildTestRun& operator=(const ChildTestRun&) = delete;
    /// Kills the child unless it has ended or was released.
    ~ChildTestRun();

    /// This process's environment with `changes` over it; a change without a value removes the variable.
    static std::map<std::string, std::string>
    environmentWith(const std::map<std::string, std::optional<std::string>>& changes);

    /// -1 when it could not be started.
    pid_t pid() const { return pid_; }
    /// Whether it has ended (it is reaped then).
    bool ended();
    /// Once ended: its exit status, or 128 and the signal that ended it.
    const std::optional<int>& status() const { return status_; }
    /// Waits up to `limit` for its end; its status once it ended, else none.
    std::optional<int> wait(std::chrono::milliseconds limit);
    /// Kills it and waits for its end.
    void kill();
    /// Leaves the child to the caller, who waits for it or kills it; its pid.
    pid_t release();
    /// What it wrote to its log so far.
    std::string output() const;

private:
    std::optional<std::filesystem::path> log_;
    pid_t pid_ = -1;
    std::optional<int> status_;
};

} // namespace zentrova::testing
