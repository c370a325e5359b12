#include "app/AppMain/SingleInstance.hpp"

#include "domain/Security/FileLocationGuard.hpp"
#include "domain/Security/TestSandbox.hpp"
#include "domain/TestNetworkIsolation.hpp"
#include "platform/Log.hpp"
#include "platform/runtime/MainQueue.hpp"
#include "platform/runtime/Runtime.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace zentrova::app {

namespace {

constexpr char request[] = "reopen\n";
constexpr char reply[] = "ok\n";

platform::Logger logger() {
    return platform::Logger(platform::logSubsystem, "instance");
}

bool fitsAnAddress(const std::filesystem::path& path) {
    return path.string().size() < sizeof(sockaddr_un::sun_path);
}

bool fillAddress(const std::filesystem::path& path, sockaddr_un& address) {
    std::memset(&address, 0, sizeof(address));
    address.sun_family = AF_UNIX;
    const std::string text = path.string();
    if (text.size() >= sizeof(address.sun_path))
        return false;
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return true;
}

bool samePeerUser(int fd) {
    ucred peer{};
    socklen_t length = sizeof(peer);
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && peer.uid == ::getuid();
}

/// Waits up to `milliseconds` for `fd` to be readable.
bool readable(int fd, int milliseconds) {
    pollfd entry{fd, POLLIN, 0};
    return ::poll(&entry, 1, milliseconds) > 0;
}

/// Reads a later start's request off `peer` (waiting a while for it), answers it and closes `peer`;
/// true when it was the request. Blocks.
bool serveRequest(int peer) {
    bool asked = false;
    if (readable(peer, 500)) {
        char buffer[16];
        const auto got = ::read(peer, buffer, sizeof(buffer));
        asked = got > 0 && std::string(buffer, static_cast<std::size_t>(got)) == request;
    }
    if (asked) {
        [[maybe_unused]] const auto sent = ::send(peer, reply, sizeof(reply) - 1, MSG_NOSIGNAL);
    }
    ::close(peer);
    return asked;
}

enum class Lock { taken, held, failed };

/// Opens the lock file and tries to take it without waiting; `fd` is the open file unless it failed.
Lock tryLock(const std::filesystem::path& path, int& fd) {
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return Lock::failed;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
        return Lock::taken;
    const int cause = errno;
    ::close(fd);
    fd = -1;
    if (cause == EWOULDBLOCK)
        return Lock::held;
    errno = cause;
    return Lock::failed;
}

/// Makes `folder` (one level, owner only) unless it is there, and tells whether it is a folder of
/// this user's that nobody else may enter: a short folder in /tmp could have been made by another
/// user, or be a link to somewhere else.
bool ownPrivateFolder(const std::filesystem::path& folder) {
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0)
        return false;
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::getuid() || (info.st_mode & 0077) != 0) {
        errno = EPERM;
        return false;
    }
    return true;
}

/// A listening socket at `path` (owner only, not blocking), replacing whatever file is there; -1
/// when it cannot be made.
int bindListener(const std::filesystem::path& path, const std::filesystem::path& lockFolder) {
    sockaddr_un address{};
    if (!fillAddress(path, address)) {
        errno = ENAMETOOLONG;
        return -1;
    }
    if (path.parent_path() != lockFolder && !ownPrivateFolder(path.parent_path()))
        return -1;
    // Only the lock holder gets here: a socket there is one an earlier instance left when it ended.
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    const mode_t previous = ::umask(0077);
    const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    ::umask(previous);
    if (!bound || ::listen(fd, 8) != 0) {
        const int cause = errno;
        ::close(fd);
        errno = cause;
        return -1;
    }
    return fd;
}

} // namespace

struct SingleInstance::State {
    int listener = -1;
    std::function<void()> onReopen;
    std::optional<platform::MainQueue::DescriptorWaits> waits;

    ~State() {
        if (listener >= 0) {
            if (waits)
                waits->forget(listener);
            ::close(listener);
        }
    }
};

std::filesystem::path SingleInstance::defaultDirectory() {
    const bool testProcess = domain::TestNetworkIsolation::isTestProcess();
    // A kept sandbox is one data folder (the one-machine run's) whatever runtime folder the shell
    // has: its starts meet there, and never the instance of a run on another folder.
    if (testProcess && domain::TestSandbox::kept())
        return domain::FileLocationGuard::applicationDataDirectory();
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] != '\0') {
        if (const auto problem = runtimeFolderProblem(runtime)) {
            logger().error("not using the runtime folder: " + *problem);
        } else {
            // A test process meets only instances of its own test: a runtime folder it was given in a
            // temporary folder, never the user's, where the real application runs.
            const std::string folder = std::string(runtime) + "/";
            const auto& prefixes = domain::FileLocationGuard::temporaryPrefixes();
            if (!testProcess || std::any_of(prefixes.begin(), prefixes.end(), [&](const std::string& prefix) {
                    return folder.rfind(prefix, 0) == 0;
                }))
                return std::filesystem::path(runtime) / "Zentrova";
        }
    }
    return domain::FileLocationGuard::applicationDataDirectory();
}

std::filesystem::path SingleInstance::userRuntimeFolder() {
    return "/tmp/zentrova-runtime-" + std::to_string(::getuid());
}

