/*
 * Keeps the endpoint file and its token in one private directory. publish prepares the directory,
 * writes a fresh token and then the file that points to it; currentToken reads the token back, and
 * remove deletes both along with the socket. One lock serializes these calls within the process,
 * while other processes are handled by refusing symbolic links and by replacing files whole
 * through atomicWrite.
 */
#include "app/MCP/McpEndpointStore.hpp"

#include "app/MCP/McpEndpointError.hpp"
#include "domain/Security/FileLocationGuard.hpp"
#include "platform/Files.hpp"
#include "platform/SecureRandom.hpp"
#include "platform/text/Text.hpp"

#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace zentrova::app::mcp {

namespace {

enum class Entry { none, link, directory, other };

// Uses lstat, which reports a link itself instead of its target. Any lstat failure reads as none,
// not just a missing entry.
Entry examine(const fs::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0)
        return Entry::none;
    if (S_ISLNK(info.st_mode))
        return Entry::link;
    if (S_ISDIR(info.st_mode))
        return Entry::directory;
    return Entry::other;
}

bool isTrimmed(char32_t c) {
    return platform::text::isWhiteSpace(c);
}

} // namespace

fs::path McpEndpointStore::applicationDirectory() {
    return domain::FileLocationGuard::applicationDataDirectory() / "mcp";
}

McpEndpointStore::McpEndpointStore(fs::path directory)
    : directory_(std::move(directory)) {}

fs::path McpEndpointStore::ensureDirectory() {
    std::lock_guard guard(lock_);
    ensureDirectoryLocked();
    return directory_;
}

// The caller holds lock_. A link or a non-directory at the path is refused, a missing directory is
// created, and an existing one is kept with its mode reset.
void McpEndpointStore::ensureDirectoryLocked() {
    switch (examine(directory_)) {
    case Entry::link:
        throw McpEndpointError::symlinkRefused(directory_.string());
    case Entry::other:
        throw McpEndpointError::inaccessible();
    case Entry::directory:
        break;
    case Entry::none: {
        // A failed creation shows in the mode change below.
        std::error_code ignored;
        platform::Files::createDirectories(directory_, ignored);
        break;
    }
    }
    // chmod follows links: look once more, so a link put in place meanwhile is refused, not followed.
    if (examine(directory_) == Entry::link)
        throw McpEndpointError::symlinkRefused(directory_.string());
    // Only the owner may enter, list or change the directory. This also fails when the creation
    // above did not work, which is why that error can be ignored.
    if (::chmod(directory_.c_str(), 0700) != 0)
        throw McpEndpointError::inaccessible();
    // The folder is this store's, and its writes name their temporaries as atomic writes do.
    platform::Files::removeStaleTemporaries(directory_);
}

// The caller holds lock_ and has prepared the directory. The previous token is replaced, so it no
// longer matches what currentToken gives.
std::string McpEndpointStore::writeNewTokenLocked() {
    auto token = randomToken();
    auto path = tokenPath();
    if (examine(path) == Entry::link)
        throw McpEndpointError::symlinkRefused(path.string());
    atomicWrite(token, path, 0600);
    return token;
}

McpEndpoint McpEndpointStore::publish(const McpEndpointFile& file) {
    std::lock_guard guard(lock_);
    ensureDirectoryLocked();
    // Written before the endpoint file, so a program that finds the new file also finds its token
    // in place.
    auto token = writeNewTokenLocked();
    McpEndpointFile copy = file;
    // The caller's tokenFile and version are overridden; the other fields are published as given.
    copy.tokenFile = tokenPath().string();
    copy.version = 1;
    atomicWrite(copy.encode(), endpointPath(), 0600);
    return McpEndpoint{std::move(copy), std::move(token)};
}

