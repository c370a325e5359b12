/*
 * Decides which daemon program to run, builds its environment and drives its start, stop and
 * restart through the supervisor. A start waits for a running sign-out to settle, picks a launch
 * plan, checks a bundled runtime, and hands the finished specification to the supervisor; the
 * sign-out generation is compared after the long waits so that an outdated start has no further
 * effect. Refusals and failures reach the user through the model's start block, runtime problem
 * and error fields. The rest covers the legacy daemon's stop, the home folder test, and opening
 * folders, pages and terminals.
 */
#include "app/Agents/TerminalCommandOpening.hpp"
#include "app/Agents/UserShell.hpp"
#include "app/Daemon/DaemonControlAuth.hpp"
#include "app/Daemon/DaemonEnvironment.hpp"
#include "app/Daemon/DaemonStatusProbe.hpp"
#include "app/Daemon/DaemonSupervisor.hpp"
#include "app/Daemon/SignOutTeardown.hpp"
#include "app/Localization/AppResources.hpp"
#include "app/System/PeltoRuntimeChecker.hpp"
#include "app/ZentrovaModel.hpp"
#include "domain/Security/FileLocationGuard.hpp"
#include "platform/Files.hpp"
#include "platform/desktop/DesktopOpening.hpp"
#include "platform/process/ProcessTable.hpp"
#include "platform/runtime/Deadline.hpp"
#include "platform/runtime/OneShotEvent.hpp"
#include "platform/runtime/SharedTask.hpp"
#include "platform/runtime/Sleeper.hpp"

#include <boost/asio/this_coro.hpp>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <pwd.h>
#include <stdexcept>
#include <unistd.h>

// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace zentrova::app {

namespace fs = std::filesystem;
using platform::Async;
using namespace std::chrono_literals;

namespace {

/// The daemon version a separately installed command must report.
constexpr const char* installedCommandVersion = "1.2.7";
// The base search path when no environment provider is set or its environment has no PATH.
constexpr const char* fallbackPath = "/usr/bin:/bin:/usr/sbin:/sbin";
constexpr auto settleTimeout = std::chrono::milliseconds(10'000);

// Asks the user database first and falls back to the USER variable. The result is empty when
// neither knows a name.
std::string loginName() {
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_name)
        return entry->pw_name;
    if (const char* user = std::getenv("USER"))
        return user;
    return {};
}

DaemonSupervisor::StartCause supervisorCause(DaemonStartCause cause) {
    switch (cause) {
    case DaemonStartCause::user:
        return DaemonSupervisor::StartCause::user;
    case DaemonStartCause::signIn:
        return DaemonSupervisor::StartCause::signIn;
    // This case leaves the switch instead of returning, so a value outside the enumeration also
    // ends up as automatic.
    case DaemonStartCause::automatic:
        break;
    }
    return DaemonSupervisor::StartCause::automatic;
}

/// True when `candidate` is this very program: a "zentrova" found on the search path may be the
/// application itself, which is no daemon.
bool isOwnExecutable(const std::string& candidate) {
    auto own = platform::ProcessTable::ownExecutable();
    if (!own)
        return false;
    std::error_code ec;
    // The comparison is by file identity, so a symbolic link to this program is recognised too.
    // With the error code overload a failed lookup gives false instead of throwing.
    return fs::equivalent(candidate, *own, ec);
}

} // namespace

// An explicit daemonCommandPath switches the bundled runtime off even when one is present.
bool ZentrovaModel::hasBundledPelto() const {
    return parts_.bundledPelto.has_value() && !parts_.daemonCommandPath;
}

// Runs one locator and returns its hit, or nothing if the locator is unset, finds nothing or finds
// this application itself. launchPlan can then go on to its next source.
std::optional<std::string> ZentrovaModel::locatedDaemonCommand(
    const std::function<std::optional<std::string>(const std::string&)>& locator) const {
    if (!locator)
        return std::nullopt;
    auto found = locator("zentrova");
    if (!found || isOwnExecutable(*found))
        return std::nullopt;
    return found;
}

