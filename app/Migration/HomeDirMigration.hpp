#pragma once
// Settles the home data directory at launch. The daemon and the application keep their state in
// ~/.zentrova; earlier releases kept it in ~/.quorvane. Each launch uses a complete ~/.zentrova as it
// is, creates a fresh one when there is nothing to carry over, or, once, moves the previous directory
// into place under a lock that other processes see: the old daemon is stopped, the previous directory
// is copied into a temporary directory beside it (no links, none of the old daemon's runtime state),
// the copy is checked byte for byte and its credentials parsed, and the copy is renamed into place
// (never over a directory that appeared meanwhile) before the previous directory is renamed aside. A
// failure at any step leaves ~/.quorvane whole and in use.

#include "app/Migration/HomeDirectoryMove.hpp"
#include "platform/runtime/Async.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zentrova::app {

/// Migration log lines kept until the directory they belong in is known; shared between threads.
class HomeDirMigrationLogBuffer {
public:
    static constexpr const char* fileName = "home-migration.log";
    /// Stamps `message` with the current UTC time and keeps it.
    void add(const std::string& message);
    /// Appends the pending lines to <directory>/logs/home-migration.log (created when needed) and
    /// forgets them; nothing pending writes nothing. File errors drop the lines.
    void flush(const std::filesystem::path& directory);
    std::vector<std::string> pending() const;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

struct HomeDirMigration {
    using Clock = std::chrono::system_clock;

    /// Why a move failed; `description()` is what the log and the fall-back reason carry.
    struct MigrationError {
        enum class Kind { legacyDaemonStillRunning, copyFailed, verificationFailed, renameFailed };
        Kind kind;
        std::string detail;
        std::int32_t pid = 0;
        std::string description() const;
        friend bool operator==(const MigrationError&, const MigrationError&) = default;
    };

    struct Result {
        std::filesystem::path homeURL;
        HomeDirMigrationOutcome outcome;
        friend bool operator==(const Result&, const Result&) = default;
    };

    static constexpr const char* newDirectoryName = ".zentrova";
    static constexpr const char* lockName = ".zentrova.migrating.lock";
    static constexpr const char* temporaryPrefix = ".zentrova.migrating-";
    static constexpr const char* markerName = ".zentrova-home";
    /// Top-level names of the previous directory that stay behind: the old daemon's runtime state.
    static const std::vector<std::string>& excludedEntries();
    /// Top-level files that are written owner-only instead of copied.
    static const std::vector<std::string>& secretFileNames();

    std::filesystem::path homeDirectory;
    std::function<Clock::time_point()> now = [] { return Clock::now(); };
    std::function<bool(std::int32_t)> processIsAlive = defaultProcessIsAlive;
    std::int32_t ownPID = 0;
    /// Asks the daemon that runs from the given data directory to stop, and waits for its answer.
    std::function<void(const std::filesystem::path&)> legacyDaemonStopper;
    double stopWaitSeconds = 8.0;
    /// Run before each regular file is copied; what it throws fails the copy.
    std::function<void(const std::filesystem::path&)> beforeCopy;
    std::function<void(const std::string&)> log = [](const std::string&) {};
    double lockWaitSeconds = 60.0;
    /// The 0.1 s waits (the lock, the old daemon's exit).
    std::function<void(std::chrono::milliseconds)> sleep = defaultSleep;

    /// The production value for the user's home, with the buffer its log appends to; the previous
    /// directory's daemon is stopped through `legacyDaemonStopper`, which is required
    /// (`std::invalid_argument`).
    static std::pair<HomeDirMigration, std::shared_ptr<HomeDirMigrationLogBuffer>>
    live(std::function<void(const std::filesystem::path&)> legacyDaemonStopper);
    static bool defaultProcessIsAlive(std::int32_t pid);
    static void defaultSleep(std::chrono::milliseconds duration);

