/*
 * Keeps files and their directories closed to group and others; the mask 0077 picks out exactly
 * those permission bits. A write prepares the directory, lets the atomic writer replace the target
 * and sorts its errors by the step that failed. A separate check compares mode, owner and content,
 * so that a caller can skip a needless write.
 */
#include "kit/Crypto/PrivateFile.hpp"

#include "platform/FileDescriptor.hpp"
#include "platform/Files.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace zentrova::kit {

namespace fs = std::filesystem;
using platform::FileError;

PrivateFile::WriteError::WriteError(Code c, std::int32_t errnoValue)
    : Error(std::string(c == Code::openFailed ? "private file could not be written: "
                                              : "private file could not be moved into place: ") +
            std::strerror(errnoValue))
    , code(c)
    , errnoCode(errnoValue) {}

void PrivateFile::ensurePrivateDirectory(const fs::path& directory, bool tightenExisting) {
    struct stat st {};
    // Has to be asked before the creation step, after which a new directory and an old one look
    // alike.
    const bool existed = ::stat(directory.c_str(), &st) == 0;
    platform::Files::createDirectories(directory, directoryMode);
    if (!existed || !tightenExisting)
        return;
    // An existing 0755 directory gives 0055 and is tightened; 0700 gives 0 and is left as it is.
    if (::stat(directory.c_str(), &st) != 0 || (st.st_mode & 0077) == 0)
        return;
    ::chmod(directory.c_str(), directoryMode);
}

void PrivateFile::write(std::string_view bytes, const fs::path& target, bool tightenExistingDirectory) {
    const fs::path directory = target.has_parent_path() ? target.parent_path() : fs::path(".");
    ensurePrivateDirectory(directory, tightenExistingDirectory);
    platform::WriteOptions options;
    options.fileMode = fileMode;
    // The directory was made above with its private mode, so the writer has no parents to create.
    options.createParents = false;
    try {
        platform::Files::writeAtomically(target, bytes, options);
    } catch (const FileError& e) {
        // The operation name tells which step failed; a failed write of the bytes keeps its
        // FileError, and steps other than these two become openFailed.
        if (e.operation == "rename")
            throw WriteError(WriteError::Code::renameFailed, e.errnoValue);
        if (e.operation == "write")
            throw;
        throw WriteError(WriteError::Code::openFailed, e.errnoValue);
    }
}

bool PrivateFile::holds(const fs::path& target, std::string_view bytes) noexcept {
    try {
        const fs::path directory = target.has_parent_path() ? target.parent_path() : fs::path(".");
        struct stat folder {};
        if (::stat(directory.c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode) ||
            (folder.st_mode & 0077) != 0)
            return false;
        // O_NOFOLLOW refuses a symbolic link as the target, and fstat on the open descriptor
        // examines the very file that is read below.
        platform::FileDescriptor fd(::open(target.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
        struct stat file {};
        if (fd.get() < 0 || ::fstat(fd.get(), &file) != 0 || !S_ISREG(file.st_mode) ||
            file.st_uid != ::geteuid() || (file.st_mode & 0077) != 0 ||
            static_cast<std::uint64_t>(file.st_size) != bytes.size())
            return false;
        std::string held(bytes.size(), '\0');
        std::size_t at = 0;
        // A read may deliver fewer bytes than asked; an interrupted one is repeated, and an early
        // end means the file shrank after fstat.
        while (at < held.size()) {
            const ssize_t n = ::read(fd.get(), held.data() + at, held.size() - at);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            at += static_cast<std::size_t>(n);
        }
        char more = 0;
        // One further read must find the end, or a file that grew after fstat would match on its
        // first bytes alone.
        return ::read(fd.get(), &more, 1) == 0 && held == bytes;
    } catch (...) {
        return false;
    }
}

void PrivateFile::tighten(const fs::path& file) noexcept {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0)
        return;
    if ((st.st_mode & 0077) != 0)
        ::chmod(file.c_str(), fileMode);
}

} // namespace zentrova::kit
