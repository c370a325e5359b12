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
#include <map>
#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/timerfd.h>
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

/// Whether the file open as `fd` is the one at `path` (a lock file removed while locked is not, nor a
/// folder moved aside). A data folder that is a link to one elsewhere is the folder it leads to.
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

/// A listening socket at `path` (owner only, not blocking); -1 when it cannot be made. With `replace`,
/// a file already at the path is removed first: only the start that took the locks does that, and a
/// socket there is one an earlier instance left when it ended. A running instance mending its socket
/// never removes what lies there: a file it did not bind is not its to take away.
int bindListener(const std::filesystem::path& path, const std::filesystem::path& lockFolder, bool replace) {
    sockaddr_un address{};
    if (!fillAddress(path, address)) {
        errno = ENAMETOOLONG;
        return -1;
    }
    if (path.parent_path() != lockFolder && !ownPrivateFolder(path.parent_path()))
        return -1;
    if (replace) {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    // The folder it lies in is this user's alone and a peer of another user is not heard; the mode
    // is narrowed after the bind rather than through the umask, which is the whole process's while
    // pool threads make files of their own.
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        const int cause = errno;
        ::close(fd);
        errno = cause;
        return -1;
    }
    if (::chmod(path.c_str(), 0600) != 0 || ::listen(fd, 8) != 0) {
        const int cause = errno;
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
        ::close(fd);
        errno = cause;
        return -1;
    }
    return fd;
}

/// The folder made again (with its parents), owner only, where it was removed or moved away.
void makeFolder(const std::filesystem::path& folder) {
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    ::chmod(folder.c_str(), 0700);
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

/// The name of `directory`'s files in the short folder: FNV-1a over its normalised absolute path,
/// stable across starts and builds (unlike std::hash), followed by `extension`.
std::string folderKey(const std::filesystem::path& directory, const char* extension) {
    auto folder = std::filesystem::absolute(directory).lexically_normal().string();
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    std::uint64_t hash = 14695981039346656037ull;
    for (const unsigned char c : folder) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    char name[32];
    std::snprintf(name, sizeof(name), "%016llx%s", static_cast<unsigned long long>(hash), extension);
    return name;
}

void closeAndSwap(int& held, int fresh) {
    if (held >= 0)
        ::close(held);
    held = fresh;
}

/// How long the watcher lets removals settle before it makes anything again: a folder removed whole
/// (rm -r) loses its entries one by one before the folder itself goes, and a socket bound again in
/// between would leave the folder not empty and the removal failed.
constexpr auto settling = std::chrono::milliseconds(300);
/// How soon a lock another start holds for a moment (it gives it up once it finds the other lock
/// taken) is tried again: at first soon, then less and less often, should something hold it for good.
constexpr auto firstRetry = std::chrono::milliseconds(20);
constexpr auto lastRetry = std::chrono::milliseconds(2000);

} // namespace

struct SingleInstance::State {
    std::filesystem::path folder;
    std::filesystem::path socket;
    /// The lock named after the folder's path, in the short folder: it stays where it is when the
    /// folder is moved aside or removed, which takes the folder's own lock along.
    std::filesystem::path pathLock;
    /// The folder itself, opened and locked; or, where its file system cannot lock a folder, the
    /// lock file in it (`lockFile`).
    int lock = -1;
    bool lockFile = false;
    /// The path lock's file, or -1 where the short folder cannot hold it (not the user's alone).
    int pathLocked = -1;
    int listener = -1;
    /// The socket file this instance bound, told apart from anything put at its path later.
    dev_t socketDevice = 0;
    ino_t socketInode = 0;
    /// Watches the data folder, the folder it is in, the socket's and the path lock's folders for
    /// removals: the holder makes again what was removed, so that a later start still meets both
    /// locks and still hands over. The timer lets removals settle first.
    int watcher = -1;
    std::map<int, std::filesystem::path> watches;
    int timer = -1;
    std::chrono::milliseconds retry = firstRetry;
    bool foreignSocketLogged = false;
    std::function<void()> onReopen;
    std::optional<platform::MainQueue::DescriptorWaits> waits;
    std::optional<platform::Executor> executor;

    ~State() {
        for (const int fd : {listener, watcher, timer}) {
            if (fd < 0)
                continue;
            if (waits)
                waits->forget(fd);
            ::close(fd);
        }
        for (const int fd : {lock, pathLocked})
            if (fd >= 0)
                ::close(fd);
    }

    std::filesystem::path lockPath() const { return lockFile ? folder / lockName : folder; }

    /// Takes the lock named after the folder's path without waiting; failed where the short folder is
    /// not the user's alone.
    Lock tryPathLock(int& fd) const {
        return ownPrivateFolder(pathLock.parent_path()) ? tryLockFile(pathLock, fd) : Lock::failed;
    }