std::optional<std::string> SingleInstance::runtimeFolderProblem(const std::filesystem::path& folder) {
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

void SingleInstance::provideRuntimeFolder() {
    const char* given = std::getenv("XDG_RUNTIME_DIR");
    if ((given != nullptr && given[0] != '\0') || domain::TestNetworkIsolation::isTestProcess())
        return;
    const auto folder = userRuntimeFolder();
    if (::mkdir(folder.c_str(), 0700) == 0) {
        // Made here: the umask cannot have left it open to others, nor closed to the user.
        ::chmod(folder.c_str(), 0700);
    } else if (errno != EEXIST) {
        logger().error("cannot make the runtime folder " + folder.string() + ": " + std::strerror(errno) +
                       "; the instance lock stays in the data folder");
        return;
    }
    if (const auto problem = runtimeFolderProblem(folder)) {
        logger().error("not using the runtime folder: " + *problem +
                       "; the instance lock stays in the data folder");
        return;
    }
    ::setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
}

std::filesystem::path SingleInstance::shortSocketFolder() {
    return "/tmp/zentrova-" + std::to_string(::getuid());
}

std::filesystem::path SingleInstance::socketPathFor(const std::filesystem::path& directory,
                                                    const std::filesystem::path& shortFolder) {
    auto beside = directory / socketName;
    if (fitsAnAddress(beside))
        return beside;
    // FNV-1a over the folder's path: stable across starts and builds, unlike std::hash.
    auto folder = std::filesystem::absolute(directory).lexically_normal().string();
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    std::uint64_t hash = 14695981039346656037ull;
    for (const unsigned char c : folder) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    char name[24];
    std::snprintf(name, sizeof(name), "%016llx.sock", static_cast<unsigned long long>(hash));
    return shortFolder / name;
}

SingleInstance::SingleInstance(std::filesystem::path directory, const std::filesystem::path& shortFolder)
    : directory_(std::move(directory))
    , path_(socketPathFor(directory_, shortFolder))
    , state_(std::make_shared<State>()) {}

SingleInstance::~SingleInstance() {
    // The socket goes while the lock is still held: a start that takes the lock next binds its own.
    if (state_->listener >= 0) {
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
    }
    state_.reset();
    if (lock_ >= 0)
        ::close(lock_);
}

SingleInstance::Start SingleInstance::start(std::chrono::milliseconds patience) {
    const auto& folder = directory_;
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    ::chmod(folder.c_str(), 0700);
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (true) {
        switch (tryLock(folder / lockName, lock_)) {
        case Lock::taken:
            state_->listener = bindListener(path_, folder);
            if (state_->listener < 0)
                logger().error("cannot listen for a second start at " + path_.string() + ": " +
                               std::strerror(errno));
            return Start::first;
        case Lock::failed:
            logger().error(std::string("cannot take the instance lock in ") + folder.string() + ": " +
                           std::strerror(errno));
            return Start::first;
        case Lock::held:
            break;
        }
        // The holder binds its socket right after taking the lock; until then connecting fails.
        if (handOver())
            return Start::handedOver;
        if (std::chrono::steady_clock::now() >= deadline)
            return Start::unanswered;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

bool SingleInstance::handOver() const {
    sockaddr_un address{};
    if (!fillAddress(path_, address))
        return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
        !samePeerUser(fd)) {
        ::close(fd);
        return false;
    }
    [[maybe_unused]] const auto sent = ::send(fd, request, sizeof(request) - 1, MSG_NOSIGNAL);
    // The running instance answers once it took the request; a busy one is still the one that runs.
    if (readable(fd, 2000)) {
        char buffer[8];
        [[maybe_unused]] const auto got = ::read(fd, buffer, sizeof(buffer));
    }
    ::close(fd);
    return true;
}

bool SingleInstance::listen(platform::MainQueue& mainQueue, std::function<void()> onReopen) {
    if (state_->listener < 0 || state_->waits)
        return false;
    const auto executor = mainQueue.executor();
    state_->waits = platform::MainQueue::descriptorWaits(executor);
    if (!state_->waits)
        return false;
    state_->onReopen = std::move(onReopen);
    std::weak_ptr<State> weak = state_;
    struct Accept {
        static void arm(const std::weak_ptr<State>& weak, const platform::Executor& executor) {
            auto state = weak.lock();
            if (!state)
                return;
            state->waits->wait(state->listener, false, [weak, executor] {
                auto live = weak.lock();
                if (!live)
                    return;
                while (true) {
                    const int peer = ::accept4(live->listener, nullptr, nullptr, SOCK_CLOEXEC);
                    if (peer < 0)
                        break;
                    if (!samePeerUser(peer)) {
                        ::close(peer);
                        continue;
                    }
                    // The request is waited for on the pool for blocking work: a peer that connects and
                    // says nothing holds up no work of the main queue.
                    platform::Runtime::spawn(executor, [weak, peer]() -> platform::Async<void> {
                        bool asked = false;
                        std::function<void()> serving = [peer, &asked] { asked = serveRequest(peer); };
                        co_await platform::Runtime::runBlocking(std::move(serving));
                        auto served = weak.lock();
                        if (asked && served && served->onReopen)
                            served->onReopen();
                    });
                }
                arm(weak, executor);
            });
        }
    };
    Accept::arm(weak, executor);
    return true;
}

} // namespace zentrova::app