// Picks the program in a fixed order: the bundled runtime unless the official one is chosen, then
// the configured path, then commandLocator, then pathCommandLocator. Returns nothing when all of
// them fail, which startDaemon turns into a start block.
std::optional<PeltoLaunchPlan> ZentrovaModel::launchPlan() const {
    if (hasBundledPelto() && !useOfficialPelto_.peek()) {
        const auto& runtime = *parts_.bundledPelto;
        return PeltoLaunchPlan{false, runtime.agentPath(), runtime.daemonArguments(), runtime.peltoVersion};
    }
    // The configured path is taken as given; the test for this application's own executable
    // applies only to commands a locator found.
    std::optional<std::string> command = parts_.daemonCommandPath;
    if (!command)
        command = locatedDaemonCommand(parts_.commandLocator);
    if (!command)
        command = locatedDaemonCommand(parts_.pathCommandLocator);
    if (!command)
        return std::nullopt;
    // An installed command is not asked for its version here. The expected version is put into the
    // plan and becomes part of the daemon's identity.
    return PeltoLaunchPlan{true, *command, {"daemon", "start-sync"}, installedCommandVersion};
}

// Turns a plan into everything the supervisor needs: program, arguments, environment, log file and
// expected identity. Values assigned here replace those that came through the sanitized
// environment.
DaemonLaunchSpec ZentrovaModel::launchSpecification(const PeltoLaunchPlan& plan,
                                                    bool forceReplaceExisting) const {
    const auto own = parts_.processEnvironmentProvider();
    auto environment = DaemonEnvironment::sanitized(own);
    environment["HOME"] = domain::FileLocationGuard::homeURLForDefaults().string();
    // The daemon puts its owner claim and its other data under XDG_DATA_HOME: it is the folder this
    // application reads its own data from (the sandbox's in a test process), not whatever the shell
    // exported.
    environment["XDG_DATA_HOME"] = domain::FileLocationGuard::applicationSupportForDefaults().string();
    environment["ZENTROVA_HOME_DIR"] = peltoHomeURL_.string();
    environment["ZENTROVA_SERVER_URL"] = serverURL_.string();
    environment["SHELL"] = UserShell::path(own);
    environment["USER"] = loginName();

    std::string base = fallbackPath;
    if (parts_.daemonEnvironmentProvider) {
        const auto provided = parts_.daemonEnvironmentProvider();
        if (auto it = provided.find("PATH"); it != provided.end())
            base = it->second;
    }
    std::optional<std::string> runtimeDirectory;
    // Only a bundled plan puts the runtime's folder on the search path; an installed command gets
    // the base path unchanged.
    if (!plan.usesInstalledCommand && parts_.bundledPelto)
        runtimeDirectory = parts_.bundledPelto->directory.string();
    environment["PATH"] = daemonPath(base, runtimeDirectory);
    environment["ZENTROVA_DISABLE_CAFFEINATE"] = "1";
    if (parts_.commandLocator)
        if (auto claude = parts_.commandLocator("claude"))
            environment["ZENTROVA_CLAUDE_PATH"] = *claude;

    DaemonLaunchSpec spec;
    spec.executablePath = plan.executablePath;
    spec.arguments = plan.arguments;
    spec.environment = std::move(environment);
    spec.logURL = peltoHomeURL_ / "logs/zentrova-daemon.log";
    // The model uses an empty string for an unknown machine id, while the identity uses no value,
    // so the two are converted here.
    const std::string& machine = machineID_.peek();
    spec.identity = DaemonIdentity{serverURL_, plan.version,
                                   machine.empty() ? std::nullopt : std::optional<std::string>(machine)};
    spec.credentialsURL = peltoHomeURL_ / "access.key";
    spec.replaceExistingDaemon = forceReplaceExisting;
    return spec;
}

