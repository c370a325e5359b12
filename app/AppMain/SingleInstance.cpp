#include "app/AppMain/SingleInstance.hpp"

#include "app/AppMain/RuntimeFolder.hpp"
#include "domain/Security/FileLocationGuard.hpp"
#include "domain/Security/TestSandbox.hpp"
#include "domain/TestNetworkIsolation.hpp"
#include "platform/Log.hpp"
#include "platform/SecureRandom.hpp"
#include "platform/UserKeyring.hpp"
#include "platform/net/LocalSockets.hpp"
#include "platform/runtime/MainQueue.hpp"
#include "platform/runtime/Runtime.hpp"
#include "platform/runtime/Sleeper.hpp"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <map>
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

using platform::LocalSockets;

constexpr char request[] = "reopen\n";
constexpr char reply[] = "ok\n";
/// What an earlier build of the application bound in the data folder; it never answers now.
constexpr char leftSocketName[] = "instance.sock";
/// The keyring's key of a public name "zentrova/<uid>/<digits>" is "zentrova-instance:<uid>/<digits>".
constexpr char publicPrefix[] = "zentrova/";
constexpr char keyPrefix[] = "zentrova-instance:";

platform::Logger logger() {
    return platform::Logger(platform::logSubsystem, "instance");
}

/// Whether the peer of the connected socket `fd` is a process of this user.
bool sameUser(int fd) {
    const auto peer = LocalSockets::peer(fd);
    return peer && peer->uid == ::getuid();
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
    /// Nothing takes connections on the name: no process holds it, or one that does not listen (no
    /// instance of this application: each listens as it binds).
    notListening,
    /// Nothing to be had yet: its queue is full, it let go of the name without an answer (a start that
    /// is handing over itself), or it said something else. Asked again.
    notYet,
};

/// A connection to the abstract `name`, made without waiting; -1 with errno when there is none.
int connectTo(const std::string& name) {
    sockaddr_un address{};
    const socklen_t length = LocalSockets::abstractAddress(name, address);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
        const int cause = errno;
        ::close(fd);
        errno = cause;
        return -1;
    }
    return fd;
}

/// Why a connection to a name could not be made.
Answer refusal(int cause) {
    return cause == ECONNREFUSED ? Answer::notListening : Answer::notYet;
}

/// Connects to the instance that holds `name` and asks it to show itself; `peer` is the user at the
/// other end where it is another. Blocks for up to 2 s.
Answer ask(const std::string& name, uid_t& peer) {
    const int fd = connectTo(name);
    if (fd < 0)
        return refusal(errno);
    const auto other = LocalSockets::peer(fd);
    if (!other || other->uid != ::getuid()) {
        ::close(fd);
        peer = other ? other->uid : std::numeric_limits<uid_t>::max();
        return Answer::otherUser;
    }
    [[maybe_unused]] const auto sent = ::send(fd, request, sizeof(request) - 1, MSG_NOSIGNAL);
    // The running instance answers "ok" once it took the request; a busy one is still the one that
    // runs, and serves the request from its queue. One that closes without the answer took nothing.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    std::string answer;
    while (answer.size() < sizeof(reply) - 1) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !readable(fd, static_cast<int>(left.count())))
            break;
        char buffer[8];
        const auto got = ::recv(fd, buffer, sizeof(buffer), 0);
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (got <= 0) {
            ::close(fd);
            return Answer::notYet;
        }
        answer.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    if (answer.empty())
        return Answer::handedOver;
    return answer == reply ? Answer::handedOver : Answer::notYet;
}

/// A socket bound to the abstract `name` and listening (not blocking); -1 with errno when it cannot
/// be (EADDRINUSE: another process holds the name).
int bindName(const std::string& name) {
    sockaddr_un address{};
    const socklen_t length = LocalSockets::abstractAddress(name, address);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0 || ::listen(fd, 64) != 0) {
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
/// the one at the path. `create`: the file is made where it is absent.
Lock tryLockFile(const std::filesystem::path& path, bool create, int& fd) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        const int file = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | (create ? O_CREAT : 0), 0600);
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
/// files only): the lock file in the folder then, made there unless only `looking`.
Lock tryLockFolder(const std::filesystem::path& folder, bool looking, bool& lockFile, int& fd) {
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
    return tryLockFile(folder / SingleInstance::lockName, !looking, fd);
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
    std::snprintf(name, sizeof(name), "%s%u/%016llx", publicPrefix, static_cast<unsigned>(::getuid()),
                  static_cast<unsigned long long>(hash));
    return name;
}