// Results are ignored, so files already gone do no harm, and unlink removes a link without
// touching its target. The directory stays.
void McpEndpointStore::remove() {
    std::lock_guard guard(lock_);
    ::unlink(endpointPath().c_str());
    ::unlink(tokenPath().c_str());
    ::unlink(socketPath().c_str());
}

// Every failure, from a missing file to invalid text, gives the same tokenMissing error.
std::string McpEndpointStore::currentToken() {
    std::lock_guard guard(lock_);
    auto path = tokenPath();
    if (examine(path) != Entry::other)
        throw McpEndpointError::tokenMissing();
    // O_NOFOLLOW makes the open fail if a link took the file's place after the check above.
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        throw McpEndpointError::tokenMissing();
    std::string text;
    char buffer[4096];
    for (;;) {
        auto n = ::read(fd, buffer, sizeof buffer);
        // A signal interrupted the read before any data came, so it is tried again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ::close(fd);
            throw McpEndpointError::tokenMissing();
        }
        if (n == 0)
            break;
        text.append(buffer, static_cast<std::size_t>(n));
        // A token is 64 bytes; anything far larger is not a token file.
        if (text.size() > 65536) {
            ::close(fd);
            throw McpEndpointError::tokenMissing();
        }
    }
    ::close(fd);
    if (!platform::text::isValidUTF8(text))
        throw McpEndpointError::tokenMissing();
    // Surrounding white space is dropped, so a token followed by a newline still matches; a file
    // of white space alone counts as missing.
    auto trimmed = platform::text::trim(text, isTrimmed);
    if (trimmed.empty())
        throw McpEndpointError::tokenMissing();
    return trimmed;
}

// With equal lengths every byte is compared, so the time taken does not show where the first
// difference lies. Different lengths return at once.
bool McpEndpointStore::constantTimeEquals(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    // Gathers differing bits and never clears them: 'a' against 'b' sets 3, and later equal bytes
    // leave it there.
    unsigned char difference = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

// Each byte becomes two hex digits, high half first, so 0xa7 gives "a7" and 32 bytes give 64
// characters.
std::string McpEndpointStore::randomToken() {
    static constexpr char digits[] = "0123456789abcdef";
    auto bytes = platform::SecureRandom::bytes(32);
    std::string out;
    out.reserve(64);
    for (auto byte : bytes) {
        out.push_back(digits[byte >> 4]);
        out.push_back(digits[byte & 0x0f]);
    }
    return out;
}

// Writes a temporary file, syncs it and renames it over the target, so readers see the old content
// or the whole new one. On a failed write or rename the temporary is deleted and the target is
// left as it was.
void McpEndpointStore::atomicWrite(std::string_view bytes, const fs::path& target, unsigned mode) {
    if (examine(target) == Entry::link)
        throw McpEndpointError::symlinkRefused(target.string());
    // It lies in the target's own directory because rename cannot move a file across file systems.
    auto temporary = target.parent_path() / ("." + target.filename().string() + "." +
                                             platform::SecureRandom::upperCaseUUID() + ".tmp");
    // O_EXCL refuses a name that already exists. The umask may take bits away from mode here; the
    // chmod at the end sets it in full.
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    static_cast<mode_t>(mode));
    if (fd < 0)
        throw McpEndpointError::inaccessible();
    std::size_t written = 0;
    // write may accept only part of the bytes, so the loop goes on from where it stopped. Empty
    // input skips it and leaves an empty file.
    while (written < bytes.size()) {
        auto n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ::close(fd);
            ::unlink(temporary.c_str());
            throw McpEndpointError::inaccessible();
        }
        written += static_cast<std::size_t>(n);
    }
    (void)::fsync(fd);
    ::close(fd);
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        ::unlink(temporary.c_str());
        throw McpEndpointError::inaccessible();
    }
    // rename replaces a link put at the target meanwhile rather than following it, so chmod here acts
    // on our own file.
    (void)::chmod(target.c_str(), static_cast<mode_t>(mode));
}

} // namespace zentrova::app::mcp