// Returns true once the supervisor reports a start. A refusal returns false after setting the
// matching start block or runtime problem, and an exception from the supervisor is passed on while
// the sign-in is still the same. Callers that want the exception shown use
// startDaemonReportingFailure.
Async<bool> ZentrovaModel::startDaemon(bool forceReplaceExisting, DaemonStartCause cause) {
    auto keep = self();
    // Waiting comes before the generation is read, so the number belongs to the state after the
    // sign-out. The wait is limited to 10 seconds, after which the start goes on.
    co_await signOutTeardown_->waitUntilSettled(settleTimeout);
    const std::uint64_t generation = signOutGeneration_.peek();
    if (!credentialsExist_.peek()) {
        daemonStartBlock_.set(DaemonStartBlock::notPaired());
        co_return false;
    }
    const auto plan = launchPlan();
    if (!plan) {
        // With no plan, a command known to be present in the wrong version gets its own message;
        // every other state counts as no runtime.
        const auto& pelto = dependencies_.peek().pelto;
        daemonStartBlock_.set(pelto.kind == InstallationState::Kind::upgradeRequired
                                  ? DaemonStartBlock::versionMismatch(pelto.payload)
                                  : DaemonStartBlock::noRuntime());
        co_return false;
    }
    // A plan exists, so an earlier refusal no longer applies. Left in place, it would hide the
    // daemon's real state, because daemonProblem looks at the block first.
    daemonStartBlock_.set(std::nullopt);

    if (!plan->usesInstalledCommand && parts_.bundledPelto) {
        // Every start proves the runtime first: it runs, reports its version and matches the
        // signature the build made, so a changed or unsigned runtime never becomes the daemon.
        // The check runs in a task of its own that keeps the checker until it ends.
        auto checker = parts_.runtimeChecker;
        auto check = platform::SharedTask<PeltoRuntimeCheckResult>::start(
            backgroundPool(), [checker, runtime = *parts_.bundledPelto] { return checker->check(runtime); });
        const auto result = co_await check.result();
        if (!result.ok()) {
            const std::string text = AppResources::tr("后台服务无法启动：") + *result.failure;
            peltoRuntimeProblem_.set(text);
            errorMessage_.set(text);
            appendActivity(text);
            co_return false;
        }
        peltoRuntimeProblem_.set(std::nullopt);
    }

    auto spec = launchSpecification(*plan, forceReplaceExisting);
    // The runtime check above suspends, and a sign-out may run meanwhile. The generation and the
    // credentials are therefore tested again, with no suspension between this test and the
    // supervisor's start.
    if (signOutGeneration_.peek() != generation || !credentialsExist_.peek()) {
        if (!credentialsExist_.peek())
            daemonStartBlock_.set(DaemonStartBlock::notPaired());
        co_return false;
    }
    // Ownership is claimed before the wait. A start that returns false gives it back below; after
    // an exception startDaemonReportingFailure does so.
    daemonOwned_.set(true);
    std::shared_ptr<DaemonSupervisor> supervisor = daemon_.peek();
    bool started = false;
    std::exception_ptr failure;
    try {
        started = co_await supervisor->start(std::move(spec), generation, supervisorCause(cause));
    } catch (...) {
        // The exception is kept instead of leaving at once, so that the generation can be compared
        // first. A failure that belongs to an ended sign-in is dropped.
        failure = std::current_exception();
    }
    // Nothing is written after a change of generation, not even daemonOwned_, because the fields
    // may already describe a newer state.
    if (signOutGeneration_.peek() != generation)
        co_return false;
    if (failure)
        std::rethrow_exception(failure);
    if (!started)
        daemonOwned_.set(false);
    co_return started;
}

// Runs startDaemon and turns an exception into an error message and an activity line. A plain
// false adds nothing here, since startDaemon has already recorded the reasons it gives itself.
Async<void> ZentrovaModel::startDaemonReportingFailure(bool forceReplaceExisting, DaemonStartCause cause) {
    auto keep = self();
    std::optional<std::string> description;
    try {
        co_await startDaemon(forceReplaceExisting, cause);
    } catch (const platform::CancellationError&) {
        // Cancellation is passed on, so a cancelled start is not shown to the user as a failed
        // one.
        throw;
    } catch (const std::exception& error) {
        description = error.what();
    } catch (...) {
        description = "unknown error";
    }
    if (!description)
        co_return;
    daemonOwned_.set(false);
    std::string text;
    // Only a failure of the bundled runtime is stored in peltoRuntimeProblem_, which
    // peltoSourceText shows as the runtime's condition. An installed command's failure goes to the
    // error and activity lines alone.
    if (hasBundledPelto() && !useOfficialPelto_.peek()) {
        text = AppResources::tr("后台服务无法启动：") + *description;
        peltoRuntimeProblem_.set(text);
    } else {
        text = AppResources::tr("后台服务启动失败：") + *description;
    }
    errorMessage_.set(text);
    appendActivity(text);
}

