#include "platform/process/Spawn.hpp"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace zentrova::platform {

namespace {

std::vector<char*> cStrings(std::vector<std::string>& strings) {
    std::vector<char*> out;
    out.reserve(strings.size() + 1);
    for (auto& s : strings)
        out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

int spawnNow(const SpawnRequest& request, pid_t& pid) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (request.standardInput >= 0)
        posix_spawn_file_actions_adddup2(&actions, request.standardInput, 0);
    else
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (request.standardOutput >= 0)
        posix_spawn_file_actions_adddup2(&actions, request.standardOutput, 1);
    if (request.standardError >= 0)
        posix_spawn_file_actions_adddup2(&actions, request.standardError, 2);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    // A session leader cannot change its process group, so the two flags exclude each other.
    if (request.newSession)
        flags |= POSIX_SPAWN_SETSID;
    else if (request.newProcessGroup)
        flags |= POSIX_SPAWN_SETPGROUP;
    posix_spawnattr_setflags(&attributes, flags);
    posix_spawnattr_setpgroup(&attributes, 0);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);

    std::vector<std::string> argv{request.executablePath};
    argv.insert(argv.end(), request.arguments.begin(), request.arguments.end());
    auto argvC = cStrings(argv);
    std::vector<std::string> envp;
    if (request.environment)
        for (const auto& [k, v] : *request.environment)
            envp.push_back(k + "=" + v);
    auto envpC = cStrings(envp);

    int rc = ::posix_spawn(&pid, request.executablePath.c_str(), &actions, &attributes, argvC.data(),
                           request.environment ? envpC.data() : environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return rc;
}

} // namespace

// On Linux the nice value belongs to a thread, and a new process takes it from the thread that made it.
// A child asked to run at a nice value of its own is spawned from a short-lived thread that takes that
// value first: posix_spawn does the rest as for every other child, so the child never runs an instruction
// at our priority and an exec failure comes back the same way. The caller's own thread keeps its value.
int spawnChild(const SpawnRequest& request, pid_t& pid) {
    if (!request.niceness)
        return spawnNow(request, pid);
    int rc = 0;
    try {
        std::thread spawner([&] {
            // A value below ours needs a privilege; without it the child keeps ours, as it would anyway.
            ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), *request.niceness);
            rc = spawnNow(request, pid);
        });
        spawner.join();
    } catch (const std::system_error& error) {
        return error.code().value() != 0 ? error.code().value() : EAGAIN;
    }
    return rc;
}

namespace {

bool isExecutableFile(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

} // namespace

std::optional<std::string> findExecutable(const std::string& name, std::string_view searchPath) {
    if (name.empty())
        return std::nullopt;
    if (name.find('/') != std::string::npos)
        return isExecutableFile(name) ? std::optional<std::string>(name) : std::nullopt;
    std::size_t start = 0;
    while (start <= searchPath.size()) {
        auto colon = searchPath.find(':', start);
        auto folder = searchPath.substr(start, colon == std::string_view::npos ? std::string_view::npos
                                                                               : colon - start);
        if (!folder.empty()) {
            std::string candidate = std::string(folder) + "/" + name;
            if (isExecutableFile(candidate))
                return candidate;
        }
        if (colon == std::string_view::npos)
            break;
        start = colon + 1;
    }
    return std::nullopt;
}

} // namespace zentrova::platform