    /// Puts the lock a mend took again (`fresh`, by `outcome`, which the caller has already tried) in
    /// place of `held`, and logs it with `what` happened. False when another start holds it for a
    /// moment: the mend is tried again.
    static bool relocked(Lock outcome, int& held, int fresh, const std::string& what) {
        switch (outcome) {
        case Lock::taken:
            closeAndSwap(held, fresh);
            logger().info(what + "; locked again");
            return true;
        case Lock::held:
            return false;
        case Lock::failed:
            logger().error(what + " and cannot be locked again: " + std::strerror(errno));
            return true;
        }
        return true;
    }

    /// Takes both locks without waiting: the folder's, then the one named after its path. A start
    /// that finds either held holds neither, so a running instance mending one of them gets it.
    Lock take() {
        int folderLock = -1;
        const Lock folderOutcome = tryLockFolder(folder, lockFile, folderLock);
        if (folderOutcome != Lock::taken)
            return folderOutcome;
        int named = -1;
        switch (tryPathLock(named)) {
        case Lock::held:
            ::close(folderLock);
            return Lock::held;
        case Lock::failed:
            logger().error("cannot take the instance lock " + pathLock.string() + ": " +
                           std::strerror(errno) + "; the data folder's own lock stands alone");
            break;
        case Lock::taken:
            break;
        }
        lock = folderLock;
        pathLocked = named;
        return Lock::taken;
    }

    /// Binds the socket (see bindListener) and notes which file it is.
    bool bind(bool replace) {
        const int fd = bindListener(socket, folder, replace);
        if (fd < 0)
            return false;
        struct stat info {};
        if (::lstat(socket.c_str(), &info) == 0) {
            socketDevice = info.st_dev;
            socketInode = info.st_ino;
        }
        if (listener >= 0 && waits)
            waits->forget(listener);
        closeAndSwap(listener, fd);
        return true;
    }

    bool socketIsOurs() const {
        struct stat info {};
        return ::lstat(socket.c_str(), &info) == 0 && info.st_dev == socketDevice &&
               info.st_ino == socketInode;
    }

    void watch() {
        if (watcher < 0)
            watcher = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (watcher < 0)
            return;
        constexpr std::uint32_t removals =
            IN_DELETE | IN_MOVED_FROM | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
        // The data folder's own folder too: a folder removed while this instance holds it open sends
        // no event of its own until it is let go, but its removal shows in the folder it was in.
        for (const auto& watched :
             {folder, folder.parent_path(), socket.parent_path(), pathLock.parent_path()}) {
            const bool known = std::any_of(watches.begin(), watches.end(),
                                           [&](const auto& entry) { return entry.second == watched; });
            if (known)
                continue;
            const int wd = ::inotify_add_watch(watcher, watched.c_str(), removals);
            if (wd >= 0)
                watches[wd] = watched;
        }
    }

    /// Reads the watcher's events; true when one of them may concern the folder, the socket or a
    /// lock.
    bool readRemovals() {
        bool concerned = false;
        alignas(inotify_event) char buffer[4096];
        while (true) {
            const auto got = ::read(watcher, buffer, sizeof(buffer));
            if (got <= 0)
                break;
            for (std::size_t at = 0; at < static_cast<std::size_t>(got);) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                at += sizeof(inotify_event) + event->len;
                const auto watched = watches.find(event->wd);
                const bool inParent = watched != watches.end() && watched->second == folder.parent_path();
                if ((event->mask & (IN_IGNORED | IN_MOVE_SELF)) != 0) {
                    // A watched folder itself went (a watch follows a folder moved away: it is dropped):
                    // it is watched again once it is made again.
                    if ((event->mask & IN_MOVE_SELF) != 0)
                        ::inotify_rm_watch(watcher, event->wd);
                    watches.erase(event->wd);
                }
                const std::string name = event->len > 0 ? std::string(event->name) : std::string();
                concerned =
                    concerned ||
                    (event->mask & (IN_Q_OVERFLOW | IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) != 0 ||
                    name == socket.filename().string() || name == lockName ||
                    name == pathLock.filename().string() || (inParent && name == folder.filename().string());
            }
        }
        return concerned;
    }

