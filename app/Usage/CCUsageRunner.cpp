// g++ 12 reports asio's coroutine frame allocator falsely here.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#include "app/Usage/CCUsageRunner.hpp"

#include "domain/Security/FileLocationGuard.hpp"
#include "platform/process/ChildProcess.hpp"
#include "platform/process/StreamingChild.hpp"
#include "platform/runtime/Cancellation.hpp"
#include "platform/runtime/Deadline.hpp"
#include "platform/runtime/Sleeper.hpp"
#include "platform/text/Text.hpp"
#include "platform/text/ZoneCalendar.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace zentrova::app {

namespace {

bool isExecutableFile(const std::string& path) {
    // The file type is checked as well because X_OK also holds for directories that may be
    // searched. stat follows links, so a link to an executable file counts.
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

// The private folder of one run; removed with everything in it.
class RunFolder {
public:
    RunFolder() {
        // mkdtemp replaces the X characters in place, so the string must be writable and holds the
        // real path afterwards.
        std::string pattern = (std::filesystem::temp_directory_path() / "zentrova-usage-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::filesystem::filesystem_error("cannot make the usage tool's folder", pattern,
                                                    std::error_code(errno, std::generic_category()));
        path_ = pattern;
    }
    // A copy would close the same descriptors and remove the same folder a second time.
    RunFolder(const RunFolder&) = delete;
    RunFolder& operator=(const RunFolder&) = delete;
    ~RunFolder() {
        for (int fd : fds_)
            ::close(fd);
        // A destructor must not throw, so a folder that cannot be removed is left without a
        // report.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    int create(const char* name) {
        // O_EXCL refuses a name that already exists, and O_CLOEXEC keeps the descriptor from
        // leaking into programs started elsewhere in the process. The folder owns the descriptor
        // and closes it; callers must not.
        int fd = ::open((path_ / name).c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0)
            throw std::filesystem::filesystem_error("cannot make the usage tool's output file", path_ / name,
                                                    std::error_code(errno, std::generic_category()));
        fds_.push_back(fd);
        return fd;
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
    std::vector<int> fds_;
};

// Reads the whole file, or gives nothing when it is empty, larger than the limit or unreadable.
// The size is checked before the buffer is allocated, so runaway output costs no memory here.
std::optional<std::string> readOutput(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_size <= 0 || st.st_size > CCUsageRunner::outputLimit)
        return std::nullopt;
    std::string out(static_cast<std::size_t>(st.st_size), '\0');
    std::size_t done = 0;
    while (done < out.size()) {
        // pread takes its own offset, so reading starts at the beginning wherever earlier writes
        // left the descriptor's position.
        ssize_t got = ::pread(fd, out.data() + done, out.size() - done, static_cast<off_t>(done));
        if (got < 0 && errno == EINTR)
            continue;
        // Zero before the buffer is full means the file became shorter than fstat said; that
        // counts as unreadable, not as a shorter report.
        if (got <= 0)
            return std::nullopt;
        done += static_cast<std::size_t>(got);
    }
    return out;
}

} // namespace

// The sleeper is kept as a pointer and must outlive the runner.
CCUsageRunner::CCUsageRunner(std::optional<std::string> executablePath, std::chrono::milliseconds timeout,
                             platform::Sleeper& sleeper)
    : executablePath_(std::move(executablePath))
    , timeout_(timeout)
    , sleeper_(&sleeper) {}

// The environment variable wins over the bundled tool, but a value that names no executable file
// is passed over and the search goes on. The candidates below are tried in order and the first
// usable one is taken.
std::optional<std::string> CCUsageRunner::locate(const std::optional<std::filesystem::path>& resourceURL,
                                                 const std::map<std::string, std::string>& environment) {
    auto variable = environment.find("ZENTROVA_CCUSAGE_PATH");
    if (variable != environment.end() && isExecutableFile(variable->second))
        return variable->second;
    if (resourceURL)
        for (const char* candidate : {"zentrova-runtime/ccusage/ccusage", "pelto-runtime/ccusage/ccusage"}) {
            auto path = (*resourceURL / candidate).string();
            if (isExecutableFile(path))
                return path;
        }
    return std::nullopt;
}

// Counts back in the calendar's own time zone: 16 days before 20 March 2025 gives "20250304". When
// the calendar cannot compute the date, the day of `now` is used.
std::string CCUsageRunner::sinceArgument(std::chrono::system_clock::time_point now, int days,
                                         const domain::AppCalendar& calendar) {
    auto date = calendar.addingDays(-days, now).value_or(now);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count();
    auto day = platform::text::ZoneCalendar::gregorianDay(ms, calendar.timeZoneID);
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04d%02d%02d", day.year, day.month, day.day);
    return buffer;
}

std::map<std::string, std::string> CCUsageRunner::threadLimitEnvironment(unsigned cores) {
    // One thread for each four cores, held between 1 and 2: 2 cores give 0 and so 1, 8 give 2, and
    // 64 still give 2.
    std::string value = std::to_string(std::clamp(cores / 4, 1u, 2u));
    return {{"RAYON_NUM_THREADS", value},
            {"TOKIO_WORKER_THREADS", value},
            {"GOMAXPROCS", value},
            {"UV_THREADPOOL_SIZE", value}};
}

// Starts from fixed values instead of the process's environment, from which only two variables are
// copied. Later writes win, so `extra` can replace any entry, HOME and PATH included.
std::map<std::string, std::string>
CCUsageRunner::environment(const std::map<std::string, std::string>& extra) {
    std::map<std::string, std::string> out{{"HOME", domain::FileLocationGuard::readOnlyHomePath()},
                                           {"PATH", "/usr/bin:/bin"},
                                           {"NO_COLOR", "1"}};
    // sysconf gives -1 when the count is not known; that is treated as one core.
    long cores = ::sysconf(_SC_NPROCESSORS_ONLN);
    for (auto& [key, value] : threadLimitEnvironment(cores > 0 ? static_cast<unsigned>(cores) : 1u))
        out[key] = value;
    for (const char* name : {"CLAUDE_CONFIG_DIR", "TZ"})
        if (const char* value = std::getenv(name))
            out[name] = value;
    for (const auto& [key, value] : extra)
        out[key] = value;
    return out;
}

// Takes the last word of the trimmed output, so "tool 1.2.3" with a line break and a bare "1.2.3"
// both give "1.2.3".
std::optional<std::string> CCUsageRunner::versionFrom(const std::string& output) {
    if (!platform::text::isValidUTF8(output))
        return std::nullopt;
    auto pieces = platform::text::split(platform::text::trim(output, platform::text::isWhiteSpace),
                                        [](char32_t c) { return c == U' '; });
    if (pieces.empty())
        return std::nullopt;
    return pieces.back();
}

// Runs the located tool through the overload below and turns its "unavailable" exit status into
// notBundled, so callers see one error whether the tool is absent or lacks the report. Other
// errors pass unchanged.
platform::Async<std::string> CCUsageRunner::run(std::vector<std::string> arguments,
                                                std::map<std::string, std::string> extraEnvironment) const {
    if (!executablePath_)
        throw CCUsageError(CCUsageError::Code::notBundled);
    std::string output;
    bool unavailable = false;
    try {
        output = co_await run(*executablePath_, std::move(arguments), std::move(extraEnvironment));
    } catch (const CCUsageError& error) {
        // The launcher answers 69 (unavailable) for a report no bundled tool provides.
        if (error.code() != CCUsageError::Code::failed || error.status() != toolUnavailableStatus)
            throw;
        unavailable = true;
    }
    if (unavailable)
        throw CCUsageError(CCUsageError::Code::notBundled);
    co_return output;
}

// One complete run: private folder, child, wait, then output. Each failure leaves as a
// CCUsageError of its own kind, except cancellation and errors in making the folder or its files.
platform::Async<std::string> CCUsageRunner::run(std::string executable, std::vector<std::string> arguments,
                                                std::map<std::string, std::string> extraEnvironment) const {
    // A caller that is already cancelled gets neither a folder nor a child.
    co_await platform::throwIfCancelled();
    // Declared before the child so that it is destroyed after it: the files are closed and removed
    // only once the child object is gone, on every way out.
    RunFolder folder;
    // Files take the output instead of pipes, so the child cannot block on a full pipe while
    // nobody reads during the wait.
    int out = folder.create("out");
    int err = folder.create("err");

    platform::ChildCommand command;
    command.executablePath = executable;
    command.arguments = std::move(arguments);
    command.environment = environment(extraEnvironment);
    command.standardOutput = platform::ChildOutput::into(out);
    command.standardError = platform::ChildOutput::into(err);
    // With a group of its own, stopping the tool also reaches the processes it has started.
    command.newProcessGroup = true;
    command.niceness = niceness;
    command.stopGrace = killDelay;
    std::unique_ptr<platform::StreamingChild> child;
    try {
        child = platform::StreamingChild::start(std::move(command));
    } catch (const platform::ProcessError& error) {
        throw CCUsageError(CCUsageError::Code::launchFailed, std::strerror(error.errnoValue));
    }

    // Past the limit the wait is cancelled, which stops the group; a cancelled caller stops it too and
    // sees CancellationError once the child has gone.
    auto exit = platform::withDeadline(*sleeper_, timeout_, child->exitCode());
    std::optional<std::int32_t> status = co_await std::move(exit);
    if (!status)
        throw CCUsageError(CCUsageError::Code::timedOut);
    // Checked before the output is read, so whatever a failed run managed to print is never taken
    // for a report.
    if (*status != 0)
        throw CCUsageError::exitStatus(*status);
    auto bytes = readOutput(out);
    if (!bytes)
        throw CCUsageError(CCUsageError::Code::emptyOutput);
    co_return std::move(*bytes);
}

// Runs the tool four times, one after the other, each with its own time limit, so the whole can
// take up to four limits. A failure in any of the three reports discards the collection; a partial
// result is not returned.
platform::Async<CCUsageReports> CCUsageRunner::collect(std::chrono::system_clock::time_point now,
                                                       std::string timeZone) const {
    // The runs below use the overload that takes a path, which does not look for a missing tool,
    // so that is settled here.
    if (!executablePath_)
        throw CCUsageError(CCUsageError::Code::notBundled);
    domain::AppCalendar calendar;
    calendar.timeZoneID = timeZone;
    // One start day, 16 days back in the requested zone, serves both the daily and the session
    // report so that they cover the same span.
    const std::string since = sinceArgument(now, 16, calendar);
    using Arguments = std::vector<std::string>;
    const std::string tool = *executablePath_;
    const std::map<std::string, std::string> noExtra;
    CCUsageReports reports;
    // Argument lists are named: g++ 12 cannot keep a braced list of literals across a suspension.
    Arguments version{"--version"};
    try {
        reports.version = versionFrom(co_await run(tool, version, noExtra));
    } catch (const platform::CancellationError&) {
        // Cancellation must end the whole collection; the handler below would swallow it as a
        // missing version.
        throw;
    } catch (const std::exception&) {
        // Without a version the reports still count.
    }
    Arguments daily{"claude", "daily", "--json", "--offline", "--since", since, "--timezone", timeZone};
    reports.daily = co_await run(tool, daily, noExtra);
    Arguments session{"claude", "session", "--json", "--offline", "--since", since, "--timezone", timeZone};
    reports.sessions = co_await run(tool, session, noExtra);
    // No start day here, since only the active block is asked for.
    Arguments blocks{"claude", "blocks", "--active", "--json", "--offline", "--timezone", timeZone};
    reports.blocks = co_await run(tool, blocks, noExtra);
    co_return reports;
}

} // namespace zentrova::app
