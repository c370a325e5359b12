// g++ 12 reports asio's coroutine frame allocator falsely here.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#include "app/Usage/CCUsageRunner.hpp"

#include "domain/Security/FileLocationGuard.hpp"
#include "platform/process/Spawn.hpp"
#include "platform/runtime/Cancellation.hpp"
#include "platform/text/Text.hpp"
#include "platform/text/ZoneCalendar.hpp"

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace zentrova::app {

namespace asio = boost::asio;

namespace {

bool isExecutableFile(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

// One run's child and the descriptors that watch it. The waiting thread owns the wait; a cancellation
// of the caller only rings `cancelFd`.
struct RunState {
    pid_t pid = 0;
    int pidfd = -1;
    int cancelFd = -1;
    std::chrono::milliseconds timeout{};
    std::atomic<bool> timedOut{false};
    std::atomic<bool> cancelled{false};
    ~RunState() {
        if (pidfd >= 0)
            ::close(pidfd);
        if (cancelFd >= 0)
            ::close(cancelFd);
    }
};

bool waitReadable(int fd, int timeoutMs) {
    pollfd p{fd, POLLIN, 0};
    while (true) {
        int rc = ::poll(&p, 1, timeoutMs);
        if (rc < 0 && errno == EINTR)
            continue;
        return rc > 0;
    }
}

// SIGTERM to the child's group, then SIGKILL once the delay has passed with the child still alive. The
// child is not reaped before this returns, so its group id cannot have been reused.
void stop(const RunState& state) {
    ::kill(-state.pid, SIGTERM);
    auto delay = std::chrono::duration_cast<std::chrono::milliseconds>(CCUsageRunner::killDelay).count();
    if (!waitReadable(state.pidfd, static_cast<int>(delay)))
        ::kill(-state.pid, SIGKILL);
    waitReadable(state.pidfd, -1);
}

std::int32_t waitForExit(RunState& state) {
    auto deadline = std::chrono::steady_clock::now() + state.timeout;
    pollfd fds[2] = {{state.pidfd, POLLIN, 0}, {state.cancelFd, POLLIN, 0}};
    while (true) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                          std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            state.timedOut = true;
            stop(state);
            break;
        }
        int rc = ::poll(fds, 2, static_cast<int>(std::min<std::int64_t>(left.count(), 60'000)));
        if (rc < 0 && errno != EINTR)
            break;
        if (rc <= 0)
            continue;
        if (fds[0].revents != 0)
            break;
        if (fds[1].revents != 0) {
            stop(state);
            break;
        }
    }
    siginfo_t info{};
    while (::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(state.pidfd), &info, WEXITED) != 0 &&
           errno == EINTR) {
    }
    // The exit status, or the number of the signal that ended the child.
    return info.si_status;
}

template <typename Token>
auto asyncWaitForExit(std::shared_ptr<RunState> state, Token&& token) {
    return asio::async_initiate<Token, void(std::int32_t)>(
        [state](auto handler) {
            auto slot = asio::get_associated_cancellation_slot(handler);
            if (slot.is_connected())
                slot.assign([state](asio::cancellation_type) {
                    state->cancelled = true;
                    std::uint64_t one = 1;
                    [[maybe_unused]] auto n = ::write(state->cancelFd, &one, sizeof one);
                });
            auto executor = asio::get_associated_executor(handler);
            auto work = asio::make_work_guard(executor);
            std::thread([state, handler = std::move(handler), work = std::move(work)]() mutable {
                std::int32_t status = waitForExit(*state);
                asio::post(work.get_executor(), [handler = std::move(handler), status]() mutable {
                    asio::get_associated_cancellation_slot(handler).clear();
                    std::move(handler)(status);
                });
                work.reset();
            }).detach();
        },
        token);
}

// The private folder of one run; removed with everything in it.
class RunFolder {
public:
    RunFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "zentrova-usage-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::filesystem::filesystem_error("cannot make the usage tool's folder", pattern,
                                                    std::error_code(errno, std::generic_category()));
        path_ = pattern;
    }
    RunFolder(const RunFolder&) = delete;
    RunFolder& operator=(const RunFolder&) = delete;
    ~RunFolder() {
        for (int fd : fds_)
            ::close(fd);
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    int create(const char* name) {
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

std::optional<std::string> readOutput(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_size <= 0 || st.st_size > CCUsageRunner::outputLimit)
        return std::nullopt;
    std::string out(static_cast<std::size_t>(st.st_size), '\0');
    std::size_t done = 0;
    while (done < out.size()) {
        ssize_t got = ::pread(fd, out.data() + done, out.size() - done, static_cast<off_t>(done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return std::nullopt;
        done += static_cast<std::size_t>(got);
    }
    return out;
}

} // namespace

CCUsageRunner::CCUsageRunner(std::optional<std::string> executablePath, std::chrono::milliseconds timeout)
    : executablePath_(std::move(executablePath))
    , timeout_(timeout) {}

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
    std::string value = std::to_string(std::clamp(cores / 4, 1u, 2u));
    return {{"RAYON_NUM_THREADS", value},
            {"TOKIO_WORKER_THREADS", value},
            {"GOMAXPROCS", value},
            {"UV_THREADPOOL_SIZE", value}};
}

std::map<std::string, std::string>
CCUsageRunner::environment(const std::map<std::string, std::string>& extra) {
    std::map<std::string, std::string> out{{"HOME", domain::FileLocationGuard::readOnlyHomePath()},
                                           {"PATH", "/usr/bin:/bin"},
                                           {"NO_COLOR", "1"}};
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

std::optional<std::string> CCUsageRunner::versionFrom(const std::string& output) {
    if (!platform::text::isValidUTF8(output))
        return std::nullopt;
    auto pieces = platform::text::split(platform::text::trim(output, platform::text::isWhiteSpace),
                                        [](char32_t c) { return c == U' '; });
    if (pieces.empty())
        return std::nullopt;
    return pieces.back();
}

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

platform::Async<std::string> CCUsageRunner::run(std::string executable, std::vector<std::string> arguments,
                                                std::map<std::string, std::string> extraEnvironment) const {
    co_await platform::throwIfCancelled();
    RunFolder folder;
    int out = folder.create("out");
    int err = folder.create("err");

    auto state = std::make_shared<RunState>();
    state->timeout = timeout_;
    state->cancelFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (state->cancelFd < 0)
        throw CCUsageError(CCUsageError::Code::launchFailed, std::strerror(errno));

    platform::SpawnRequest request;
    request.executablePath = executable;
    request.arguments = std::move(arguments);
    request.environment = environment(extraEnvironment);
    request.standardOutput = out;
    request.standardError = err;
    request.newProcessGroup = true;
    pid_t pid = 0;
    if (int rc = platform::spawnChild(request, pid); rc != 0)
        throw CCUsageError(CCUsageError::Code::launchFailed, std::strerror(rc));
    state->pid = pid;
    state->pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (state->pidfd < 0) {
        int error = errno;
        ::kill(-pid, SIGKILL);
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        throw CCUsageError(CCUsageError::Code::launchFailed, std::strerror(error));
    }
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(pid), 15);

    std::int32_t status = co_await asyncWaitForExit(state, asio::use_awaitable);
    if (state->cancelled)
        throw platform::CancellationError();
    if (state->timedOut)
        throw CCUsageError(CCUsageError::Code::timedOut);
    if (status != 0)
        throw CCUsageError::exitStatus(status);
    auto bytes = readOutput(out);
    if (!bytes)
        throw CCUsageError(CCUsageError::Code::emptyOutput);
    co_return std::move(*bytes);
}

platform::Async<CCUsageReports> CCUsageRunner::collect(std::chrono::system_clock::time_point now,
                                                       std::string timeZone) const {
    if (!executablePath_)
        throw CCUsageError(CCUsageError::Code::notBundled);
    domain::AppCalendar calendar;
    calendar.timeZoneID = timeZone;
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
        throw;
    } catch (const std::exception&) {
        // Without a version the reports still count.
    }
    Arguments daily{"claude", "daily", "--json", "--offline", "--since", since, "--timezone", timeZone};
    reports.daily = co_await run(tool, daily, noExtra);
    Arguments session{"claude", "session", "--json", "--offline", "--since", since, "--timezone", timeZone};
    reports.sessions = co_await run(tool, session, noExtra);
    Arguments blocks{"claude", "blocks", "--active", "--json", "--offline", "--timezone", timeZone};
    reports.blocks = co_await run(tool, blocks, noExtra);
    co_return reports;
}

} // namespace zentrova::app
