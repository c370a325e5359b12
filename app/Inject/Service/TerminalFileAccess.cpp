#include "app/Inject/Service/TerminalFileAccess.hpp"

#include "kit/Files/TerminalFileRules.hpp"
#include "platform/SecureRandom.hpp"
#include "platform/crypto/Bytes.hpp"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zentrova::app {

namespace {

using Rules = kit::TerminalFileRules;
using Failure = TerminalFileAccess::Failure;

std::optional<std::string> realPath(const std::string& path, int& error) {
    char buffer[PATH_MAX];
    if (::realpath(path.c_str(), buffer) == nullptr) {
        error = errno;
        return std::nullopt;
    }
    error = 0;
    return std::string(buffer);
}

bool below(const std::string& path, const std::string& rootReal) {
    std::string prefix = rootReal == "/" ? "/" : rootReal + "/";
    return path == rootReal || path.starts_with(prefix);
}

std::int64_t modifiedMs(const struct stat& info) {
    return static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1'000'000;
}

/// The whole file, or the errno of the failure.
std::optional<std::string> readAll(const std::string& path, int& error) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return std::nullopt;
    }
    std::string data;
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            data.append(buffer, static_cast<std::size_t>(n));
            if (data.size() > static_cast<std::size_t>(Rules::maxBytes) + 1)
                break;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            error = errno;
            ::close(fd);
            return std::nullopt;
        }
        break;
    }
    ::close(fd);
    error = 0;
    return data;
}

std::string hashOf(std::string_view data) {
    return Rules::sha256Hex(platform::bytesOf(data));
}

std::string describe(int error) {
    return std::string(std::strerror(error)).substr(0, 120);
}

/// Writes all of `data` to `fd`; the errno of a failure, else 0.
int writeAll(int fd, std::string_view data) {
    std::size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

} // namespace

namespace {

std::string_view reasonOf(Failure::Code code) {
    using Code = Failure::Code;
    switch (code) {
    case Code::conflict:
        return Rules::conflict;
    case Code::io:
        return Rules::io;
    case Code::outsideProject:
        return Rules::outsideProject;
    case Code::notFound:
        return Rules::notFound;
    case Code::tooBig:
        return Rules::tooBig;
    case Code::notRegular:
        return Rules::notRegular;
    case Code::protectedPath:
        return Rules::protectedPath;
    case Code::noPermission:
        return Rules::noPermission;
    }
    return Rules::io;
}

} // namespace

TerminalFileAccess::Failure::Failure(Code c, std::string d)
    : Error("terminal file access: " + std::string(reasonOf(c)) + (d.empty() ? "" : " (" + d + ")"))
    , code(c)
    , detail(std::move(d)) {}

std::string_view TerminalFileAccess::Failure::reason() const {
    return reasonOf(code);
}

void TerminalFileAccess::checkNotProtected(const std::string& real, const std::string& rootReal) {
    std::string relative;
    if (real != rootReal)
        relative = rootReal == "/" ? real.substr(1) : real.substr(std::min(real.size(), rootReal.size() + 1));
    std::size_t start = 0;
    while (start <= relative.size()) {
        std::size_t end = relative.find('/', start);
        if (end == std::string::npos)
            end = relative.size();
        std::string_view piece(relative.data() + start, end - start);
        if (piece == ".git" || piece == ".zentrova")
            throw Failure::of(Failure::Code::protectedPath);
        start = end + 1;
    }
}

TerminalFileAccess::Resolved TerminalFileAccess::resolve(std::string_view path) const {
    using Code = Failure::Code;
    if (path.empty() || path.size() > Rules::maxPathLength || path.find('\0') != std::string_view::npos)
        throw Failure::of(Code::outsideProject);
    for (std::size_t start = 0; start <= path.size();) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos)
            end = path.size();
        if (path.substr(start, end - start) == "..")
            throw Failure::of(Code::outsideProject);
        start = end + 1;
    }
    int error = 0;
    auto rootReal = realPath(root_, error);
    if (!rootReal) {
        if (error == EPERM || error == EACCES)
            throw Failure::of(Code::noPermission);
        if (error == ENOENT || error == ENOTDIR)
            throw Failure::of(Code::notFound);
        throw Failure::io("project-root-unresolvable");
    }
    std::string candidate = path.front() == '/' ? std::string(path) : *rootReal + "/" + std::string(path);
    if (auto real = realPath(candidate, error)) {
        if (!below(*real, *rootReal))
            throw Failure::of(Code::outsideProject);
        checkNotProtected(*real, *rootReal);
        return {*real, true};
    }
    if (error == EACCES || error == EPERM)
        throw Failure::of(Code::noPermission);
    std::string trimmed = candidate;
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.pop_back();
    std::size_t slash = trimmed.rfind('/');
    std::string parent = slash == 0 ? "/" : trimmed.substr(0, slash);
    std::string last = trimmed.substr(slash + 1);
    auto parentReal = realPath(parent, error);
    if (!parentReal || !below(*parentReal, *rootReal))
        throw Failure::of(Code::notFound);
    std::string result = (*parentReal == "/" ? std::string() : *parentReal) + "/" + last;
    struct stat info {};
    if (::lstat(result.c_str(), &info) == 0)
        throw Failure::of(Code::outsideProject);
    checkNotProtected(result, *rootReal);
    return {result, false};
}