/// A name of this user's drawn at random: "zentrova/<uid>/<32 hex digits>".
std::string randomName() {
    std::uint8_t bytes[16];
    platform::SecureRandom::fill(bytes, sizeof(bytes));
    std::string name = publicPrefix + std::to_string(::getuid()) + "/";
    static constexpr char digits[] = "0123456789abcdef";
    for (const auto byte : bytes) {
        name += digits[byte >> 4];
        name += digits[byte & 0x0f];
    }
    return name;
}

/// How soon a start that met a holder it could not ask yet tries again.
constexpr auto retry = std::chrono::milliseconds(20);
/// How long a start that holds the folder lock waits for the holder of a name that it cannot tell
/// from another user's (one that does not answer where the kernel's socket table cannot be read).
constexpr auto strangerPatience = std::chrono::seconds(1);
/// How many connections one wake of the running instance accepts before other work of the main
/// queue runs, and how long it leaves the names alone after a wake that met only other users'.
constexpr int acceptsPerWake = 16;
constexpr auto strangersPause = std::chrono::milliseconds(100);

} // namespace

struct SingleInstance::State {
    std::filesystem::path folder;
    /// The public names, and the keyring's key under which each one's instance keeps its own name.
    std::vector<std::string> publicNames;
    std::vector<std::string> keys;
    /// This instance's own name (drawn once it runs), and every name it listens on.
    std::string ownName;
    std::vector<std::string> names;
    /// The sockets bound, one listening socket each, in the order of `names`.
    std::vector<int> listeners;
    /// The folder itself, opened and locked; or, where its file system cannot lock a folder, the
    /// lock file in it (`lockFile`).
    int lock = -1;
    bool lockFile = false;
    /// Public names this start leaves out: held by another user, or by a socket that takes no
    /// connections; and the user of another process seen holding one.
    std::set<std::string> leftOut;
    std::optional<uid_t> otherUser;
    /// Until when a start that holds the folder lock waits for a holder it cannot tell apart.
    std::chrono::steady_clock::time_point strangerDeadline;
    std::function<void()> onReopen;
    std::shared_ptr<platform::Sleeper> sleeper;
    std::optional<platform::MainQueue::DescriptorWaits> waits;
    std::optional<platform::Executor> executor;
    std::weak_ptr<State> self;

    ~State() {
        // The name goes out of the keyring while it is still held, so the key a later start wrote
        // (only once this name was free) is never the one taken out.
        if (!ownName.empty())
            for (const auto& key : keys)
                if (platform::UserKeyring::read(key) == ownName)
                    platform::UserKeyring::remove(key);
        closeListeners();
        if (lock >= 0)
            ::close(lock);
    }

    void closeListeners() {
        for (const int fd : listeners) {
            if (waits)
                waits->forget(fd);
            ::close(fd);
        }
        listeners.clear();
        names.clear();
    }

    void leaveOut(const std::string& name, const std::string& why) {
        if (leftOut.insert(name).second)
            logger().error("the instance name @" + name + " of " + folder.string() + " is held by " + why +
                           "; it is left out, and the data folder's lock keeps a second copy out");
    }

    void leaveOutForUser(const std::string& name, uid_t user) {
        otherUser = user;
        leaveOut(name, "a process of another user (uid " + std::to_string(user) + ")");
    }

    /// The names of this user's running copy that the keyring keeps (each at most once).
    std::vector<std::string> keptNames() const {
        std::vector<std::string> kept;
        const std::string mine = publicPrefix + std::to_string(::getuid()) + "/";
        for (const auto& key : keys)
            if (auto name = platform::UserKeyring::read(key))
                if (name->rfind(mine, 0) == 0 && *name != ownName &&
                    std::find(kept.begin(), kept.end(), *name) == kept.end())
                    kept.push_back(*name);
        return kept;
    }

    /// What a start does about a name it found held.
    enum class Verdict {
        /// Its holder took the request.
        handedOver,
        /// Its holder is this user's and busy, or cannot be told apart yet: asked again.
        wait,
        /// Nothing to ask there (a public name is left out from now on).
        skip,
    };

