#include "app/AppMain/SingleInstance.hpp"

#include "domain/Security/FileLocationGuard.hpp"
#include "domain/Security/TestSandbox.hpp"
#include "domain/TestNetworkIsolation.hpp"
#include "platform/Log.hpp"
#include "platform/runtime/MainQueue.hpp"
#include "platform/runtime/Runtime.hpp"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <set>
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
/// What an earlier build of the application bound in the data folder; it never answers now.
constexpr char leftSocketName[] = "instance.sock";

platform::Logger logger() {
    return platform::Logger(platform::logSubsystem, "instance");
}

/// The abstract address of `name` (the leading NUL, then the name, nothing after it) and its length.
socklen_t abstractAddress(const std::string& name, sockaddr_un& address) {
    std::memset(&address, 0, sizeof(address));
    address.sun_family = AF_UNIX;
    const auto length = std::min(name.size(), sizeof(address.sun_path) - 1);
    std::memcpy(address.sun_path + 1, name.data(), length);
    return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + length);
}

/// The user of the process at the other end of the connected socket `fd`.
std::optional<uid_t> peerUser(int fd) {
    ucred peer{};
    socklen_t length = sizeof(peer);
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0)
        return std::nullopt;
    return peer.uid;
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

/// What the holder of a name said when asked to show itself.
enum class Answer {
    /// It took the request (or holds it in its queue while it is busy).
    handedOver,
    /// A process of another user, which is not asked.
    otherUser,
    /// Bound but taking no connections: no instance of this application (each listens as it binds).
    notListening,
    /// Nothing to be had yet: its queue is full, or it let go of the name without an answer (a start
    /// that is handing over itself). Asked again.
    notYet,
};

/// Connects to the instance that holds `name` and asks it to show itself. Blocks for up to 2 s.
Answer ask(const std::string& name) {
    sockaddr_un address{};
    const socklen_t length = abstractAddress(name, address);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return Answer::notYet;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
        const int cause = errno;
        ::close(fd);
        return cause == ECONNREFUSED ? Answer::notListening : Answer::notYet;
    }
    if (peerUser(fd) != ::getuid()) {
        ::close(fd);
        return Answer::otherUser;
    }
    [[maybe_unused]] const auto sent = ::send(fd, request, sizeof(request) - 1, MSG_NOSIGNAL);
    // The running instance answers once it took the request; a busy one is still the one that runs,
    // and serves the request from its queue. One that closes without an answer took nothing.
    Answer answer = Answer::handedOver;
    if (readable(fd, 2000)) {
        char buffer[8];
        const auto got = ::read(fd, buffer, sizeof(buffer));
        if (got <= 0)
            answer = Answer::notYet;
    }
    ::close(fd);
    return answer;
}

/// A socket bound to the abstract `name` and listening (not blocking); -1 with errno when it cannot
/// be (EADDRINUSE: another process holds the name).
int bindName(const std::string& name) {
    sockaddr_un address{};
    const socklen_t length = abstractAddress(name, address);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0 || ::listen(fd, 8) != 0) {
        const int cause = errno;
        ::close(fd);
        errno = cause;
        return -1;
    }
    return fd;
}

enum class Lock { taken, held, failed };

/// Whether the file open as `fd` is the one at `path` (a lock file removed while locked is not).
bool isFileAt(int fd, const std::filesystem::path& path) {
    struct stat open {};
    struct stat named {};
    return ::fstat(fd, &open) == 0 && ::stat(path.c_str(), &named) == 0 && open.st_dev == named.st_dev &&
           open.st_ino == named.st_ino;
}

/// Takes the lock file at `path` without waiting; `fd` is the locked file when taken. A lock on a file
/// that was removed meanwhile locks nothing a later start opens, so it counts only while that file is
/// the one at the path.
Lock tryLockFile(const std::filesystem::path& path, int& fd) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        const int file = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (file < 0)
            return Lock::failed;
        if (::flock(file, LOCK_EX | LOCK_NB) != 0) {
            const int cause = errno;
            ::close(file);
            errno = cause;
            return cause == EWOULDBLOCK ? Lock::held : Lock::failed;
        }
        if (isFileAt(file, path)) {
            fd = file;
            return Lock::taken;
        }
        ::close(file);
    }
    errno = EAGAIN;
    return Lock::failed;
}

