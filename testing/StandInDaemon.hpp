#pragma once
// The stand-in daemon (daemon/zentrova-daemon.mjs under node) run for one test: in the home data
// directory the test gives it, with the test's environment plus the variables that choose its
// behaviour, in a process group of its own, and killed with that group when the object goes, so no
// daemon of one test outlives it into the next test of the same process.

#include "platform/JsonFwd.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zentrova::platform {
class SystemChildProcess;
}

namespace zentrova::testing {

/// Whether `pid` still names a process (a daemon, or a child one started).
bool processAlive(std::int32_t pid);

class StandInDaemon {
public:
    struct Options {
        /// ZENTROVA_HOME_DIR and HOME: its daemon.state.json, lock, control token and journal live here.
        std::filesystem::path home;
        /// XDG_DATA_HOME (where its mirror owner claim goes); `home`/.local/share when not given, so
        /// nothing of it lands in the test process's own folders.
        std::optional<std::filesystem::path> dataHome;
        /// More variables (ZENTROVA_DAEMON_SCENARIO, …), over the inherited ones.
        std::map<std::string, std::string> environment;
        /// Arguments after "daemon start-sync".
        std::vector<std::string> arguments;
        /// Its output is appended here; none: the home's daemon-output.log.
        std::optional<std::filesystem::path> outputLog;
        /// How long the constructor waits for the state file to name the daemon; zero: no wait.
        std::chrono::milliseconds readyWithin{15'000};
    };

    /// node on PATH, or the empty text when there is none.
    static std::string node();
    /// The stand-in's script in the source tree.
    static std::filesystem::path script();
    /// What `StandInDaemon` runs: node, "--no-warnings", the script, "daemon", "start-sync" and
    /// `arguments` (for a supervisor's launch specification).
    static std::vector<std::string> commandLine(const std::vector<std::string>& arguments = {});

    /// Starts the daemon. Fails the test (and runs nothing) without node; fails it when the daemon
    /// does not name itself in its state file within `readyWithin`.
    explicit StandInDaemon(Options options);
    StandInDaemon(const StandInDaemon&) = delete;
    StandInDaemon& operator=(const StandInDaemon&) = delete;
    ~StandInDaemon();

    std::int32_t pid() const;
    bool isRunning() const;
    std::optional<std::int32_t> exitCode() const;
    /// SIGTERM, SIGKILL to the daemon's group.
    void terminate();
    void kill();
    /// SIGKILL to the group, then waits (at most 5 s) until the daemon's exit was noticed.
    void stop();

    std::filesystem::path stateFile() const { return options_.home / "daemon.state.json"; }
    /// The state file names this daemon's pid.
    bool stateNamesDaemon() const;
    /// The control requests the daemon journalled, oldest first.
    std::vector<platform::Json> journal() const;

private:
    Options options_;
    std::unique_ptr<platform::SystemChildProcess> child_;
};

} // namespace zentrova::testing
