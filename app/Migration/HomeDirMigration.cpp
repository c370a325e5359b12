/*
 * Decides at launch which data home the process uses and, where a login exists only in the
 * previous directory, moves that home to the new name. The move copies into a temporary sibling,
 * compares the copy with the original and renames it into place, so the new directory appears
 * complete or not at all. A lock directory keeps two processes from moving at once. A failure
 * normally leaves the process on the previous directory, with the reason in the result. Log lines
 * wait in memory until the home is chosen and are then written inside it.
 */
#include "app/Migration/HomeDirMigration.hpp"

#include "domain/Migration/LegacyNames.hpp"
#include "domain/Security/FileLocationGuard.hpp"
#include "kit/Crypto/PrivateFile.hpp"
#include "platform/Base64.hpp"
#include "platform/Files.hpp"
#include "platform/Json.hpp"
#include "platform/runtime/Runtime.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace zentrova::app {

namespace fs = std::filesystem;

namespace {

using Error = HomeDirMigration::MigrationError;

std::string homeMoveErrnoText(int value) {
    return std::strerror(value);
}

/// A rename that never replaces what stands at `to`: a directory that appeared meanwhile stays.
bool homeMoveRenameNoReplace(const fs::path& from, const fs::path& to, int& error) {
    // A plain rename would replace an empty directory at `to`; with this flag the call fails with
    // EEXIST instead, and the caller decides what to do.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    error = errno;
    return false;
}

// `lstat` looks at the entry itself, so a symlink counts as present even when its target is gone.
bool homeMoveEntryExists(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// Unlike the test above this follows symlinks, so a link to a directory passes; an error counts as
// no directory.
bool homeMoveIsDirectory(const fs::path& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

// Best effort: a missing path is fine and a failure is dropped, since the callers clean up and
// have nothing better to report.
void homeMoveRemove(const fs::path& path) {
    std::error_code ec;
    fs::remove_all(path, ec);
}

// A read that throws ends as an empty value, so callers test one thing and need no handler of
// their own.
std::optional<std::string> homeMoveRead(const fs::path& path) {
    try {
        return platform::Files::read(path);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

/// A 32-bit signed decimal, white space around it ignored, an optional sign in front.
std::optional<std::int32_t> homeMoveParsePID(std::string text) {
    const auto first = text.find_first_not_of(" \t\r\n\v\f");
    if (first == std::string::npos)
        return std::nullopt;
    text = text.substr(first, text.find_last_not_of(" \t\r\n\v\f") - first + 1);
    // `from_chars` takes a minus sign but no plus, so the plus is dropped first. " +42\n" gives
    // 42.
    if (!text.empty() && text.front() == '+')
        text.erase(0, 1);
    std::int32_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be used up: "42x" stops at the x and is refused, as is a number beyond
    // 32 bits.
    if (ec != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return value;
}

std::optional<std::int32_t> homeMoveLockPID(const fs::path& lock) {
    auto text = homeMoveRead(lock / "pid");
    if (!text)
        return std::nullopt;
    return homeMoveParsePID(*text);
}

std::string homeMoveISOTime(std::time_t seconds) {
    std::tm utc{};
    ::gmtime_r(&seconds, &utc);
    char text[32];
    std::strftime(text, sizeof(text), "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

// `error` is 0 after a listing and the errno of `opendir` otherwise; an empty result alone does
// not tell an empty directory from one that cannot be opened. The order is whatever the file
// system returns.
std::vector<std::string> homeMoveList(const fs::path& directory, int& error) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(directory.c_str());
    if (dir == nullptr) {
        error = errno;
        return names;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(dir);
    error = 0;
    return names;
}

/// Copies the bytes of one regular file into a new file; false with errno set on failure.
bool homeMoveCopyBytes(const fs::path& from, const fs::path& to, mode_t mode) {
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    // O_EXCL refuses a file that is already there. The owner's write bit is added while the file
    // is filled, and `copyContents` sets the exact bits afterwards: a 0444 source is created with
    // 0644, less the umask, and ends as 0444.
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode | S_IWUSR);
    if (out < 0) {
        // `close` may overwrite errno, and the caller builds its message from it.
        const int saved = errno;
        ::close(in);
        errno = saved;
        return false;
    }
    bool ok = true;
    bool kernelCopy = true;
    for (;;) {
        if (kernelCopy) {
            // One call moves at most 1 GiB and may move less. The null offsets make it advance
            // both file positions, so repeating it goes on where the last call ended, until it
            // returns 0 at the end of the file.
            const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
            if (n > 0)
                continue;
            if (n == 0)
                break;
            if (errno == EINTR)
                continue;
            // These four mean that the kernel or the file system cannot do this kind of copy, not
            // that the copy failed; the other errors, such as a full disk, end it. The fallback
            // continues from the current file positions.
            if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) {
                ok = false;
                break;
            }
            kernelCopy = false; // nothing was copied yet by a refused call: read and write from here
        }
        char buffer[1 << 16];
        const ssize_t n = ::read(in, buffer, sizeof(buffer));
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ok = false;
            break;
        }
        // `write` may take fewer bytes than offered: of 65536 bytes a first call may take 40000,
        // and the next round offers the remaining 25536.
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(out, buffer + done, static_cast<std::size_t>(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0) {
                ok = false;
                break;
            }
            done += w;
        }
        if (!ok)
            break;
    }
    // Keeps the errno of the copy itself over the two closes.
    const int saved = errno;
    ::close(in);
    // Some file systems report a failed write only on close, so this counts as a failed copy, with
    // the errno that `close` has just set.
    if (::close(out) != 0 && ok)
        return false;
    errno = saved;
    return ok;
}

/// Reads up to `size` bytes, fewer only at the end of the file; -1 on a read error.
ssize_t homeMoveFill(int fd, char* buffer, std::size_t size) {
    std::size_t got = 0;
    while (got < size) {
        // A short read is not yet the end of the file. Filling the chunk keeps both sides of a
        // comparison at the same offset, so different counts mean different lengths.
        const ssize_t n = ::read(fd, buffer + got, size - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(got);
}

/// The two read buffers of a byte-for-byte comparison, made once for a whole verification: a fresh
/// pair per file cost more than reading the files (every page zeroed and faulted in again).
struct HomeMoveCompareBuffers {
    static constexpr std::size_t chunk = 1 << 20;
    std::unique_ptr<char[]> a{new char[chunk]};
    std::unique_ptr<char[]> b{new char[chunk]};
};

/// Whether two files hold the same bytes; false when either cannot be read.
bool homeMoveSameBytes(const fs::path& a, const fs::path& b, HomeMoveCompareBuffers& buffers) {
    const int fa = ::open(a.c_str(), O_RDONLY | O_CLOEXEC);
    if (fa < 0)
        return false;
    const int fb = ::open(b.c_str(), O_RDONLY | O_CLOEXEC);
    if (fb < 0) {
        ::close(fa);
        return false;
    }
    constexpr std::size_t chunk = HomeMoveCompareBuffers::chunk;
    bool same = true;
    for (;;) {
        const ssize_t na = homeMoveFill(fa, buffers.a.get(), chunk);
        const ssize_t nb = homeMoveFill(fb, buffers.b.get(), chunk);
        // The negative counts must be ruled out before `memcmp`: -1 cast to an unsigned size would
        // be a huge length.
        if (na < 0 || nb < 0 || na != nb ||
            std::memcmp(buffers.a.get(), buffers.b.get(), static_cast<std::size_t>(na)) != 0) {
            same = false;
            break;
        }
        // A chunk that is not full is the end of both files, as the counts are equal here. A file
        // of 1.5 MiB takes two rounds; one of exactly 1 MiB takes a second round that reads 0
        // bytes.
        if (na == 0 || static_cast<std::size_t>(na) < chunk)
            break;
    }
    ::close(fa);
    ::close(fb);
    return same;
}

} // namespace

// MARK: - Log buffer

void HomeDirMigrationLogBuffer::add(const std::string& message) {
    std::lock_guard lock(mutex_);
    // The time is taken when the line is added, so a later flush still shows when each step
    // happened.
    lines_.push_back(homeMoveISOTime(std::time(nullptr)) + " " + message);
}

std::vector<std::string> HomeDirMigrationLogBuffer::pending() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

// Appends the waiting lines to the log file under `directory`/logs. Failures are silent, because a
// log must not stop a launch. The lines leave the buffer before the file is opened, so they are
// not kept for another flush when the directory or file cannot be opened.
void HomeDirMigrationLogBuffer::flush(const fs::path& directory) {
    std::vector<std::string> lines;
    {
        // The swap keeps the lock short: other threads can add lines while the file is written,
        // and those wait for the next flush.
        std::lock_guard lock(mutex_);
        lines.swap(lines_);
    }
    if (lines.empty())
        return;
    const auto logs = directory / "logs";
    try {
        platform::Files::createDirectories(logs);
    } catch (const platform::FileError&) {
        return;
    }
    std::string text;
    for (const auto& line : lines)
        text += line + "\n";
    // O_APPEND keeps the lines of earlier launches; a newly created file is readable by the owner
    // only.
    const int fd = ::open((logs / fileName).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    [[maybe_unused]] const auto written = ::write(fd, text.data(), text.size());
    ::close(fd);
}

// MARK: - Names and errors

const std::vector<std::string>& HomeDirMigration::excludedEntries() {
    // `copyContents` compares these with top-level names only: a folder called "logs" deeper in
    // the tree is copied, while ".DS_Store" is left out at every depth. What is excluded stays in
    // the previous directory.
    static const std::vector<std::string> names{"logs",
                                                "tmp",
                                                "daemon.state.json",
                                                "daemon.state.json.lock",
                                                ".DS_Store",
                                                "codex-image-cache",
                                                "server-light",
                                                "server-data"};
    return names;
}

// Top-level files that `copyContents` writes through `PrivateFile` instead of copying them with
// the mode of the source, which may be wider than the owner.
const std::vector<std::string>& HomeDirMigration::secretFileNames() {
    static const std::vector<std::string> names{"access.key", "settings.json"};
    return names;
}

std::string HomeDirMigration::MigrationError::description() const {
    switch (kind) {
    case Kind::legacyDaemonStillRunning:
        return "the previous background service (pid " + std::to_string(pid) + ") is still running";
    case Kind::copyFailed:
        return "copy failed: " + detail;
    case Kind::verificationFailed:
        return "verification failed: " + detail;
    case Kind::renameFailed:
        return "rename failed: " + detail;
    }
    return detail;
}

fs::path HomeDirMigration::previousDirectory() const {
    return homeDirectory / std::string(domain::LegacyNames::previousHomeDirectory);
}

// Builds a migration for the real home directory and process. The log callback shares ownership of
// the buffer, so the caller can move the migration away and still flush the buffer afterwards.
std::pair<HomeDirMigration, std::shared_ptr<HomeDirMigrationLogBuffer>>
HomeDirMigration::live(std::function<void(const fs::path&)> legacyDaemonStopper) {
    if (!legacyDaemonStopper)
        throw std::invalid_argument("the move of the data home needs the legacy daemon's stop");
    auto buffer = std::make_shared<HomeDirMigrationLogBuffer>();
    HomeDirMigration migration;
    migration.homeDirectory = domain::FileLocationGuard::homePath();
    migration.ownPID = static_cast<std::int32_t>(::getpid());
    migration.legacyDaemonStopper = std::move(legacyDaemonStopper);
    migration.log = [buffer](const std::string& line) { buffer->add(line); };
    return {std::move(migration), buffer};
}

bool HomeDirMigration::defaultProcessIsAlive(std::int32_t pid) {
    // Signal 0 delivers nothing and only tests whether the process can be signalled. Zero and
    // negative numbers address process groups, which is why the lock and the daemon check accept
    // positive pids only.
    return ::kill(pid, 0) == 0;
}

void HomeDirMigration::defaultSleep(std::chrono::milliseconds duration) {
    std::this_thread::sleep_for(duration);
}

// A UTC time without colons, for use in directory names: second 0 of the epoch gives
// 19700101T000000Z.
std::string HomeDirMigration::utcStamp(Clock::time_point time) {
    const std::time_t seconds = Clock::to_time_t(time);
    std::tm utc{};
    ::gmtime_r(&seconds, &utc);
    char text[32];
    std::strftime(text, sizeof(text), "%Y%m%dT%H%M%SZ", &utc);
    return text;
}

std::string HomeDirMigration::markerText(Clock::time_point time,
                                         const std::optional<std::string>& migratedFrom) {
    platform::Json marker = platform::Json::object();
    marker["createdAt"] = homeMoveISOTime(Clock::to_time_t(time));
    // Present only after a move; the marker of a fresh or an already used directory has no origin
    // to name.
    if (migratedFrom)
        marker["migratedFrom"] = *migratedFrom;
    marker["schema"] = 1;
    return platform::json::writeCompact(marker);
}

// MARK: - The decision

HomeDirMigration::DirectoryState HomeDirMigration::state(const fs::path& directory) const {
    // A directory is complete as soon as one of the three entries exists, whatever it contains;
    // with none of them it is a skeleton, such as one that holds only logs. A complete directory
    // is never replaced by a move, a skeleton may be.
    if (!homeMoveIsDirectory(directory))
        return DirectoryState::absent;
    for (const char* name : {markerName, "access.key", "settings.json"})
        if (homeMoveEntryExists(directory / name))
            return DirectoryState::complete;
    return DirectoryState::skeleton;
}

bool HomeDirMigration::hasLogin(const fs::path& directory) {
    return homeMoveEntryExists(directory / "access.key") || homeMoveEntryExists(directory / "settings.json");
}

// Only looks: it takes no lock and changes nothing, so the answer can be out of date by the time
// of the move. `resolve` therefore decides again from the disk.
bool HomeDirMigration::needsMigration() const {
    if (state(newDirectory()) == DirectoryState::complete)
        return false;
    return homeMoveIsDirectory(previousDirectory()) && hasLogin(previousDirectory());
}

// Returns the directory to use together with how it was chosen. The cases go from cheap to costly:
// a complete new directory is used as it is, a previous home without a login leads to a fresh
// start, and only a real move waits for the lock.
HomeDirMigration::Result HomeDirMigration::resolve() const {
    cleanStaleTemporaryDirectories();
    const auto fresh = newDirectory();
    const auto previous = previousDirectory();
    if (state(fresh) == DirectoryState::complete) {
        stampMarkerIfMissing(fresh);
        log("using " + fresh.string() + " (already present)");
        return {fresh, {HomeDirMigrationOutcome::Kind::alreadyMigrated, {}}};
    }
    if (!homeMoveIsDirectory(previous) || !hasLogin(previous))
        return createFresh();
    bool created = false;
    // `acquired` does not prove that this process made the lock: it is also returned when the new
    // directory became complete during the wait. `created` tells the two apart for `releaseLock`.
    if (acquireLock(created) == LockResult::waitExpired) {
        log("another process has held " + lockDirectory().string() + " for " +
            std::to_string(static_cast<long long>(lockWaitSeconds)) + " s; staying on " + previous.string());
        return {previous,
                {HomeDirMigrationOutcome::Kind::fellBack,
                 "another Zentrova process is moving the data directory"}};
    }
    // A failed move comes back as a result and not as an exception, so the release below is
    // reached and the lock does not outlive the attempt.
    auto result = resolveHoldingLock();
    releaseLock(created);
    return result;
}

HomeDirMigration::Result HomeDirMigration::resolveHoldingLock() const {
    const auto fresh = newDirectory();
    const auto previous = previousDirectory();
    // The state is read again because another process may have finished the move between the first
    // look and the lock; copying now would work on a home that is already in use.
    if (state(fresh) == DirectoryState::complete) {
        stampMarkerIfMissing(fresh);
        log("the CLI already moved the data directory; using " + fresh.string());
        return {fresh, {HomeDirMigrationOutcome::Kind::alreadyMigrated, {}}};
    }
    if (!homeMoveIsDirectory(previous) || !hasLogin(previous))
        return createFresh();
    std::string reason;
    try {
        // The flag tells `migrate` that a directory without login or marker stands at the new name
        // and has to be merged and moved aside first.
        migrate(state(fresh) == DirectoryState::skeleton);
        log("migrated " + previous.string() + " -> " + fresh.string());
        return {fresh, {HomeDirMigrationOutcome::Kind::migrated, {}}};
    } catch (const MigrationError& error) {
        reason = error.description();
    } catch (const std::exception& error) {
        reason = error.what();
    }
    // After a failure the disk decides, not the error: a directory completed by someone else is
    // used, otherwise the previous home if it is still there, and only when both are missing is a
    // new one made.
    if (state(fresh) == DirectoryState::complete) {
        log("migration failed (" + reason + ") but " + fresh.string() + " is complete; using it");
        return {fresh, {HomeDirMigrationOutcome::Kind::alreadyMigrated, {}}};
    }
    if (homeMoveIsDirectory(previous)) {
        log("migration failed (" + reason + "); staying on " + previous.string());
        return {previous, {HomeDirMigrationOutcome::Kind::fellBack, reason}};
    }
    log("migration failed (" + reason + ") and " + previous.string() + " is gone; creating a fresh " +
        fresh.string());
    return createFresh();
}

HomeDirMigration::Result HomeDirMigration::createFresh() const {
    const auto fresh = newDirectory();
    try {
        // The new directory, its logs and the missing parents (a home that is not there yet) are the
        // user's alone from the moment they exist.
        platform::Files::createDirectories(fresh / "logs");
        // The marker comes after the directories because it is what makes the new home count as
        // complete; with "logs" alone it would still be a skeleton.
        writeMarker(fresh, std::nullopt);
    } catch (const std::exception& error) {
        const std::string description = error.what();
        log("could not create " + fresh.string() + ": " + description + "; using " +
            previousDirectory().string());
        // The result names the previous path, so the caller gets a directory to work with and the
        // reason in the outcome.
        return {
            previousDirectory(),
            {HomeDirMigrationOutcome::Kind::fellBack, "could not create the new directory: " + description}};
    }
    log("fresh install: created " + fresh.string());
    return {fresh, {HomeDirMigrationOutcome::Kind::fresh, {}}};
}

void HomeDirMigration::stampMarkerIfMissing(const fs::path& directory) const {
    if (homeMoveEntryExists(directory / markerName))
        return;
    try {
        writeMarker(directory, std::nullopt);
    } catch (const std::exception&) {
        // The directory is used all the same; the marker is written again at the next launch.
        log("could not write the move marker in " + directory.string());
    }
}

void HomeDirMigration::writeMarker(const fs::path& directory,
                                   const std::optional<std::string>& migratedFrom) const {
    kit::PrivateFile::write(markerText(now(), migratedFrom), directory / markerName, true);
}

// Removes temporary copies left by movers that ended midway. It runs before the lock is taken, so
// the pid in the name is what protects a copy still being made by another process.
void HomeDirMigration::cleanStaleTemporaryDirectories() const {
    int error = 0;
    const auto names = homeMoveList(homeDirectory, error);
    if (error != 0)
        return;
    const std::string prefix = temporaryPrefix;
    for (const auto& name : names) {
        if (name.rfind(prefix, 0) != 0)
            continue;
        const auto rest = name.substr(prefix.size());
        std::int32_t pid = 0;
        const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), pid);
        const bool parsed = !rest.empty() && ec == std::errc() && end == rest.data() + rest.size();
        // With own pid 500 and a living process 700, the copy ending in 700 stays. The one ending
        // in 500 goes, as this process has not started copying and an earlier one must have had
        // its pid; one ending in "70x" names no process and goes too.
        if (parsed && pid != ownPID && processIsAlive(pid))
            continue; // another process is copying
        homeMoveRemove(homeDirectory / name);
    }
}

// MARK: - The lock

HomeDirMigration::LockResult HomeDirMigration::acquireLock(bool& created) const {
    const auto lock = lockDirectory();
    const auto wait =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(lockWaitSeconds));
    // The limit may hold fractions of a second, hence the conversion from a double.
    const auto deadline = now() + wait;
    for (;;) {
        // `mkdir` is atomic: of several processes exactly one creates the directory and holds the
        // lock, the others get an error and go on waiting.
        if (::mkdir(lock.c_str(), 0700) == 0) {
            created = true;
            // A failed write leaves a lock without a pid: this process still removes it (it made it);
            // the others take it for held, as they cannot tell it from a mover that is still at work.
            const std::string text = std::to_string(ownPID);
            const int fd = ::open((lock / "pid").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            if (fd >= 0) {
                [[maybe_unused]] const auto written = ::write(fd, text.data(), text.size());
                ::close(fd);
            }
            return LockResult::acquired;
        }
        // Someone else finished the move, so there is nothing left to guard. `created` stays false
        // and the lock remains its maker's to remove.
        if (state(newDirectory()) == DirectoryState::complete)
            return LockResult::acquired;
        // Only a lock that names a dead process is stale. One without a readable pid may be a mover's
        // whose pid could not be written (a full disk) and that is still copying, however old the
        // lock: taking it over would let two processes move one home at once, so it counts as held.
        const auto holder = homeMoveLockPID(lock);
        // After a takeover the loop goes straight back to `mkdir` without sleeping. The test for a
        // positive pid comes before the liveness check, as 0 or a negative number would ask about
        // a process group.
        if (holder && *holder > 0 && *holder != ownPID && !processIsAlive(*holder) &&
            takeOverStaleLock(*holder))
            continue;
        // The deadline is tested after an attempt, so even a wait of 0 tries once. At 100 ms a
        // round, a wait of 2 s makes about 20 attempts.
        if (now() > deadline)
            return LockResult::waitExpired;
        sleep(std::chrono::milliseconds(100));
    }
}

// Moves the lock of a dead process out of the way. The result says only whether to try `mkdir`
// again at once, not that this process holds the lock; false means that the rename failed, and the
// caller keeps waiting.
bool HomeDirMigration::takeOverStaleLock(std::int32_t holder) const {
    const auto lock = lockDirectory();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now().time_since_epoch()).count();
    // The pid and the time in milliseconds keep the name apart from those of earlier takeovers,
    // which the rename would refuse to replace.
    const auto aside = homeDirectory / (std::string(newDirectoryName) + ".migrating.lock.stale-" +
                                        std::to_string(holder) + "-" + std::to_string(ms));
    int error = 0;
    if (!homeMoveRenameNoReplace(lock, aside, error))
        return false;
    // The pid is read again after the rename, since the lock read before may have been replaced by
    // a living process's in the meantime. Once moved aside, the directory can no longer be swapped
    // under the check.
    if (homeMoveLockPID(aside) == holder) {
        homeMoveRemove(aside);
        return true;
    }
    // Another process took the lock in between: it is given back.
    if (!homeMoveRenameNoReplace(aside, lock, error))
        homeMoveRemove(aside);
    // The lock has changed hands, so the caller looks at it afresh.
    return true;
}

void HomeDirMigration::releaseLock(bool created) const {
    const auto lock = lockDirectory();
    const auto holder = homeMoveLockPID(lock);
    // The lock is removed when it names this process, or when this process made it and it names
    // nobody, as after a failed pid write. One with another positive pid stays, even if `created`
    // is true, because it now belongs to that process.
    if (holder == ownPID || (created && (!holder || *holder <= 0)))
        homeMoveRemove(lock);
}

// MARK: - The move

std::optional<std::int32_t> HomeDirMigration::legacyDaemonPID() const {
    // A missing, unreadable or malformed state file means that no daemon is known, and the move
    // goes ahead without stopping one.
    auto text = homeMoveRead(previousDirectory() / "daemon.state.json");
    if (!text)
        return std::nullopt;
    auto document = platform::json::tryParse(*text);
    if (!document || !document->is_object())
        return std::nullopt;
    const auto found = document->find("pid");
    if (found == document->end() || !found->is_number_integer())
        return std::nullopt;
    const auto value = found->get<std::int64_t>();
    // The range is checked in 64 bits before the cast, which would otherwise turn 4294967297 into
    // pid 1.
    if (value < 1 || value > 2147483647)
        return std::nullopt;
    return static_cast<std::int32_t>(value);
}

// Runs before the copy so that the daemon does not change files while they are read. If it
// outlives the wait, the exception ends the move and the process stays on the previous directory.
void HomeDirMigration::retireLegacyDaemon() const {
    const auto pid = legacyDaemonPID();
    if (!pid || *pid == ownPID || !processIsAlive(*pid))
        return;
    log("stopping the background service that still runs from " + previousDirectory().string() + " (pid " +
        std::to_string(*pid) + ")");
    if (legacyDaemonStopper)
        legacyDaemonStopper(previousDirectory());
    const auto deadline =
        now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(stopWaitSeconds));
    // The stopper's return is not taken as proof that the process has ended; the pid is polled
    // every 100 ms up to the limit.
    while (processIsAlive(*pid) && now() < deadline)
        sleep(std::chrono::milliseconds(100));
    if (processIsAlive(*pid))
        throw MigrationError{MigrationError::Kind::legacyDaemonStillRunning, {}, *pid};
}

// Copies the tree and returns the relative paths of the regular files it copied, which is the list
// `verify` compares. Directories, links and excluded entries are not in it. The first failure ends
// the whole copy with an exception, and `migrate` removes what was written.
std::vector<std::string> HomeDirMigration::copyContents(const fs::path& source,
                                                        const fs::path& destination) const {
    std::vector<std::string> copied;
    const auto& excluded = excludedEntries();
    const auto& secrets = secretFileNames();
    auto fail = [](std::string detail) {
        return MigrationError{MigrationError::Kind::copyFailed, std::move(detail)};
    };
    // A `std::function`, as the lambda has to call itself. `relative` is empty at the root and a
    // path such as "a/b" below it.
    std::function<void(const std::string&)> walk = [&](const std::string& relative) {
        const auto dir = relative.empty() ? source : source / relative;
        int error = 0;
        auto names = homeMoveList(dir, error);
        if (error != 0)
            throw fail("cannot list " + dir.string() + ": " + homeMoveErrnoText(error));
        // Sorting makes the order of copying, and so the first file reported on failure,
        // independent of the file system's order.
        std::sort(names.begin(), names.end());
        const bool top = relative.empty();
        for (const auto& name : names) {
            if (name == ".DS_Store")
                continue;
            if (top && std::find(excluded.begin(), excluded.end(), name) != excluded.end())
                continue;
            const std::string rel = top ? name : relative + "/" + name;
            const auto src = source / rel;
            const auto dst = destination / rel;
            struct stat st {};
            // `lstat` keeps links from being followed, which could pull in files from outside the
            // home or run in a circle.
            if (::lstat(src.c_str(), &st) != 0)
                throw fail("cannot stat " + src.string());
            const mode_t bits = st.st_mode & 07777;
            if (S_ISLNK(st.st_mode)) {
                log("skipped symlink " + rel);
            } else if (S_ISDIR(st.st_mode)) {
                // The owner's bits are added because files must be created inside: a 0555
                // directory becomes 0755 in the copy and stays so.
                if (::mkdir(dst.c_str(), bits | 0700) != 0)
                    throw fail("cannot create " + rel + ": " + homeMoveErrnoText(errno));
                ::chmod(dst.c_str(), bits | 0700); // the umask does not narrow it
                walk(rel);
            } else if (S_ISREG(st.st_mode)) {
                try {
                    if (beforeCopy)
                        beforeCopy(src);
                    // Top level only, like the exclusions: a "settings.json" in a subfolder is
                    // copied as an ordinary file with its own mode.
                    if (top && std::find(secrets.begin(), secrets.end(), name) != secrets.end()) {
                        auto bytes = platform::Files::read(src);
                        if (!bytes)
                            throw std::runtime_error("the file is gone");
                        kit::PrivateFile::write(*bytes, dst, true);
                    } else {
                        if (!homeMoveCopyBytes(src, dst, bits))
                            throw std::runtime_error(homeMoveErrnoText(errno));
                        // Sets the exact bits of the source, undoing both the umask and the write
                        // bit added for the copy.
                        if (::chmod(dst.c_str(), bits) != 0)
                            throw std::runtime_error(homeMoveErrnoText(errno));
                    }
                } catch (const MigrationError&) {
                    throw;
                } catch (const std::exception& e) {
                    // Gives read, write and hook errors the relative path of the file, so the
                    // logged reason says where the copy stopped.
                    throw fail(rel + ": " + e.what());
                }
                copied.push_back(rel);
            }
            // Sockets, pipes and devices are not carried over.
        }
    };
    walk("");
    return copied;
}

// Accepts either of two forms: an `encryption.publicKey` that decodes to exactly 32 bytes, or a
// `secret` that decodes to at least one. An unusable public key is not final; the secret is still
// tried.
bool HomeDirMigration::credentialsParse(const std::string& bytes) {
    auto document = platform::json::tryParse(bytes);
    if (!document || !document->is_object())
        return false;
    if (const auto encryption = document->find("encryption");
        encryption != document->end() && encryption->is_object()) {
        if (const auto key = encryption->find("publicKey"); key != encryption->end() && key->is_string()) {
            const auto decoded = platform::Base64::decodeStrict(key->get<std::string>());
            if (decoded && decoded->size() == 32)
                return true;
        }
    }
    if (const auto secret = document->find("secret"); secret != document->end() && secret->is_string()) {
        const auto decoded = platform::Base64::decodeStrict(secret->get<std::string>());
        if (decoded && !decoded->empty())
            return true;
    }
    return false;
}

// Takes an optional so that the result of a failed read can be passed in directly. No file, no
// JSON object and no string id all give an empty value.
std::optional<std::string> HomeDirMigration::machineID(const std::optional<std::string>& bytes) {
    if (!bytes)
        return std::nullopt;
    auto document = platform::json::tryParse(*bytes);
    if (!document || !document->is_object())
        return std::nullopt;
    const auto found = document->find("machineId");
    if (found == document->end() || !found->is_string())
        return std::nullopt;
    return found->get<std::string>();
}

// Throws on the first difference and returns only when the copy may take the original's place. It
// reads the source again, so a file changed since it was copied also stops the move.
void HomeDirMigration::verify(const std::vector<std::string>& copied, const fs::path& copy,
                              const fs::path& source) const {
    auto fail = [](std::string detail) {
        return MigrationError{MigrationError::Kind::verificationFailed, std::move(detail)};
    };
    HomeMoveCompareBuffers buffers;
    for (const auto& rel : copied)
        if (!homeMoveSameBytes(source / rel, copy / rel, buffers))
            throw fail(rel + " differs from the original");
    // The test is on the source, so a home without this file passes. A source entry that is a
    // symlink was skipped by the copy; the read then finds nothing and the move is refused.
    if (homeMoveEntryExists(source / "access.key")) {
        const auto key = homeMoveRead(copy / "access.key");
        if (!key || !credentialsParse(*key))
            throw fail("access.key in the copy does not parse");
        struct stat st {};
        // The mode must be exactly 0600; a narrower one such as 0400 fails too.
        if (::stat((copy / "access.key").c_str(), &st) != 0 || (st.st_mode & 07777) != 0600)
            throw fail("access.key is not owner-only");
    }
    if (homeMoveEntryExists(source / "settings.json")) {
        // Two empty values are equal, so settings without an id on either side pass; an id present
        // on one side only does not.
        if (machineID(homeMoveRead(source / "settings.json")) !=
            machineID(homeMoveRead(copy / "settings.json")))
            throw fail("machineId in the copy does not match");
    }
}

// Carries out the move while `resolve` holds the lock. Up to the first rename only the temporary
// directory is written, so a failure there costs nothing but that copy. Throws `MigrationError`
// with the stage that failed; returning means that the new directory is in place.
void HomeDirMigration::migrate(bool replacingSkeleton) const {
    const auto previous = previousDirectory();
    const auto fresh = newDirectory();
    // A sibling of both homes, because a rename cannot cross file systems. The pid lets
    // `cleanStaleTemporaryDirectories` tell a live copy from an abandoned one.
    const auto temp = homeDirectory / (std::string(temporaryPrefix) + std::to_string(ownPID));
    // Done before anything is created, so a daemon that does not stop leaves nothing to clean up.
    retireLegacyDaemon();
    const auto stamp = utcStamp(now());
    const auto preMerge = homeDirectory / (std::string(newDirectoryName) + ".pre-merge-" + stamp);
    const auto retired = homeDirectory / (previous.filename().string() + ".pre-zentrova-" + stamp);

    homeMoveRemove(temp);
    if (::mkdir(temp.c_str(), 0700) != 0) {
        // Saved first, as the removal may change errno.
        const int error = errno;
        homeMoveRemove(temp);
        throw MigrationError{MigrationError::Kind::copyFailed,
                             "cannot create " + temp.string() + ": " + homeMoveErrnoText(error)};
    }
    try {
        const auto copied = copyContents(previous, temp);
        // Checked before the skeleton is merged in, while the copy holds nothing but files of the
        // previous home.
        verify(copied, temp, previous);
        if (replacingSkeleton) {
            int error = 0;
            for (const auto& name : homeMoveList(fresh, error)) {
                // The previous home wins, by whole top-level entry: if both have a folder "x",
                // nothing from the skeleton's "x" is merged, and it stays only in the pre-merge
                // directory. The skeleton's "logs" does come over, since the copy leaves logs out.
                if (homeMoveEntryExists(temp / name))
                    continue;
                std::error_code ec;
                fs::copy(fresh / name, temp / name,
                         fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
                if (ec)
                    throw MigrationError{MigrationError::Kind::copyFailed, name + ": " + ec.message()};
            }
        }
        try {
            platform::Files::createDirectories(temp / "logs");
            // Written while the directory still has its temporary name, so the new home already
            // counts as complete at the moment the rename makes it visible.
            writeMarker(temp, previous.string());
        } catch (const std::exception& e) {
            throw MigrationError{MigrationError::Kind::copyFailed, e.what()};
        }
    } catch (...) {
        // Covers each failure from copying to the marker: the half-made copy goes and the same
        // exception continues to the caller.
        homeMoveRemove(temp);
        throw;
    }
    int error = 0;
    // The skeleton must make room, since the next rename refuses an existing target. It is kept
    // under the pre-merge name and not deleted.
    if (replacingSkeleton && !homeMoveRenameNoReplace(fresh, preMerge, error)) {
        homeMoveRemove(temp);
        throw MigrationError{MigrationError::Kind::renameFailed, "cannot move the empty " + fresh.string() +
                                                                     " aside: " + homeMoveErrnoText(error)};
    }
    if (!homeMoveRenameNoReplace(temp, fresh, error)) {
        // Putting the skeleton back uses its own error variable, so the message below still gives
        // the reason the main rename failed.
        int ignored = 0;
        if (replacingSkeleton)
            homeMoveRenameNoReplace(preMerge, fresh, ignored);
        homeMoveRemove(temp);
        throw MigrationError{MigrationError::Kind::renameFailed, homeMoveErrnoText(error)};
    }
    // The new home is already in use from here on, so a failure is logged and not thrown. The old
    // directory is renamed and not deleted, which keeps the original data; if it stays under its
    // old name, the next launch still picks the complete new one.
    if (homeMoveRenameNoReplace(previous, retired, error))
        log("retired " + previous.string() + " as " + retired.string());
    else
        log("could not retire " + previous.string() + ": " + homeMoveErrnoText(error));
}

// MARK: - Launch

bool HomeDirStartup::launchNeedsMigration(const HomeDirMigration& migration,
                                          const std::map<std::string, std::string>& environment) {
    // A custom home set in the environment rules out the move; an empty value counts as not set.
    if (const auto custom = environment.find("ZENTROVA_HOME_DIR");
        custom != environment.end() && !custom->second.empty())
        return false;
    return migration.needsMigration();
}

void HomeDirStartup::resolveOffMain(HomeDirMigration migration,
                                    std::shared_ptr<HomeDirMigrationLogBuffer> logBuffer,
                                    std::function<void(std::function<void()>)> post,
                                    std::function<void(const HomeDirMigration::Result&)> completion,
                                    const platform::Executor& executor) {
    // The move copies folders and may wait up to 15 s for an earlier daemon to stop: blocking work,
    // which the task hands to the blocking pool.
    platform::Runtime::spawn(executor,
                             [migration = std::move(migration), logBuffer = std::move(logBuffer),
                              post = std::move(post),
                              completion = std::move(completion)]() mutable -> platform::Async<void> {
                                 // Filled by reference from the blocking pool; this is sound
                                 // because the coroutine is suspended, with the variable alive,
                                 // until that work is done.
                                 std::optional<HomeDirMigration::Result> result;
                                 co_await platform::Runtime::runBlocking([&] {
                                     result = migration.resolve();
                                     // Flushed only now, because `resolve` has just settled which
                                     // directory the log belongs in.
                                     if (logBuffer)
                                         logBuffer->flush(result->homeURL);
                                 });
                                 // The callable gets its own copy of the result, as it may run
                                 // after this coroutine has ended.
                                 post([result = *result, completion = std::move(completion)] {
                                     // Stored before the completion runs, so the completion can
                                     // already read it.
                                     preResolved() = result;
                                     if (completion)
                                         completion(result);
                                 });
                             });
}

// Empty until a posted callable has stored a result. It has no lock of its own, so it should be
// used from the thread that `post` runs its callables on.
std::optional<HomeDirMigration::Result>& HomeDirStartup::preResolved() {
    static std::optional<HomeDirMigration::Result> result;
    return result;
}

LiveHomeDirectoryMove::LiveHomeDirectoryMove(std::function<void(std::function<void()>)> post,
                                             std::function<void(const fs::path&)> legacyDaemonStopper,
                                             platform::Executor executor)
    : post_(std::move(post))
    , legacyDaemonStopper_(std::move(legacyDaemonStopper))
    , executor_(std::move(executor)) {
    // Tests the member because the parameter has been moved from. Failing here reports a missing
    // stopper at construction rather than at the first launch check.
    if (!legacyDaemonStopper_)
        throw std::invalid_argument("the move of the data home needs the legacy daemon's stop");
}

bool LiveHomeDirectoryMove::launchNeedsMigration() {
    std::map<std::string, std::string> environment;
    if (const char* custom = std::getenv("ZENTROVA_HOME_DIR"))
        environment["ZENTROVA_HOME_DIR"] = custom;
    // Only the migration is needed for this look at the disk; its log buffer is not flushed. The
    // stopper is copied, so it is still there for the move itself.
    return HomeDirStartup::launchNeedsMigration(HomeDirMigration::live(legacyDaemonStopper_).first,
                                                environment);
}

// The completion gets no result; it can read the chosen home from `HomeDirStartup::preResolved`,
// which is set before it is called.
void LiveHomeDirectoryMove::resolveOffMain(std::function<void()> completion) {
    auto [migration, buffer] = HomeDirMigration::live(legacyDaemonStopper_);
    HomeDirStartup::resolveOffMain(
        std::move(migration), std::move(buffer), post_,
        [completion = std::move(completion)](const HomeDirMigration::Result&) {
            if (completion)
                completion();
        },
        executor_);
}

} // namespace zentrova::app