void ZentrovaModel::stopDaemon() {
    spawnOnMain([model = self()]() -> Async<void> {
        // The flag is set before the waits, so daemonProblem can name the user's stop as the
        // reason and daemonNeedsAttention stays quiet as soon as the daemon leaves the running
        // state.
        model->daemonUserStopped_.set(true);
        model->daemonOwned_.set(false);
        co_await model->signOutTeardown_->waitUntilSettled(settleTimeout);
        co_await model->daemon_.peek()->stop(false, "user stop", std::nullopt);
    });
}

// Stops the daemon and then starts it with replacement forced, in one task so that the start
// cannot overtake the stop. Clearing the user-stopped flag first keeps the restart from being
// described as a stop by the user.
void ZentrovaModel::restartDaemon() {
    spawnOnMain([model = self()]() -> Async<void> {
        model->daemonUserStopped_.set(false);
        co_await model->signOutTeardown_->waitUntilSettled(settleTimeout);
        co_await model->daemon_.peek()->stop(true, "restart", std::nullopt);
        model->daemonOwned_.set(false);
        co_await model->startDaemonReportingFailure(true, DaemonStartCause::user);
    });
}

// Puts the bundled folder in front of the base path and drops empty parts and repeats of that
// folder. With "/opt/z" and the base "/usr/bin::/opt/z:/bin" the result is "/opt/z:/usr/bin:/bin".
std::string ZentrovaModel::daemonPath(const std::string& base,
                                      const std::optional<std::string>& bundledDirectory) {
    if (!bundledDirectory)
        return base;
    std::string path = *bundledDirectory;
    std::size_t start = 0;
    // The comparison includes the end position so that the last part is handled too. When no colon
    // is left, end becomes the size and start moves one past it, which ends the loop; an empty
    // base makes one pass and adds nothing.
    while (start <= base.size()) {
        std::size_t end = base.find(':', start);
        if (end == std::string::npos)
            end = base.size();
        const std::string part = base.substr(start, end - start);
        if (!part.empty() && part != *bundledDirectory)
            path += ":" + part;
        start = end + 1;
    }
    return path;
}

// Returns normally whether the work finished, threw or ran out of time, so a caller that needs to
// know which must have the work record it.
Async<void> ZentrovaModel::runWithTimeout(std::chrono::milliseconds timeout,
                                          std::function<Async<void>()> work, platform::Sleeper& sleeper) {
    // The caller resumes when the work ends or the time is up, whichever is first, and never waits
    // for work that ignores its cancellation.
    std::function<Async<void>()> quietly = [work = std::move(work)]() -> Async<void> {
        try {
            co_await work();
        } catch (...) {
            // The caller only waits for the end; what the work threw is its own business.
        }
    };
    co_await platform::withDetachedDeadline({.clock = nullptr, .sleeper = &sleeper}, timeout,
                                            std::move(quietly));
}

