#pragma once
// Runs the bundled usage report tool (or the script runtime) as a background child: a cleaned
// environment, its own process group, nice 15, output into a private temporary folder, a hard time
// limit (SIGTERM to the group, SIGKILL 5 s later while it still lives), and its output read back whole
// up to 64 MiB.

#include "app/Usage/CCUsageError.hpp"
#include "app/Usage/CCUsageReportRunning.hpp"
#include "app/Usage/CCUsageRunning.hpp"
#include "domain/Localization/AppCalendar.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zentrova::platform {
class Sleeper;
} // namespace zentrova::platform

namespace zentrova::app {

class CCUsageRunner final : public CCUsageRunning, public CCUsageReportRunning {
public:
    /// Output beyond this ends a run as unreadable.
    static constexpr std::int64_t outputLimit = 64ll * 1024 * 1024;
    static constexpr std::chrono::seconds killDelay{5};
    /// The tool's nice value, which it has from its start.
    static constexpr int niceness = 15;
    /// The launcher's status for a report that no bundled tool provides; a tool run reports it as
    /// `notBundled`.
    static constexpr std::int32_t toolUnavailableStatus = 69;

    /// `sleeper` ends a run at the limit and must outlive every run.
    CCUsageRunner(std::optional<std::string> executablePath, std::chrono::milliseconds timeout,
                  platform::Sleeper& sleeper);

    const std::optional<std::string>& executablePath() const { return executablePath_; }
    std::chrono::milliseconds timeout() const { return timeout_; }

    platform::Async<CCUsageReports> collect(std::chrono::system_clock::time_point now,
                                            std::string timeZone) const override;
    platform::Async<std::string> run(std::vector<std::string> arguments,
                                     std::map<std::string, std::string> extraEnvironment) const override;
    /// Runs `executable` with the runner's limit. Throws CCUsageError, FileError, CancellationError
    /// (after the child has been stopped and has exited).
    platform::Async<std::string> run(std::string executable, std::vector<std::string> arguments,
                                     std::map<std::string, std::string> extraEnvironment) const;

    /// ZENTROVA_CCUSAGE_PATH when it names an executable file, else the tool under the resources'
    /// "zentrova-runtime/ccusage/ccusage" or "pelto-runtime/ccusage/ccusage".
    static std::optional<std::string> locate(const std::optional<std::filesystem::path>& resourceURL,
                                             const std::map<std::string, std::string>& environment);
    /// The day `days` before `now` in the calendar, "%04d%02d%02d".
    static std::string sinceArgument(std::chrono::system_clock::time_point now, int days,
                                     const domain::AppCalendar& calendar);
    /// The four worker-thread variables, each cores / 4 held to 1…2.
    static std::map<std::string, std::string> threadLimitEnvironment(unsigned cores);
    /// The child's whole environment: HOME, PATH, NO_COLOR, the thread limits, CLAUDE_CONFIG_DIR and TZ
    /// of this process when set, then `extra`.
    static std::map<std::string, std::string> environment(const std::map<std::string, std::string>& extra);
    /// The version of a "--version" run: the last word of the trimmed output; nothing for blanks or
    /// bytes that are not UTF-8.
    static std::optional<std::string> versionFrom(const std::string& output);

private:
    std::optional<std::string> executablePath_;
    std::chrono::milliseconds timeout_;
    platform::Sleeper* sleeper_;
};

} // namespace zentrova::app
