#include "testing/PrivateTmp.hpp"

#include "testing/TestEnvironment.hpp"

#include <algorithm>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace zentrova::testing {

namespace fs = std::filesystem;

namespace {

const fs::path realTmp = "/tmp";

/// The shell of `step()`: its words after the script are the test's mount namespace, the folder, a
/// source and a mount point for each kept path, "--" and the command.
constexpr const char* mountingScript = "ns=$1 folder=$2\n"
                                       "shift 2\n"
                                       "here=$(/usr/bin/readlink /proc/self/ns/mnt)\n"
                                       "if [ -z \"$here\" ] || [ \"$here\" = \"$ns\" ]; then\n"
                                       "  echo \"$0: not in a mount namespace of the command's own\" >&2\n"
                                       "  exit 125\n"
                                       "fi\n"
                                       "/usr/bin/mount --make-rprivate / || exit 125\n"
                                       "while [ \"$1\" != -- ]; do\n"
                                       "  /usr/bin/mount --rbind \"$1\" \"$2\" || exit 125\n"
                                       "  shift 2\n"
                                       "done\n"
                                       "shift\n"
                                       "/usr/bin/mount --rbind \"$folder\" /tmp || exit 125\n"
                                       "exec \"$@\"\n";

/// `path` absolute, without "." or ".." and without a trailing separator.
fs::path plain(const fs::path& path) {
    auto normal = fs::absolute(path).lexically_normal();
    return normal.has_filename() ? normal : normal.parent_path();
}

bool within(const fs::path& path, const fs::path& folder) {
    return std::mismatch(folder.begin(), folder.end(), path.begin(), path.end()).first == folder.end();
}

/// The paths the command may reach `kept` by: each as named and as it resolves (a link into /tmp
/// from elsewhere, or out of it), without those that lie inside another, which its mount shows.
std::vector<fs::path> reachedBy(const std::vector<fs::path>& kept) {
    std::vector<fs::path> paths;
    for (const auto& one : kept) {
        paths.push_back(plain(one));
        std::error_code unresolved;
        if (const auto resolved = fs::weakly_canonical(paths.back(), unresolved); !unresolved)
            paths.push_back(plain(resolved));
    }
    std::sort(paths.begin(), paths.end());
    std::vector<fs::path> outermost;
    for (const auto& path : paths)
        if (outermost.empty() || !within(path, outermost.back()))
            outermost.push_back(path);
    return outermost;
}

} // namespace

PrivateTmp::PrivateTmp(const fs::path& folder, const std::vector<fs::path>& kept) {
    std::vector<fs::path> all{TestEnvironment::sourceDir(), TestEnvironment::buildDir()};
    all.insert(all.end(), kept.begin(), kept.end());
    step_ = {
        "/bin/sh",      "-c", mountingScript, "private-tmp", fs::read_symlink("/proc/self/ns/mnt").string(),
        folder.string()};
    try {
        keepInSight(folder, reachedBy(all));
    } catch (...) {
        removeMade();
        throw;
    }
    step_.push_back("--");
}

void PrivateTmp::keepInSight(const fs::path& folder, const std::vector<fs::path>& paths) {
    for (const auto& path : paths) {
        const auto below = path.lexically_relative(realTmp);
        if (below.empty() || *below.begin() == "..")
            continue;
        if (below == ".")
            throw std::invalid_argument("a private /tmp cannot keep all of the real one in sight");
        // The mount point at the path's place in the folder, the folders on the way as the real ones
        // are; a file's mount point is a file.
        auto at = folder;
        auto real = realTmp;
        for (auto part = below.begin(); part != below.end(); ++part) {
            at /= *part;
            real /= *part;
            if (fs::exists(fs::symlink_status(at)))
                continue;
            const bool file = std::next(part) == below.end() && !fs::is_directory(path);
            if (file) {
                const int made = ::open(at.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
                if (made < 0)
                    throw std::runtime_error("cannot make the mount point " + at.string());
                ::close(made);
            } else {
                fs::create_directory(at);
            }
            made_.push_back(at);
            struct stat seen {};
            if (::stat(real.c_str(), &seen) != 0 || ::chown(at.c_str(), seen.st_uid, seen.st_gid) != 0 ||
                ::chmod(at.c_str(), seen.st_mode & 07777) != 0)
                throw std::runtime_error("cannot make " + at.string() + " as " + real.string() + " is");
        }
        step_.push_back(path.string());
        step_.push_back(at.string());
    }
}

PrivateTmp::~PrivateTmp() {
    removeMade();
}

void PrivateTmp::removeMade() noexcept {
    // Each is empty here, whatever was mounted on it in the command's namespace, unless the command
    // left something in it.
    std::error_code kept;
    for (auto it = made_.rbegin(); it != made_.rend(); ++it)
        fs::remove(*it, kept);
}

} // namespace zentrova::testing