    /// Asks the holder of `name` (a public name, or one the keyring keeps) to show itself. A holder
    /// of another user (told by the connection, or by the kernel's socket table) is never asked
    /// again; one that does not answer is waited for while it is this user's and `last` has not come,
    /// one that cannot be told apart until `strangersWaitedFor`.
    Verdict judge(const std::string& name, bool isPublic, bool last, bool strangersWaitedFor) {
        uid_t peer = 0;
        const Answer answer = ask(name, peer);
        if (answer == Answer::handedOver)
            return Verdict::handedOver;
        std::optional<uid_t> holder;
        if (answer == Answer::otherUser)
            holder = peer;
        else
            holder = LocalSockets::abstractHolder(name);
        if (holder && *holder != ::getuid()) {
            if (isPublic)
                leaveOutForUser(name, *holder);
            return Verdict::skip;
        }
        if (answer == Answer::notListening && !holder)
            return Verdict::skip; // nobody holds it (or a socket that the table does not show)
        if (answer == Answer::notYet && holder && !last)
            return Verdict::wait; // this user's copy, busy with a full queue
        if (!strangersWaitedFor && !last)
            return Verdict::wait;
        if (isPublic)
            leaveOut(name, answer == Answer::notListening ? "a socket that takes no connections"
                                                          : "a process that does not answer");
        return Verdict::skip;
    }

    /// Asks every holder of a name this start may ask, the keyring's first, as a start that finds the
    /// folder locked does; true once one took the request. `seen`: whether a name is held by a copy
    /// that may be this user's and did not answer yet.
    bool handOver(bool& seen) {
        for (const auto& name : keptNames()) {
            const Verdict verdict = judge(name, false, false, false);
            if (verdict == Verdict::handedOver)
                return true;
            seen = seen || verdict == Verdict::wait;
        }
        for (const auto& name : publicNames) {
            if (leftOut.count(name) != 0)
                continue;
            const Verdict verdict = judge(name, true, false, false);
            if (verdict == Verdict::handedOver)
                return true;
            seen = seen || verdict == Verdict::wait;
        }
        return false;
    }

    enum class Claim { bound, handedOver, notYet };

    /// For a start that holds the folder lock: asks a copy of this user that holds a name (the folder
    /// was moved, removed or put back under it), then binds every public name left in and its own. A
    /// name held by another user is left out; one whose holder does not answer is waited for (see
    /// `judge`). `last`: the patience is over.
    Claim claim(bool last) {
        const bool strangersWaitedFor = std::chrono::steady_clock::now() >= strangerDeadline;
        bool waiting = false;
        for (const auto& name : keptNames()) {
            switch (judge(name, false, last, strangersWaitedFor)) {
            case Verdict::handedOver:
                return Claim::handedOver;
            case Verdict::wait:
                waiting = true;
                break;
            case Verdict::skip:
                break; // a name the keyring kept for a copy that ended
            }
        }
        for (const auto& name : publicNames) {
            if (leftOut.count(name) != 0)
                continue;
            const int fd = bindName(name);
            if (fd >= 0) {
                listeners.push_back(fd);
                names.push_back(name);
                continue;
            }
            if (errno != EADDRINUSE) {
                logger().error("cannot listen on the instance name @" + name + ": " + std::strerror(errno));
                continue;
            }
            switch (judge(name, true, last, strangersWaitedFor)) {
            case Verdict::handedOver:
                closeListeners();
                return Claim::handedOver;
            case Verdict::wait:
                waiting = true;
                break;
            case Verdict::skip:
                break;
            }
        }
        if (waiting) {
            closeListeners();
            return Claim::notYet;
        }
        bindOwnName();
        return Claim::bound;
    }

