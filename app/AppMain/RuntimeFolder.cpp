#include "app/AppMain/RuntimeFolder.hpp"

#include "domain/TestNetworkIsolation.hpp"
#include "platform/Log.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace zentrova::app {

namespace {

platform::Logger logger() {
    return platform::Logger(platform::logSubsystem, "instance");
}

} // namespace

std::optional<uid_t> RuntimeFolder::usersUid() {
    const uid_t own = ::getuid();
    std::ifstream map("/proc/self/uid_map");
    for (std::string line; std::getline(map, line);) {
        // "         0       1000          1": the first uid here, the first there, how many.
        std::istringstream fields(line);
        unsigned long long inside = 0, outside = 0, count = 0;
        if (fields >> inside >> outside >> count && own >= inside && own - inside < count)
            return static_cast<uid_t>(outside + (own - inside));
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> RuntimeFolder::usersOwn() {
    const auto uid = usersUid();
    if (!uid)
        return std::nullopt;
    return "/tmp/zentrova-runtime-" + std::to_string(*uid);
}

std::optional<std::string> RuntimeFolder::problem(const std::filesystem::path& folder) {
    const std::string name = folder.string();
    if (!folder.is_absolute())
        return name + " is not an absolute path";
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0)
        return name + ": " + std::strerror(errno);
    if (S_ISLNK(info.st_mode))
        return name + " is a symbolic link";
    if (!S_ISDIR(info.st_mode))
        return name + " is not a folder";
    if (info.st_uid != ::getuid())
        return name + " belongs to another user (uid " + std::to_string(info.st_uid) + ")";
    if ((info.st_mode & 0777) != 0700) {
        char mode[8];
        std::snprintf(mode, sizeof(mode), "%04o", static_cast<unsigned>(info.st_mode & 0777));
        return name + " has mode " + mode + ", not 0700";
    }
    return std::nullopt;
}

void RuntimeFolder::provide() {
    const char* given = std::getenv("XDG_RUNTIME_DIR");
    if ((given != nullptr && given[0] != '\0') || domain::TestNetworkIsolation::isTestProcess())
        return;
    const auto own = usersOwn();
    if (!own) {
        logger().error("not making a runtime folder: /proc/self/uid_map does not say which uid this user "
                       "has outside its user namespace");
        return;
    }
    const auto& folder = *own;
    if (::mkdir(folder.c_str(), 0700) == 0) {
        // Made here: the umask cannot have left it open to others, nor closed to the user.
        ::chmod(folder.c_str(), 0700);
    } else if (errno != EEXIST) {
        logger().error("cannot make the runtime folder " + folder.string() + ": " + std::strerror(errno));
        return;
    }
    if (const auto why = problem(folder)) {
        logger().error("not using the runtime folder: " + *why);
        return;
    }
    ::setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
}

} // namespace zentrova::app