    /// Makes again what was removed while this instance runs: the data folder with its lock, the path
    /// lock and the socket. False when a lock is held for a moment by a start (which lets it go once
    /// it meets the other lock): the mend is tried again soon.
    bool mend() {
        bool done = true;
        if (!isFileAt(lock, lockPath())) {
            // Moved aside or removed: what writes by path writes into the folder at the path from now
            // on, and a later start must find this instance there.
            makeFolder(folder);
            int fresh = -1;
            const Lock outcome = tryLockFolder(folder, lockFile, fresh);
            done = relocked(outcome, lock, fresh,
                            "the data folder " + folder.string() + " was moved or removed");
        }
        if (pathLocked >= 0 && !isFileAt(pathLocked, pathLock)) {
            int fresh = -1;
            const Lock outcome = tryPathLock(fresh);
            done = relocked(outcome, pathLocked, fresh,
                            "the instance lock " + pathLock.string() + " was removed") &&
                   done;
        }
        if (!socketIsOurs()) {
            struct stat info {};
            if (::lstat(socket.c_str(), &info) == 0) {
                if (!foreignSocketLogged)
                    logger().error("something else lies at the instance socket's path " + socket.string() +
                                   "; it is left as it is");
                foreignSocketLogged = true;
            } else if (bind(false)) {
                foreignSocketLogged = false;
                logger().info("the instance socket was removed; listening again at " + socket.string());
                armAccept();
            } else {
                logger().error("the instance socket was removed and cannot be made again at " +
                               socket.string() + ": " + std::strerror(errno));
            }
        }
        watch();
        return done;
    }

    /// Runs the mend once `after` has passed without another removal.
    void schedule(std::chrono::milliseconds after) {
        if (timer < 0) {
            timer = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
            if (timer < 0) {
                mend(); // without a timer, once: nothing to wait on
                return;
            }
            keepWaiting(self, &State::timer, timerFired);
        }
        itimerspec when{};
        when.it_value.tv_sec = static_cast<time_t>(after.count() / 1000);
        when.it_value.tv_nsec = static_cast<long>((after.count() % 1000) * 1000000);
        ::timerfd_settime(timer, 0, &when, nullptr);
    }

    void mendNow() {
        if (mend()) {
            retry = firstRetry;
            return;
        }
        schedule(retry);
        retry = std::min(retry * 2, lastRetry);
    }

    /// Runs `ready` on the main queue each time the state's descriptor `fd` can be read, for as long
    /// as the state lives.
    static void keepWaiting(const std::weak_ptr<State>& weak, int State::*fd, void (*ready)(State&)) {
        auto state = weak.lock();
        if (!state || state.get()->*fd < 0)
            return;
        state->waits->wait(state.get()->*fd, false, [weak, fd, ready] {
            if (auto live = weak.lock()) {
                ready(*live);
                keepWaiting(weak, fd, ready);
            }
        });
    }

    static void timerFired(State& state) {
        std::uint64_t expirations = 0;
        if (::read(state.timer, &expirations, sizeof(expirations)) == sizeof(expirations))
            state.mendNow();
    }

    static void removalsSeen(State& state) {
        if (state.readRemovals())
            state.schedule(settling);
    }

    void armAccept();
    std::weak_ptr<State> self;
};

void SingleInstance::State::armAccept() {
    const auto weak = self;
    const auto queue = *executor;
    waits->wait(listener, false, [weak, queue, fd = listener] {
        auto live = weak.lock();
        if (!live || live->listener != fd)
            return;
        while (true) {
            const int peer = ::accept4(live->listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (peer < 0)
                break;
            if (!samePeerUser(peer)) {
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
        live->armAccept();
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

std::filesystem::path SingleInstance::shortSocketFolder() {
    return "/tmp/zentrova-" + std::to_string(::getuid());
}

std::filesystem::path SingleInstance::socketPathFor(const std::filesystem::path& directory,
                                                    const std::filesystem::path& shortFolder) {
    auto beside = directory / socketName;
    if (fitsAnAddress(beside))
        return beside;
    return shortFolder / folderKey(directory, ".sock");
}

SingleInstance::SingleInstance(std::filesystem::path directory, const std::filesystem::path& shortFolder)
    : directory_(std::move(directory))
    , path_(socketPathFor(directory_, shortFolder))
    , state_(std::make_shared<State>()) {
    state_->folder = directory_;
    state_->socket = path_;
    state_->pathLock = shortFolder / folderKey(directory_, ".lock");
    state_->self = state_;
}

SingleInstance::~SingleInstance() {
    // The socket goes while the lock is still held: a start that takes the lock next binds its own.
    if (state_->listener >= 0 && state_->socketIsOurs()) {
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
    }
    state_.reset();
}

SingleInstance::Start SingleInstance::start(std::chrono::milliseconds patience) {
    const auto& folder = directory_;
    makeFolder(folder);
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (true) {
        switch (state_->take()) {
        case Lock::taken:
            if (state_->bind(true))
                state_->watch();
            else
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
        // The holder binds its socket right after taking the lock, and binds it again when it was
        // removed; until then connecting fails.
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
    state_->executor = mainQueue.executor();
    state_->waits = platform::MainQueue::descriptorWaits(*state_->executor);
    if (!state_->waits)
        return false;
    state_->onReopen = std::move(onReopen);
    state_->armAccept();
    // What was removed before now is made again at once.
    if (state_->watcher >= 0) {
        if (state_->readRemovals())
            state_->mendNow();
        State::keepWaiting(state_, &State::watcher, State::removalsSeen);
    }
    return true;
}

} // namespace zentrova::app