/// Takes the lock of `folder` itself without waiting; `fd` is the locked folder when taken, and
/// `lockFile` is set where its file system cannot lock a folder (a network file system may lock
/// files only): the lock file in the folder then.
Lock tryLockFolder(const std::filesystem::path& folder, bool& lockFile, int& fd) {
    if (!lockFile) {
        const int opened = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (opened < 0)
            return Lock::failed;
        if (::flock(opened, LOCK_EX | LOCK_NB) == 0) {
            fd = opened;
            return Lock::taken;
        }
        const int cause = errno;
        ::close(opened);
        if (cause == EWOULDBLOCK)
            return Lock::held;
        lockFile = true;
    }
    return tryLockFile(folder / SingleInstance::lockName, fd);
}

/// The name of the instance of the folder at `path` (absolute): FNV-1a over the path, stable across
/// starts and builds (unlike std::hash).
std::string nameOf(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    std::uint64_t hash = 14695981039346656037ull;
    for (const unsigned char c : path) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    char name[64];
    std::snprintf(name, sizeof(name), "zentrova/%u/%016llx", static_cast<unsigned>(::getuid()),
                  static_cast<unsigned long long>(hash));
    return name;
}

void closeAll(std::vector<int>& fds) {
    for (const int fd : fds)
        ::close(fd);
    fds.clear();
}

/// How soon a start that met a holder it could not ask yet tries again.
constexpr auto retry = std::chrono::milliseconds(20);

} // namespace

struct SingleInstance::State {
    std::filesystem::path folder;
    std::vector<std::string> names;
    /// The names bound, one listening socket each, in the order of `names`.
    std::vector<int> listeners;
    /// The folder itself, opened and locked; or, where its file system cannot lock a folder, the
    /// lock file in it (`lockFile`).
    int lock = -1;
    bool lockFile = false;
    /// Names this start leaves out: held by another user, or by a socket that takes no connections.
    std::set<std::string> leftOut;
    std::function<void()> onReopen;
    std::optional<platform::MainQueue::DescriptorWaits> waits;
    std::optional<platform::Executor> executor;
    std::weak_ptr<State> self;

    ~State() {
        for (const int fd : listeners) {
            if (waits)
                waits->forget(fd);
            ::close(fd);
        }
        if (lock >= 0)
            ::close(lock);
    }

    void leaveOut(const std::string& name, const std::string& why) {
        if (leftOut.insert(name).second)
            logger().error("the instance name @" + name + " of " + folder.string() + " is held by " + why +
                           "; the data folder's lock alone keeps this start from running beside a copy");
    }

    /// Asks the holder of `name`; one of another user is left out from now on.
    Answer askHolder(const std::string& name) {
        const Answer answer = ask(name);
        if (answer == Answer::otherUser)
            leaveOut(name, "a process of another user");
        return answer;
    }

    /// Asks the holder of each name left in, in turn; true once one took the request.
    bool handOver() {
        for (const auto& name : names)
            if (leftOut.count(name) == 0 && askHolder(name) == Answer::handedOver)
                return true;
        return false;
    }

    enum class Claim { bound, handedOver, notYet };

    /// Binds every name left in. One held by a process of this user is asked to show itself, and
    /// what this start bound is let go of. `last`: the patience is over, and a name whose holder
    /// takes no connections is left out rather than asked again.
    Claim claim(bool last) {
        bool waiting = false;
        for (const auto& name : names) {
            if (leftOut.count(name) != 0)
                continue;
            const int fd = bindName(name);
            if (fd >= 0) {
                listeners.push_back(fd);
                continue;
            }
            if (errno != EADDRINUSE) {
                logger().error("cannot listen on the instance name @" + name + ": " + std::strerror(errno));
                continue;
            }
            switch (askHolder(name)) {
            case Answer::handedOver:
                closeAll(listeners);
                return Claim::handedOver;
            case Answer::otherUser:
                break;
            case Answer::notListening:
                if (last)
                    leaveOut(name, "a socket that takes no connections");
                else
                    waiting = true;
                break;
            case Answer::notYet:
                waiting = true;
                break;
            }
        }
        if (waiting)
            closeAll(listeners);
        return waiting ? Claim::notYet : Claim::bound;
    }

    void armAccept(int listener);
};

void SingleInstance::State::armAccept(int listener) {
    const auto weak = self;
    const auto queue = *executor;
    waits->wait(listener, false, [weak, queue, listener] {
        auto live = weak.lock();
        if (!live)
            return;
        while (true) {
            const int peer = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (peer < 0)
                break;
            if (peerUser(peer) != ::getuid()) {
                ::close(peer);
                continue;
            }
            // The request is waited for on the pool for blocking work: a peer that connects and says
            // nothing holds up no work of the main queue.
            platform::Runtime::spawn(queue, [weak, peer]() -> platform::Async<void> {
                bool asked = false;
                std::function<void()> serving = [peer, &asked] { asked = serveRequest(peer); };
                co_await platform::Runtime::runBlocking(std::move(serving));
                auto served = weak.lock();
                if (asked && served && served->onReopen)
                    served->onReopen();
            });
        }
        live->armAccept(listener);
    });
}