kit::TerminalFileStamp
TerminalFileAccess::stamp(std::string_view path,
                          const std::optional<kit::TerminalFileStamp>& previous) const {
    kit::TerminalFileStamp absent;
    absent.path = std::string(path);
    Resolved resolved;
    try {
        resolved = resolve(path);
    } catch (const Failure&) {
        return absent;
    }
    if (!resolved.exists)
        return absent;
    struct stat info {};
    if (::stat(resolved.real.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return absent;
    kit::TerminalFileStamp stamp;
    stamp.path = std::string(path);
    stamp.exists = true;
    stamp.size = static_cast<std::int64_t>(info.st_size);
    stamp.modified = modifiedMs(info);
    if (previous && previous->exists && previous->size == stamp.size &&
        previous->modified == stamp.modified && previous->hash) {
        stamp.hash = previous->hash;
        return stamp;
    }
    if (stamp.size > Rules::maxBytes)
        return stamp;
    int error = 0;
    if (auto data = readAll(resolved.real, error);
        data && data->size() <= static_cast<std::size_t>(Rules::maxBytes))
        stamp.hash = hashOf(*data);
    return stamp;
}

TerminalFileAccess::ReadResult TerminalFileAccess::read(std::string_view path) const {
    using Code = Failure::Code;
    Resolved resolved = resolve(path);
    struct stat info {};
    if (!resolved.exists || ::stat(resolved.real.c_str(), &info) != 0)
        throw Failure::of(Code::notFound);
    if (!S_ISREG(info.st_mode))
        throw Failure::of(Code::notRegular);
    if (info.st_size > Rules::maxBytes)
        throw Failure::of(Code::tooBig);
    int error = 0;
    auto data = readAll(resolved.real, error);
    if (!data) {
        if (error == EPERM || error == EACCES)
            throw Failure::of(Code::noPermission);
        throw Failure::io(describe(error));
    }
    if (data->size() > static_cast<std::size_t>(Rules::maxBytes))
        throw Failure::of(Code::tooBig);
    ReadResult result;
    result.stamp.path = std::string(path);
    result.stamp.exists = true;
    result.stamp.size = static_cast<std::int64_t>(data->size());
    result.stamp.modified = modifiedMs(info);
    result.stamp.hash = hashOf(*data);
    result.data = std::move(*data);
    return result;
}

kit::TerminalFileStamp TerminalFileAccess::write(std::string_view path, std::string_view data,
                                                 const std::optional<std::string>& expectedHash) const {
    using Code = Failure::Code;
    if (data.size() > static_cast<std::size_t>(Rules::maxBytes))
        throw Failure::of(Code::tooBig);
    Resolved resolved = resolve(path);
    mode_t mode = 0644;
    if (resolved.exists) {
        struct stat info {};
        if (::stat(resolved.real.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
            throw Failure::of(Code::notRegular);
        if (!expectedHash || info.st_size > Rules::maxBytes)
            throw Failure::conflict(stamp(path));
        int error = 0;
        auto current = readAll(resolved.real, error);
        if (!current || hashOf(*current) != *expectedHash)
            throw Failure::conflict(stamp(path));
        mode = info.st_mode & 07777;
    } else if (expectedHash) {
        throw Failure::conflict(stamp(path));
    }

    std::string directory = resolved.real.substr(0, resolved.real.rfind('/'));
    if (directory.empty())
        directory = "/";
    std::string temp = (directory == "/" ? std::string() : directory) + "/.kx-save-" +
                       platform::SecureRandom::upperCaseUUID().substr(0, 8);
    // Created exclusively and synced before the rename, so a crash leaves the old file or the whole
    // new one, never an empty file in its place.
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        int error = errno;
        if (error == EPERM || error == EACCES)
            throw Failure::of(Code::noPermission);
        throw Failure::io(describe(error));
    }
    int error = writeAll(fd, data);
    if (error == 0 && ::fsync(fd) != 0)
        error = errno;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error != 0) {
        ::unlink(temp.c_str());
        throw Failure::io(describe(error));
    }
    (void)::chmod(temp.c_str(), mode);
    if (::rename(temp.c_str(), resolved.real.c_str()) != 0) {
        int renameError = errno;
        ::unlink(temp.c_str());
        throw Failure::io("rename " + std::to_string(renameError));
    }
    int dirFd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return stamp(path);
}

} // namespace zentrova::app
