/*
 * Lists directories and reads bounded pieces of files through POSIX calls, turning a failed call
 * into an empty list or nullopt. The three read methods open the path through FileHandle, settle a
 * start offset and a limit, and leave the copying to readAt. Nothing is kept between calls, so a
 * file may grow, shrink or vanish between a listing and a later read.
 */
#include "app/Usage/LocalUsageFileSystem.hpp"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zentrova::app {

namespace {

// Owns one descriptor for the length of a read. Copying is deleted because two owners would close
// the same number twice.
class FileHandle {
public:
    // O_NONBLOCK keeps the open from waiting for a writer when the path is a FIFO. A failed open
    // leaves -1, which callers must check.
    explicit FileHandle(const std::string& path)
        : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK)) {}
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    int fd() const { return fd_; }

private:
    int fd_;
};

// Reads at most `maxBytes` from `offset` on; stops early at the end of the file.
std::optional<std::string> readAt(int fd, std::int64_t offset, std::int64_t maxBytes) {
    struct stat st {};
    // A read-only open succeeds on a directory, so directories are turned away here.
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode))
        return std::nullopt;
    std::string out;
    // Only a reservation hint, capped at 64 MiB; the loop decides what is read. For a 10 MiB file,
    // offset 8 MiB and limit 4 MiB reserve 2 MiB.
    std::int64_t expected = S_ISREG(st.st_mode) ? std::max<std::int64_t>(0, st.st_size - offset) : 0;
    out.reserve(static_cast<std::size_t>(std::min(maxBytes, std::min<std::int64_t>(expected, 1 << 26))));
    char buffer[65536];
    while (static_cast<std::int64_t>(out.size()) < maxBytes) {
        auto want = static_cast<std::size_t>(
            std::min<std::int64_t>(sizeof buffer, maxBytes - static_cast<std::int64_t>(out.size())));
        // A short read is no end: the next pass continues at offset plus the bytes already held.
        ssize_t got = ::pread(fd, buffer, want, static_cast<off_t>(offset) + static_cast<off_t>(out.size()));
        if (got < 0) {
            // A read interrupted by a signal is repeated; another error drops the bytes gathered
            // so far.
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        if (got == 0)
            break;
        out.append(buffer, static_cast<std::size_t>(got));
    }
    return out;
}

UsageFileEntry::Date modifiedOf(const struct stat& st) {
    using namespace std::chrono;
    return UsageFileEntry::Date(
        duration_cast<system_clock::duration>(seconds(st.st_mtim.tv_sec) + nanoseconds(st.st_mtim.tv_nsec)));
}

std::string joined(const std::string& directory, const std::string& name) {
    if (!directory.empty() && directory.back() == '/')
        return directory + name;
    return directory + "/" + name;
}

} // namespace

bool LocalUsageFileSystem::exists(const std::string& path) const {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

std::vector<UsageFileEntry> LocalUsageFileSystem::list(const std::string& path) const {
    std::vector<UsageFileEntry> out;
    int dirFd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return out;
    DIR* dir = ::fdopendir(dirFd);
    // fdopendir takes over dirFd only on success. After that closedir closes it, so closing it by
    // hand belongs to this branch alone.
    if (dir == nullptr) {
        ::close(dirFd);
        return out;
    }
    while (struct dirent* child = ::readdir(dir)) {
        std::string name = child->d_name;
        // Also skips "." and "..", which would otherwise lead a caller back into the same tree.
        if (name.empty() || name.front() == '.')
            continue;
        // Following the link here reads the target's facts; a dangling link fails and is left out.
        struct stat st {};
        if (::fstatat(dirFd, name.c_str(), &st, 0) != 0)
            continue;
        UsageFileEntry entry;
        entry.name = name;
        entry.path = joined(path, name);
        entry.isDirectory = S_ISDIR(st.st_mode);
        entry.size = static_cast<std::int64_t>(st.st_size);
        entry.modified = modifiedOf(st);
        out.push_back(std::move(entry));
    }
    ::closedir(dir);
    return out;
}

std::optional<std::string> LocalUsageFileSystem::readHead(const std::string& path,
                                                          std::int64_t maxBytes) const {
    FileHandle file(path);
    if (file.fd() < 0)
        return std::nullopt;
    return readAt(file.fd(), 0, std::max<std::int64_t>(maxBytes, 0));
}

std::optional<std::string> LocalUsageFileSystem::readTail(const std::string& path,
                                                          std::int64_t maxBytes) const {
    FileHandle file(path);
    if (file.fd() < 0)
        return std::nullopt;
    struct stat st {};
    if (::fstat(file.fd(), &st) != 0)
        return std::nullopt;
    std::int64_t limit = std::max<std::int64_t>(maxBytes, 0);
    std::int64_t size = static_cast<std::int64_t>(st.st_size);
    // With size 100 and limit 30 the read starts at 70, which may be the middle of a line.
    std::int64_t start = size > limit ? size - limit : 0;
    // Bytes appended after the size was taken are not read: the piece stays within the limit.
    return readAt(file.fd(), start, limit);
}

std::optional<std::string> LocalUsageFileSystem::readRange(const std::string& path, std::int64_t offset,
                                                           std::int64_t maxBytes) const {
    // An offset past the end is no failure: readAt then returns an empty string.
    if (offset < 0 || maxBytes < 0)
        return std::nullopt;
    FileHandle file(path);
    if (file.fd() < 0)
        return std::nullopt;
    return readAt(file.fd(), offset, maxBytes);
}

std::optional<std::string> LocalUsageFileSystem::openablePath(const std::string& path) const {
    return path;
}

} // namespace zentrova::app
