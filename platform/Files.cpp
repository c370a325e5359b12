/*
 * Reads, replaces, renames and removes files through POSIX calls, turning a failed call into a
 * FileError where the caller must know. An atomic write keeps a fixed order: make the parent
 * folders, fill a uniquely named temporary beside the target, sync it, rename it over the target,
 * then sync the folder. removeStaleTemporaries recognises left-overs by the name pattern that
 * temporaryPathFor gives them, so the two must change together.
 */
#include "platform/Files.hpp"

#include "platform/FileDescriptor.hpp"
#include "platform/SecureRandom.hpp"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <utility>

namespace zentrova::platform {

namespace fs = std::filesystem;

FileError::Code FileError::codeFor(int err) {
    switch (err) {
    case ENOENT:
        return FileError::Code::notFound;
    case EACCES:
    case EPERM:
        return FileError::Code::accessDenied;
    case EEXIST:
        return FileError::Code::alreadyExists;
    default:
        return FileError::Code::ioFailure;
    }
}

namespace {

// The default argument reads errno at the moment of the call, so call this straight after the
// failing system call, before another one can overwrite errno.
[[noreturn]] void fail(const fs::path& path, const std::string& operation, int err = errno) {
    throw FileError(FileError::codeFor(err), path, err, operation);
}

} // namespace

void Files::syncDirectory(const fs::path& dir) {
    int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

FileError::FileError(Code c, fs::path p, int e, const std::string& op)
    : Error(op + " '" + p.string() + "': " + std::strerror(e))
    , code(c)
    , path(std::move(p))
    , errnoValue(e)
    , operation(op) {}

void Files::createDirectories(const fs::path& path, unsigned mode, bool enforceMode) {
    if (path.empty())
        return;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        if (!S_ISDIR(st.st_mode))
            fail(path, "create directory", ENOTDIR);
        if (enforceMode && (st.st_mode & 07777) != mode && ::chmod(path.c_str(), mode) != 0)
            fail(path, "chmod directory");
        return;
    }
    // Ancestors come first: for a/b/c with only a present, the calls climb to a, then make a/b and
    // a/b/c. The root is its own parent, which ends the climb. An existing ancestor keeps its
    // mode, since enforceMode is passed as false.
    if (path.has_parent_path() && path.parent_path() != path)
        createDirectories(path.parent_path(), mode, false);
    // Another process may make the folder between the stat and this call, so EEXIST is no failure.
    if (::mkdir(path.c_str(), mode) != 0 && errno != EEXIST)
        fail(path, "create directory");
    // mkdir honours the umask; a private folder must be private whatever the umask is.
    ::chmod(path.c_str(), mode);
}

void Files::createDirectories(const fs::path& path, std::error_code& error, unsigned mode) {
    error.clear();
    try {
        createDirectories(path, mode, false);
    } catch (const FileError& e) {
        error = std::error_code(e.errnoValue, std::generic_category());
    }
}

void Files::writeAtomically(const fs::path& path, std::string_view bytes, const WriteOptions& options) {
    const fs::path dir = path.parent_path();
    if (options.createParents && !dir.empty())
        createDirectories(dir, options.directoryMode);
    const fs::path temp = temporaryPathFor(path);
    FileDescriptor fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, options.fileMode));
    if (fd.get() < 0)
        fail(temp, "create temporary file");
    auto cleanup = [&](const std::string& operation) {
        // Saved first because unlink may overwrite errno, and the error must tell why the step
        // itself failed.
        int err = errno;
        ::unlink(temp.c_str());
        fail(path, operation, err);
    };
    // The umask can strip bits from the mode given to open; fchmod sets it exactly.
    if (::fchmod(fd.get(), options.fileMode) != 0)
        cleanup("chmod temporary file");
    const char* data = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        // A write may take fewer bytes than asked: if 4 of 10 go out, the next round offers the
        // remaining 6.
        ssize_t n = ::write(fd.get(), data, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            cleanup("write");
        }
        data += n;
        left -= static_cast<size_t>(n);
    }
    // The bytes must be on disk before the rename, or a power loss could leave the final name on
    // incomplete content.
    if (::fsync(fd.get()) != 0)
        cleanup("fsync");
    // Released before closing, so the destructor does not close the same number again, even when
    // close reports an error.
    if (::close(fd.release()) != 0)
        cleanup("close");
    if (::rename(temp.c_str(), path.c_str()) != 0)
        cleanup("rename");
    syncDirectory(dir);
}