    std::filesystem::path newDirectory() const { return homeDirectory / newDirectoryName; }
    std::filesystem::path previousDirectory() const;
    std::filesystem::path lockDirectory() const { return homeDirectory / lockName; }

    /// Decides, locks, moves or creates. Never throws: every failure is an outcome.
    Result resolve() const;
    /// True when ~/.zentrova is not complete and ~/.quorvane holds a login.
    bool needsMigration() const;

    /// The copy of the previous directory into place; the caller holds the lock.
    void migrate(bool replacingSkeleton) const;
    /// The relative paths of the regular files copied, in walk order; throws MigrationError.
    std::vector<std::string> copyContents(const std::filesystem::path& source,
                                          const std::filesystem::path& destination) const;
    void verify(const std::vector<std::string>& copied, const std::filesystem::path& copy,
                const std::filesystem::path& source) const;
    static bool credentialsParse(const std::string& bytes);
    static std::optional<std::string> machineID(const std::optional<std::string>& bytes);
    std::optional<std::int32_t> legacyDaemonPID() const;
    void retireLegacyDaemon() const;

    /// "yyyyMMdd'T'HHmmss'Z'" in UTC.
    static std::string utcStamp(Clock::time_point time);
    /// The marker's text: compact JSON, keys sorted.
    static std::string markerText(Clock::time_point time, const std::optional<std::string>& migratedFrom);

private:
    enum class DirectoryState { absent, skeleton, complete };
    enum class LockResult { acquired, waitExpired };

    DirectoryState state(const std::filesystem::path& directory) const;
    static bool hasLogin(const std::filesystem::path& directory);
    void stampMarkerIfMissing(const std::filesystem::path& directory) const;
    void writeMarker(const std::filesystem::path& directory,
                     const std::optional<std::string>& migratedFrom) const;
    Result createFresh() const;
    void cleanStaleTemporaryDirectories() const;
    LockResult acquireLock(bool& created) const;
    bool takeOverStaleLock(std::int32_t holder) const;
    Result resolveHoldingLock() const;
    void releaseLock(bool created) const;
};

/// The launch's use of the move: whether it has to wait for one, and the result it settled on.
struct HomeDirStartup {
    /// False when ZENTROVA_HOME_DIR names a data home (not empty); else whether a move is needed.
    static bool launchNeedsMigration(const HomeDirMigration& migration,
                                     const std::map<std::string, std::string>& environment);
    /// Resolves as blocking work (`Runtime::runBlocking`, from a task on `executor`), flushes the log
    /// into the result's directory, then hands the result to `post` (which runs it on the main thread)
    /// for `completion`; returns at once.
    static void resolveOffMain(HomeDirMigration migration,
                               std::shared_ptr<HomeDirMigrationLogBuffer> logBuffer,
                               std::function<void(std::function<void()>)> post,
                               std::function<void(const HomeDirMigration::Result&)> completion,
                               const platform::Executor& executor);
    /// The launch's result, once settled (main thread only).
    static std::optional<HomeDirMigration::Result>& preResolved();
};

/// The launch sequence's move: the user's own home, settled off the main thread; the central model
/// then takes the result as its data home.
class LiveHomeDirectoryMove final : public HomeDirectoryMove {
public:
    /// `post` hands work to the main queue; `legacyDaemonStopper` stops the previous directory's
    /// daemon (`ZentrovaModel::stopLegacyDaemonSynchronously` over the graph's clock, sleeper and
    /// pool) and is required (`std::invalid_argument`); the move's task starts on `executor`.
    LiveHomeDirectoryMove(std::function<void(std::function<void()>)> post,
                          std::function<void(const std::filesystem::path&)> legacyDaemonStopper,
                          platform::Executor executor);
    bool launchNeedsMigration() override;
    void resolveOffMain(std::function<void()> completion) override;

private:
    std::function<void(std::function<void()>)> post_;
    std::function<void(const std::filesystem::path&)> legacyDaemonStopper_;
    platform::Executor executor_;
};

} // namespace zentrova::app