    /// Draws this instance's own name, listens on it and keeps it in the keyring for later starts;
    /// where the keyring cannot be written, the public names alone serve.
    void bindOwnName() {
        for (int attempt = 0; attempt < 4 && ownName.empty(); ++attempt) {
            auto name = randomName();
            const int fd = bindName(name);
            if (fd < 0)
                continue;
            listeners.insert(listeners.begin(), fd);
            names.insert(names.begin(), name);
            ownName = std::move(name);
        }
        if (ownName.empty())
            return;
        for (const auto& key : keys)
            if (!platform::UserKeyring::write(key, ownName)) {
                logger().error(std::string("cannot keep the instance's own name in the user's keyring (") +
                               std::strerror(errno) + "): later starts reach it by its public names alone");
                break;
            }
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
        int accepted = 0;
        int strangers = 0;
        while (accepted < acceptsPerWake) {
            const int peer = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (peer < 0)
                break;
            ++accepted;
            if (!sameUser(peer)) {
                ::close(peer);
                ++strangers;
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
        if (accepted < acceptsPerWake || strangers < accepted) {
            live->armAccept(listener);
            return;
        }
        // A wake of other users' connections only: the name is left alone for a moment, and this
        // user's starts wait in its queue meanwhile.
        platform::Runtime::spawn(queue, [weak, listener, sleeper = live->sleeper]() -> platform::Async<void> {
            co_await sleeper->sleep(strangersPause);
            if (auto waiting = weak.lock())
                waiting->armAccept(listener);
        });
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
    if (const auto problem = RuntimeFolder::problem(runtime)) {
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

std::string SingleInstance::unansweredMessage() const {
    const auto& folder = directory_.string();
    if (const auto user = state_->otherUser) {
        const std::string who = *user == std::numeric_limits<uid_t>::max()
                                    ? std::string("another user of this computer")
                                    : "another user of this computer (uid " + std::to_string(*user) + ")";
        return "zentrova: Zentrova is already running on " + folder + ", but " + who +
               " holds the name through which a start asks it to show itself, so this start cannot reach "
               "it. Open it from its tray icon, or quit it and start Zentrova again.";
    }
    return "zentrova: another copy of Zentrova is using " + folder +
           " but does not answer. It may be busy, or run as another user or in another network namespace "
           "(a container), which this start cannot reach. Quit that copy, then start Zentrova again.";
}

namespace {

/// The keyring key of each public name.
std::vector<std::string> keysOf(const std::vector<std::string>& publicNames) {
    std::vector<std::string> keys;
    for (const auto& name : publicNames)
        keys.push_back(keyPrefix + name.substr(sizeof(publicPrefix) - 1));
    return keys;
}

} // namespace

SingleInstance::Start SingleInstance::start(std::chrono::milliseconds patience) {
    auto& state = *state_;
    const auto& folder = directory_;
    // The data folder is made where it is absent, before its canonical path names the instance.
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    ::chmod(folder.c_str(), 0700);
    state.publicNames = namesFor(folder);
    state.keys = keysOf(state.publicNames);
    const auto now = std::chrono::steady_clock::now();
    const auto deadline = now + patience;
    state.strangerDeadline = now + std::min<std::chrono::steady_clock::duration>(strangerPatience, patience);
    while (true) {
        const bool last = std::chrono::steady_clock::now() >= deadline;
        int folderLock = -1;
        const Lock folderOutcome = tryLockFolder(folder, false, state.lockFile, folderLock);
        const int folderCause = errno;
        if (folderOutcome == Lock::held) {
            // Its holder binds its names right after it took the lock.
            bool seen = false;
            if (state.handOver(seen))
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
                                        : std::string("; the instance names alone keep one copy")));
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

SingleInstance::Presence SingleInstance::look(bool showIt, std::chrono::milliseconds patience) {
    auto& state = *state_;
    state.publicNames = namesFor(directory_);
    state.keys = keysOf(state.publicNames);
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (true) {
        int folderLock = -1;
        const bool folderHeld = tryLockFolder(directory_, true, state.lockFile, folderLock) == Lock::held;
        if (folderLock >= 0)
            ::close(folderLock);
        bool seen = false;
        if (showIt) {
            if (state.handOver(seen))
                return Presence::running;
        } else {
            // A copy of this user that takes connections on a name runs; it is told nothing (it lets go
            // of a connection that says nothing).
            auto names = state.keptNames();
            names.insert(names.end(), state.publicNames.begin(), state.publicNames.end());
            for (const auto& name : names) {
                const int fd = connectTo(name);
                if (fd < 0) {
                    seen = seen || errno == EAGAIN;
                    continue;
                }
                const bool own = sameUser(fd);
                ::close(fd);
                if (own)
                    return Presence::running;
            }
            if (folderHeld)
                return Presence::running;
        }
        if (!folderHeld && !seen)
            return Presence::none;
        if (std::chrono::steady_clock::now() >= deadline)
            return Presence::unanswered;
        std::this_thread::sleep_for(retry);
    }
}

bool SingleInstance::listen(platform::MainQueue& mainQueue, std::shared_ptr<platform::Sleeper> sleeper,
                            std::function<void()> onReopen) {
    if (state_->listeners.empty() || state_->waits || !sleeper)
        return false;
    state_->sleeper = std::move(sleeper);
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