fs::path Files::temporaryPathFor(const fs::path& target) {
    return target.parent_path() /
           ("." + target.filename().string() + "." + SecureRandom::upperCaseUUID() + ".tmp");
}

namespace {

/// "." + a name + "." + a UUID (either case) + ".tmp", as `temporaryPathFor` writes it.
bool isTemporaryName(std::string_view name) {
    constexpr std::string_view suffix = ".tmp";
    constexpr std::size_t uuidLength = 36;
    if (name.size() < 1 + 1 + 1 + uuidLength + suffix.size() || name.front() != '.' ||
        !name.ends_with(suffix))
        return false;
    // The shortest match has 43 characters: with a one-letter name the dots sit at 0 and 2, the
    // UUID starts at 43 - 4 - 36 = 3 and the suffix at 39.
    const auto uuid = name.substr(name.size() - suffix.size() - uuidLength, uuidLength);
    if (name[name.size() - suffix.size() - uuidLength - 1] != '.')
        return false;
    for (std::size_t i = 0; i < uuid.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? uuid[i] != '-' : !std::isxdigit(static_cast<unsigned char>(uuid[i])))
            return false;
    }
    return true;
}

} // namespace

std::size_t Files::removeStaleTemporaries(const fs::path& directory) {
    constexpr time_t staleAfterSeconds = 60;
    DIR* dir = ::opendir(directory.c_str());
    if (!dir)
        return 0;
    // This descriptor belongs to dir and is closed by closedir. Using it for the stat and the
    // unlink keeps both in the folder that was opened, even if its path is renamed meanwhile.
    const int dirFd = ::dirfd(dir);
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    std::size_t removed = 0;
    while (const dirent* entry = ::readdir(dir)) {
        if (!isTemporaryName(entry->d_name))
            continue;
        struct stat st {};
        if (::fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
            continue;
        // A file exactly 60 seconds old stays, one of 61 goes; a modification time in the future
        // gives a negative age and stays too.
        if (now.tv_sec - st.st_mtim.tv_sec <= staleAfterSeconds)
            continue;
        if (::unlinkat(dirFd, entry->d_name, 0) == 0)
            ++removed;
    }
    ::closedir(dir);
    return removed;
}

std::optional<std::string> Files::read(const fs::path& path) {
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        if (errno == ENOENT)
            return std::nullopt;
        fail(path, "open");
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) == 0 && S_ISDIR(st.st_mode))
        fail(path, "read", EISDIR);
    std::string out;
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail(path, "read");
        }
        if (n == 0)
            break;
        out.append(buffer, static_cast<size_t>(n));
    }
    return out;
}

void Files::renameNoReplace(const fs::path& from, const fs::path& to) {
#ifdef SYS_renameat2
    if (::syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return;
    // EINVAL and ENOSYS mean the flag or the call is not supported here, so the link below is
    // tried; another errno is final.
    if (errno != EINVAL && errno != ENOSYS)
        fail(to, "rename");
#endif
    // File systems without RENAME_NOREPLACE: a hard link fails on an existing target, like the rename.
    if (::link(from.c_str(), to.c_str()) != 0)
        fail(to, "rename");
    ::unlink(from.c_str());
}

std::optional<fs::path> Files::moveAsideUnreadable(const fs::path& path, std::int64_t nowMs) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno == ENOENT)
            return std::nullopt;
        fail(path, "stat");
    }
    const std::string base = path.filename().string() + ".unreadable-" + std::to_string(nowMs);
    for (int attempt = 0; attempt < 1000; ++attempt) {
        fs::path target = path.parent_path() / (attempt == 0 ? base : base + "-" + std::to_string(attempt));
        try {
            renameNoReplace(path, target);
            return target;
        } catch (const FileError& e) {
            // Only a taken name leads to another try: first base, then base-1, up to base-999.
            // Another failure is thrown on at once.
            if (e.code != FileError::Code::alreadyExists)
                throw;
        }
    }
    fail(path, "move aside", EEXIST);
}

bool Files::remove(const fs::path& path) {
    if (::unlink(path.c_str()) == 0)
        return true;
    if (errno == ENOENT)
        return false;
    fail(path, "remove");
}

} // namespace zentrova::platform