std::filesystem::path SingleInstance::defaultDirectory() {
    const auto data = domain::FileLocationGuard::applicationDataDirectory();
    // A test process's data folder is named after its pid unless its sandbox is kept: the starts of
    // one test meet in a runtime folder the test gave them in a temporary folder, never the user's,
    // where the real application runs.
    if (!domain::TestNetworkIsolation::isTestProcess() || domain::TestSandbox::kept())
        return data;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || runtime[0] == '\0')
        return data;
    if (const auto problem = runtimeFolderProblem(runtime)) {
        logger().error("not using the runtime folder: " + *problem);
        return data;
    }
    const std::string folder = std::string(runtime) + "/";
    const auto& prefixes = domain::FileLocationGuard::temporaryPrefixes();
    if (std::any_of(prefixes.begin(), prefixes.end(),
                    [&](const std::string& prefix) { return folder.rfind(prefix, 0) == 0; }))
        return std::filesystem::path(runtime) / "Zentrova";
    return data;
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
        logger().error("cannot make the runtime folder " + folder.string() + ": " + std::strerror(errno));
        return;
    }
    if (const auto problem = runtimeFolderProblem(folder)) {
        logger().error("not using the runtime folder: " + *problem);
        return;
    }
    ::setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
}

std::vector<std::string> SingleInstance::namesFor(const std::filesystem::path& directory) {
    std::vector<std::string> names;
    std::error_code error;
    const auto canonical = std::filesystem::canonical(directory, error);
    if (!error)
        names.push_back(nameOf(canonical.string()));
    const auto given = nameOf(std::filesystem::absolute(directory, error).lexically_normal().string());
    if (std::find(names.begin(), names.end(), given) == names.end())
        names.push_back(given);
    return names;
}

SingleInstance::SingleInstance(std::filesystem::path directory)
    : directory_(std::move(directory))
    , state_(std::make_shared<State>()) {
    state_->folder = directory_;
    state_->self = state_;
}

SingleInstance::~SingleInstance() = default;

const std::vector<std::string>& SingleInstance::names() const {
    return state_->names;
}

SingleInstance::Start SingleInstance::start(std::chrono::milliseconds patience) {
    auto& state = *state_;
    const auto& folder = directory_;
    // The data folder is made where it is absent, before its canonical path names the instance.
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    ::chmod(folder.c_str(), 0700);
    state.names = namesFor(folder);
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (true) {
        const bool last = std::chrono::steady_clock::now() >= deadline;
        int folderLock = -1;
        const Lock folderOutcome = tryLockFolder(folder, state.lockFile, folderLock);
        const int folderCause = errno;
        if (folderOutcome == Lock::held) {
            // Its holder binds its names right after it took the lock.
            if (state.handOver())
                return Start::handedOver;
            if (last)
                return Start::unanswered;
        } else {
            switch (state.claim(last)) {
            case State::Claim::handedOver:
                if (folderLock >= 0)
                    ::close(folderLock);
                return Start::handedOver;
            case State::Claim::notYet:
                if (folderLock >= 0)
                    ::close(folderLock);
                if (last)
                    return Start::unanswered;
                break;
            case State::Claim::bound:
                state.lock = folderLock;
                if (folderOutcome == Lock::failed)
                    logger().error("cannot take the lock of the data folder " + folder.string() + ": " +
                                   std::strerror(folderCause) +
                                   (state.listeners.empty()
                                        ? std::string("; nothing keeps a second copy out")
                                        : std::string("; the instance name alone keeps one copy")));
                if (state.listeners.empty())
                    logger().error("no later start can hand over to this one: it listens on no name");
                // A socket an earlier build bound in the folder answers nobody now.
                struct stat left {};
                const auto leftSocket = folder / leftSocketName;
                if (state.lock >= 0 && ::lstat(leftSocket.c_str(), &left) == 0 && S_ISSOCK(left.st_mode))
                    std::filesystem::remove(leftSocket, ignored);
                return Start::first;
            }
        }
        std::this_thread::sleep_for(retry);
    }
}

bool SingleInstance::listen(platform::MainQueue& mainQueue, std::function<void()> onReopen) {
    if (state_->listeners.empty() || state_->waits)
        return false;
    state_->executor = mainQueue.executor();
    state_->waits = platform::MainQueue::descriptorWaits(*state_->executor);
    if (!state_->waits)
        return false;
    state_->onReopen = std::move(onReopen);
    for (const int listener : state_->listeners)
        state_->armAccept(listener);
    return true;
}

} // namespace zentrova::app