// Blocks the calling thread until the legacy daemon's stop has finished, for at most 15 seconds.
// The work itself runs on the given pool, so the caller must not occupy the thread that the pool
// needs for it.
void ZentrovaModel::stopLegacyDaemonSynchronously(const fs::path& homeURL,
                                                  std::shared_ptr<const platform::Clock> clock,
                                                  std::shared_ptr<platform::Sleeper> sleeper,
                                                  std::optional<platform::Executor> pool) {
    if (!clock || !sleeper || !pool)
        throw std::invalid_argument("the legacy daemon's stop needs a clock, a sleeper and a pool");
    // The caller's thread waits, as the move of the data home asks: the launch runs the move as
    // blocking work.
    platform::Runtime::assertMayBlock("the legacy daemon's stop");
    struct Signal {
        std::mutex mutex;
        std::condition_variable condition;
        bool done = false;
    };
    // Shared between this function and the completion handler, because the handler may run after
    // the wait below has timed out and this stack frame is gone.
    auto signal = std::make_shared<Signal>();
    DaemonStatusProbe::Options options;
    options.terminationGracePeriod = std::chrono::seconds(2);
    options.clock = clock.get();
    options.sleeper = sleeper.get();
    auto probe = std::make_shared<DaemonStatusProbe>(homeURL, DaemonControlAuth::sharedTransport(), options);
    // The stop may outlast the wait below: its task keeps the clock and sleeper its probe times on.
    platform::Runtime::spawn(
        *pool, [probe, clock, sleeper] { return probe->terminateLocalDaemon(); },
        [signal](std::exception_ptr) {
            // The handler ignores the exception it receives: a failed stop ends the wait just as a
            // successful one does.
            std::lock_guard lock(signal->mutex);
            signal->done = true;
            signal->condition.notify_all();
        });
    std::unique_lock lock(signal->mutex);
    // The predicate covers a stop that finished before the wait began as well as spurious wakeups.
    // The result is not looked at, so a timeout returns like a completed stop.
    signal->condition.wait_for(lock, std::chrono::seconds(15), [&] { return signal->done; });
}

// Tells whether ZENTROVA_HOME_DIR points somewhere other than the default ".zentrova" folder in
// the home directory. Unset and empty both count as no, and so does another spelling of the
// default folder.
bool ZentrovaModel::hasIsolatedPeltoHome() {
    const char* value = std::getenv("ZENTROVA_HOME_DIR");
    if (!value || !*value)
        return false;
    const std::string home = domain::FileLocationGuard::readOnlyHomePath();
    auto normal = [&](std::string path) {
        // Only "~" itself and a leading "~/" are expanded. The cut at position 1 keeps the slash,
        // so with the home "/home/u" the value "~/x" becomes "/home/u/x"; a form such as "~name"
        // is left alone.
        if (path == "~")
            path = home;
        else if (path.rfind("~/", 0) == 0)
            path = home + path.substr(1);
        std::error_code ec;
        // The folder need not exist: the existing front part is resolved through its links and the
        // rest is normalised as text. If that fails, the comparison falls back to the text alone.
        fs::path resolved = fs::weakly_canonical(fs::path(path), ec);
        if (ec)
            resolved = fs::path(path).lexically_normal();
        // A trailing slash leaves an empty file name, so "/a/b/" would differ from "/a/b"; taking
        // the parent removes it. The test for a relative part stops the loop at the root, whose
        // parent is itself.
        while (resolved.has_relative_path() && resolved.filename().empty())
            resolved = resolved.parent_path();
        return resolved;
    };
    return normal(value) != normal(home + "/.zentrova");
}

// An active bundled runtime is judged by peltoRuntimeProblem_ and the dependency check is not
// consulted. Otherwise the text follows the check, where a command in need of an upgrade still
// counts as installed.
std::string ZentrovaModel::peltoSourceText() const {
    if (hasBundledPelto() && !useOfficialPelto_.get())
        return peltoRuntimeProblem_.get() ? AppResources::tr("内置 · 异常") : AppResources::tr("内置 · 正常");
    switch (dependencies_.get().pelto.kind) {
    case InstallationState::Kind::available:
    case InstallationState::Kind::upgradeRequired:
        return AppResources::tr("已安装");
    case InstallationState::Kind::checking:
        return AppResources::tr("检测中");
    case InstallationState::Kind::missing:
    case InstallationState::Kind::loginMissing:
        break;
    }
    return AppResources::tr("未安装");
}

// Replaces the check's result for the daemon command with the bundled version while the bundled
// runtime is in use, since an installed command then plays no part in the start.
DependencySnapshot ZentrovaModel::applyingPeltoSource(DependencySnapshot snapshot) const {
    if (hasBundledPelto() && !useOfficialPelto_.peek())
        snapshot.pelto = InstallationState::available(parts_.bundledPelto->peltoVersion);
    return snapshot;
}

namespace {

/// The model's desktop opener: the part's, each failure told to the model.
class SayingDesktopOpener final : public platform::DesktopOpening {
public:
    using Say = std::function<bool(bool opened, std::string_view key, const std::string& where)>;
    SayingDesktopOpener(std::shared_ptr<platform::DesktopOpening> opener, Say say)
        : opener_(std::move(opener))
        , say_(std::move(say)) {}

    bool open(const fs::path& file) override {
        // A missing opener counts as a failed opening, so the message appears in that case too.
        // The address or path is passed along to fill the placeholder in the text.
        return say_(opener_ && opener_->open(file), "没能打开文件（找不到 xdg-open）。文件在：%@",
                    file.string());
    }
    bool reveal(const fs::path& file) override {
        return say_(opener_ && opener_->reveal(file), "没能在文件管理器中显示（找不到 xdg-open）。文件在：%@",
                    file.string());
    }
    // The line names the page, so that the user can reach it another way (the error banner keeps
    // the interface's own links whole, `redactingAddresses`).
    bool openURL(const std::string& address) override {
        return say_(opener_ && opener_->openURL(address), "没能打开网页（找不到 xdg-open）。网页在：%@",
                    address);
    }

private:
    std::shared_ptr<platform::DesktopOpening> opener_;
    Say say_;
};

} // namespace

// Passes the result through unchanged and sets the error line only on failure, so it can wrap an
// opener call directly.
bool ZentrovaModel::saidUnlessOpened(bool opened, std::string_view key, const std::string& where) {
    if (!opened)
        errorMessage_.set(where.empty() ? AppResources::tr(key) : AppResources::tr(key, {where}));
    return opened;
}

std::shared_ptr<platform::DesktopOpening> ZentrovaModel::desktopOpener() {
    if (!sayingOpener_) {
        // The model holds the opener, and the opener holds this callback. A strong pointer in the
        // callback would make the two keep each other alive.
        std::weak_ptr<ZentrovaModel> weak = weak_from_this();
        sayingOpener_ = std::make_shared<SayingDesktopOpener>(
            parts_.desktopOpener, [weak](bool opened, std::string_view key, const std::string& where) {
                if (auto model = weak.lock())
                    return model->saidUnlessOpened(opened, key, where);
                // The model is gone, so there is nobody to tell; the caller still learns whether
                // the opening worked.
                return opened;
            });
    }
    return sayingOpener_;
}

void ZentrovaModel::openLogs() {
    const fs::path logs = peltoHomeURL_ / "logs";
    try {
        // The folder is created first because the logs may be asked for before a daemon has
        // written one.
        platform::Files::createDirectories(logs);
    } catch (const platform::FileError&) {
        // The opener then says what it could not open.
    }
    // A desktop without an opener (xdg-open missing) shows nothing at all: the error line says so
    // and where the logs are, as the terminal openers do.
    saidUnlessOpened(parts_.desktopOpener && parts_.desktopOpener->open(logs),
                     "没能打开日志文件夹（找不到 xdg-open）。日志在：%@", logs.string());
}

std::optional<UsageAccountContext> ZentrovaModel::daemonAccountContext(bool requireMatchingServer) const {
    return UsageAccountContext::load(peltoHomeURL_, serverURL_, requireMatchingServer,
                                     parts_.accountKeys.get());
}

void ZentrovaModel::openTerminalLogin(const std::string& command) {
    try {
        // A failure to open arrives as an exception, so the success message below is reached only
        // when the call returned.
        parts_.terminalCommandOpener->open(command);
        statusMessage_.set(AppResources::tr("已在终端打开登录命令"));
    } catch (const std::exception& error) {
        errorMessage_.set(AppResources::tr("无法打开终端登录：") + error.what());
    }
}

} // namespace zentrova::app
