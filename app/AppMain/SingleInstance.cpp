#include "app/AppMain/SingleInstance.hpp"

#include "app/AppMain/RuntimeFolder.hpp"
#include "app/Localization/AppResources.hpp"
#include "domain/Security/FileLocationGuard.hpp"
#include "domain/Security/TestSandbox.hpp"
#include "domain/TestNetworkIsolation.hpp"
#include "platform/Files.hpp"
#include "platform/Log.hpp"
#include "platform/SecureRandom.hpp"
#include "platform/net/LocalSockets.hpp"
#include "platform/process/ProcessHandle.hpp"
#include "platform/runtime/MainQueue.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <sstream>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace zentrova::app {

namespace {

using platform::LocalSockets;
using platform::ProcessHandle;
using platform::QueuedSignals;

/// What an earlier build of the application bound in the data folder; it never answers now.
constexpr char leftSocketName[] = "instance.sock";
constexpr char namePrefix[] = "zentrova/";
/// What a copy's names say: it runs but reads no request yet (its start-up builds what it serves
/// with), it takes requests, or it quits.
constexpr char startingState[] = "starting";
constexpr char servingState[] = "serving";
constexpr char quittingState[] = "quitting";
/// How soon a start that found the folder locked and no copy to ask looks again, and how often one
/// that waits for an answer looks whether the copy began to quit meanwhile.
constexpr auto retry = std::chrono::milliseconds(20);
constexpr auto answerLook = std::chrono::milliseconds(50);
/// Reads of the socket table that find no copy before "none": sockets closed in the copy's hash bucket
/// while a read resumes there can shift its name past one read.
constexpr int readsForNone = 3;
/// A request: its token and the asking start's start time; the answer: the token, and whether the
/// copy took the request or quits.
constexpr int tokenBits = 24;
constexpr std::uint64_t tokenMask = (std::uint64_t{1} << tokenBits) - 1;
constexpr std::uint64_t answerQuits = 1;

platform::Logger logger() {
    return platform::Logger(platform::logSubsystem, "instance");
}

std::string userPrefix() {
    return namePrefix + std::to_string(::getuid()) + "/";
}

/// The names' beginning for the folder at `path` (absolute): FNV-1a over the path, stable across
/// starts and builds (unlike std::hash).
std::string prefixOf(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    std::uint64_t hash = 14695981039346656037ull;
    for (const unsigned char c : path) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    char digits[32];
    std::snprintf(digits, sizeof(digits), "%016llx/", static_cast<unsigned long long>(hash));
    return userPrefix() + digits;
}

/// The pid namespace this process sees pids in: a pid in a name counts only in the same one.
std::uint64_t pidNamespace() {
    struct stat ns {};
    return ::stat("/proc/self/ns/pid", &ns) == 0 ? static_cast<std::uint64_t>(ns.st_ino) : 0;
}

std::string randomDigits() {
    std::uint8_t bytes[4];
    platform::SecureRandom::fill(bytes, sizeof(bytes));
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (const auto byte : bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 0x0f];
    }
    return text;
}

std::uint64_t randomToken() {
    std::uint32_t value = 0;
    platform::SecureRandom::fill(reinterpret_cast<std::uint8_t*>(&value), sizeof(value));
    return value & tokenMask;
}

/// What a name after its prefix says of its holder: "<pid namespace>.<pid>.<start>.<random>.<state>".
struct Holder {
    std::uint64_t pidNamespace = 0;
    pid_t pid = 0;
    std::uint64_t startTicks = 0;
    bool starting = false;
    bool quitting = false;
};

/// A whole decimal number in `text`, or nothing.
template <typename Number>
std::optional<Number> number(const std::string& text) {
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::optional<Holder> parseHolder(const std::string& rest) {
    std::vector<std::string> fields;
    std::istringstream parts(rest);
    for (std::string field; std::getline(parts, field, '.');)
        fields.push_back(field);
    if (fields.size() != 5 ||
        (fields[4] != startingState && fields[4] != servingState && fields[4] != quittingState))
        return std::nullopt;
    const auto pidNamespace = number<std::uint64_t>(fields[0]);
    const auto pid = number<pid_t>(fields[1]);
    const auto startTicks = number<std::uint64_t>(fields[2]);
    if (!pidNamespace || !pid || *pid <= 0 || !startTicks)
        return std::nullopt;
    return Holder{*pidNamespace, *pid, *startTicks, fields[4] == startingState, fields[4] == quittingState};
}

/// A unix socket bound to the abstract `name` that takes no connections (it never listens, so
/// nobody can connect to it, fill or flood it); -1 with errno when it cannot be bound.
int bindName(const std::string& name) {
    sockaddr_un address{};
    const socklen_t length = LocalSockets::abstractAddress(name, address);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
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
    return ::fstat(fd, &open) == 0 && ::lstat(path.c_str(), &named) == 0 && open.st_dev == named.st_dev &&
           open.st_ino == named.st_ino;
}

/// Whether the file open as `fd` is this user's alone: a regular file of this user with one name that
/// grants group and others nothing, so no other user can have opened it since it was made.
bool isOwnersAlone(int fd) {
    struct stat file {};
    return ::fstat(fd, &file) == 0 && S_ISREG(file.st_mode) && file.st_uid == ::geteuid() &&
           (file.st_mode & 0077) == 0 && file.st_nlink == 1;
}

/// Takes the instance's lock without waiting: an flock on the lock file in `folder`, made 0600 where
/// it is absent unless only `looking`; `fd` is the locked file when taken. Only this user can open
/// that file, so no other user can hold its lock, whatever the folder's mode was at any time (the
/// folder's own lock is anybody's who could once open the folder). A file at the path that is not
/// this user's alone (a link, another user's, readable by others, a second name of another file) is
/// replaced by a fresh one first: a descriptor opened on it before counts for nothing. A look leaves
/// such a file alone and finds no lock, as a start would take one. A lock on a file that was removed
/// or replaced meanwhile locks nothing a later start opens, so it counts only while that file is the
/// one at the path.
Lock tryLock(const std::filesystem::path& folder, bool looking, int& fd) {
    const auto path = folder / SingleInstance::lockName;
    for (int attempt = 0; attempt < 8; ++attempt) {
        const int file = ::open(path.c_str(),
                                O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | (looking ? 0 : O_CREAT), 0600);
        if (file < 0 && (looking || errno != ELOOP))
            return Lock::failed;
        if (file < 0 || !isOwnersAlone(file)) {
            if (file >= 0)
                ::close(file);
            if (looking) {
                errno = EPERM;
                return Lock::failed;
            }
            try {
                platform::WriteOptions options;
                options.createParents = false;
                platform::Files::writeAtomically(path, "", options);
            } catch (const platform::FileError& error) {
                errno = error.errnoValue;
                return Lock::failed;
            }
            continue;
        }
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

/// Why a start could not have the copy shown.
enum class Why {
    /// The copy did not take the request within the patience.
    busy,
    /// The copy had not ended within `quitPatience` of beginning to quit.
    stillQuitting,
    /// A name of this user on this folder names a process in another pid namespace (a container).
    unreachable,
    /// The lock is held and no copy of this user can be found: only a process of this user can hold
    /// it, such as a copy in another network namespace (a container) or one of an earlier build.
    lockHeld,
    /// The folder is locked and the kernel's socket table cannot be read here.
    noTable,
};

} // namespace

struct SingleInstance::State {
    std::filesystem::path folder;
    std::vector<std::string> prefixes;
    /// The lock file in the folder, opened and locked.
    int lock = -1;
    /// The sockets bound, one a name, in the order of `names`.
    std::vector<int> sockets;
    std::vector<std::string> names;
    /// When this process started: in its names, and in its requests, which name it to the copy.
    const std::optional<std::uint64_t> ownStart = ProcessHandle::startTicksOf(::getpid());
    bool serving = false;
    /// The signalfd of requests while serving, and of answers while asking.
    int requests = -1;
    int answers = -1;
    std::optional<platform::MainQueue::DescriptorWaits> waits;
    std::function<void()> onReopen;
    std::function<bool()> quitting;
    Why why = Why::unreachable;
    std::weak_ptr<State> self;

    ~State() {
        stopWaiting();
        closeNames();
        if (answers >= 0)
            ::close(answers);
        if (lock >= 0)
            ::close(lock);
    }

    void closeNames() {
        for (const int fd : sockets)
            ::close(fd);
        sockets.clear();
        names.clear();
    }

    void stopWaiting() {
        if (requests < 0)
            return;
        if (waits)
            waits->forget(requests);
        ::close(requests);
        requests = -1;
    }

    /// Binds a name of this process for each prefix in `state`; false where one could not be bound
    /// (already made names are kept either way).
    bool bindNames(const char* state) {
        if (!ownStart)
            return false;
        for (int attempt = 0; attempt < 4; ++attempt) {
            // The random part keeps anyone from binding this process's name before it does.
            const std::string identity = std::to_string(pidNamespace()) + "." + std::to_string(::getpid()) +
                                         "." + std::to_string(*ownStart) + "." + randomDigits() + "." + state;
            std::vector<int> bound;
            for (const auto& prefix : prefixes) {
                const int fd = bindName(prefix + identity);
                if (fd < 0)
                    break;
                bound.push_back(fd);
            }
            if (bound.size() == prefixes.size()) {
                sockets.insert(sockets.end(), bound.begin(), bound.end());
                for (const auto& prefix : prefixes)
                    names.push_back(prefix + identity);
                return true;
            }
            const int cause = errno;
            for (const int fd : bound)
                ::close(fd);
            if (cause != EADDRINUSE) {
                logger().error("cannot bind the instance's name of " + folder.string() + ": " +
                               std::strerror(cause));
                return false;
            }
        }
        return false;
    }

    /// What the socket table says of the copies of this folder.
    struct Survey {
        /// A copy of this user in this pid namespace, the live process its name says.
        std::optional<ProcessHandle> copy;
        bool starting = false;
        bool quitting = false;
        /// A name of this user that names a process in another pid namespace.
        bool elsewhere = false;
        bool tableRead = true;
    };

    /// A read that finds no copy (nor a name of this user elsewhere), or fails, is read again, up to
    /// `readsForNone` in a row.
    Survey survey() const {
        Survey found;
        bool tableRead = false;
        for (int read = 0; read < readsForNone && !found.copy && !found.elsewhere; ++read) {
            found = readTable();
            tableRead = tableRead || found.tableRead;
        }
        found.tableRead = tableRead;
        return found;
    }

    Survey readTable() const {
        Survey found;
        const auto table = LocalSockets::abstractNames(userPrefix());
        if (!table) {
            found.tableRead = false;
            return found;
        }
        const auto ownNamespace = pidNamespace();
        for (const auto& bound : *table) {
            // Only a socket this user made: no other user can bind a name that counts.
            if (bound.uid != ::getuid() || std::find(names.begin(), names.end(), bound.name) != names.end())
                continue;
            const auto prefix = std::find_if(prefixes.begin(), prefixes.end(), [&](const std::string& p) {
                return bound.name.rfind(p, 0) == 0;
            });
            if (prefix == prefixes.end())
                continue;
            const auto holder = parseHolder(bound.name.substr(prefix->size()));
            if (!holder)
                continue;
            if (holder->pidNamespace != ownNamespace) {
                found.elsewhere = true;
                continue;
            }
            if (found.copy && found.copy->pid() == holder->pid) {
                // Between two states a copy holds both names: the later one counts.
                found.quitting = found.quitting || holder->quitting;
                found.starting = found.starting && holder->starting;
                continue;
            }
            if (found.copy && !found.quitting)
                continue; // one copy that serves is the one to ask
            // A name whose process is not the one it names (a child holding a copy of the socket
            // after the copy ended) is nobody's.
            auto process = ProcessHandle::open(holder->pid, holder->startTicks);
            if (!process)
                continue;
            found.copy = std::move(process);
            found.starting = holder->starting;
            found.quitting = holder->quitting;
        }
        return found;
    }

    enum class Asked { taken, quitting, ended, noAnswer };

    /// Asks `copy` to show itself and waits up to `patience` for its answer, looking meanwhile
    /// whether it began to quit or ended.
    Asked ask(const ProcessHandle& copy, std::chrono::milliseconds patience) {
        if (answers < 0)
            answers = QueuedSignals::open(QueuedSignals::answer());
        if (answers < 0) {
            logger().error(std::string("cannot wait for the running copy's answer: ") + std::strerror(errno));
            return Asked::noAnswer;
        }
        QueuedSignals::take(answers); // answers to an earlier request of this start
        const auto token = randomToken();
        if (!ownStart || !copy.signal(QueuedSignals::request(), (*ownStart << tokenBits) | token))
            return copy.ended() ? Asked::ended : Asked::noAnswer;
        const auto deadline = std::chrono::steady_clock::now() + patience;
        while (true) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return Asked::noAnswer;
            pollfd entries[2] = {{answers, POLLIN, 0}, {copy.descriptor(), POLLIN, 0}};
            const int ready = ::poll(entries, 2, static_cast<int>(std::min(left, answerLook).count()));
            if (ready < 0 && errno != EINTR)
                return Asked::noAnswer;
            for (const auto& answer : QueuedSignals::take(answers))
                if (answer.queued && answer.pid == copy.pid() && answer.uid == ::getuid() &&
                    (answer.value >> 1) == token)
                    return (answer.value & answerQuits) != 0 ? Asked::quitting : Asked::taken;
            if (copy.ended())
                return Asked::ended;
            if (ready == 0) {
                // A copy that began to quit after the request came says so in its names, even when
                // its main thread is busy with the quit and reads no request any more.
                const auto now = survey();
                if (now.copy && now.copy->pid() == copy.pid() && now.quitting)
                    return Asked::quitting;
            }
        }
    }

    /// Answers every request waiting on the signalfd: taken while serving, else that the copy quits.
    /// How many were taken.
    int answerRequests() {
        if (serving && quitting && quitting())
            stopServingNow(false);
        int taken = 0;
        if (requests < 0)
            return 0;
        for (const auto& request : QueuedSignals::take(requests)) {
            if (!request.queued || request.uid != ::getuid() || request.signal != QueuedSignals::request())
                continue;
            // The start the request names by pid and start time, held by a pidfd, alone gets the
            // answer; one that has ended (its pid may be another's by now) gets none and is not shown.
            // The sender wrote both, and anyone can read a start time. So the asker must be another
            // process that blocks both signals of the hand-over, as every start of any build does
            // first thing in main: the answer never ends a process by its default action (a `sleep`),
            // and the copy never signals itself. What this cannot tell from a start is a process that
            // blocks them for its own reasons (one that blocks every signal, or reads these through a
            // signalfd): only the user's own processes can send a request, and they can signal that
            // process anyway, so such a request shows the window and leaves that process an answer it
            // ignores.
            if (request.pid == ::getpid())
                continue;
            const auto asker = ProcessHandle::open(request.pid, request.value >> tokenBits);
            if (!asker || !asker->blocks({QueuedSignals::request(), QueuedSignals::answer()}))
                continue;
            const auto answer = ((request.value & tokenMask) << 1) | (serving ? 0 : answerQuits);
            if (asker->signal(QueuedSignals::answer(), answer) && serving)
                ++taken;
        }
        return taken;
    }

    /// Names the copy anew in `state`: the new names are bound before the earlier ones go, so a start
    /// always finds one.
    void rename(const char* state) {
        std::vector<int> earlier;
        earlier.swap(sockets);
        std::vector<std::string> earlierNames;
        earlierNames.swap(names);
        if (!bindNames(state)) {
            logger().error(std::string("the instance's names could not be made to say ") + state +
                           "; they stay as they were");
            for (const int fd : sockets)
                ::close(fd);
            sockets = std::move(earlier);
            names = std::move(earlierNames);
            return;
        }
        for (const int fd : earlier)
            ::close(fd);
    }

    /// Gives the names and the folder's lock up: this start decides again.
    void giveWay() {
        closeNames();
        if (lock >= 0)
            ::close(lock);
        lock = -1;
        serving = false;
    }

    void stopServingNow(bool answerWaiting) {
        if (!serving)
            return;
        serving = false;
        rename(quittingState);
        if (answerWaiting) {
            answerRequests();
            stopWaiting();
        }
    }

    void arm() {
        const auto weak = self;
        waits->wait(requests, false, [weak] {
            auto live = weak.lock();
            if (!live || live->requests < 0)
                return;
            const int taken = live->answerRequests();
            if (!live->serving) {
                live->stopWaiting();
                return;
            }
            live->arm();
            // Each start that asked is shown what it asked for.
            for (int request = 0; request < taken && live->onReopen; ++request)
                live->onReopen();
        });
    }

    enum class Mode { start, handOver, isRunning };
    enum class Outcome { run, handedOver, running, none, unanswered };

    Outcome decide(Mode mode, std::chrono::milliseconds patience);
};

SingleInstance::State::Outcome SingleInstance::State::decide(Mode mode, std::chrono::milliseconds patience) {
    auto deadline = std::chrono::steady_clock::now() + patience;
    bool tableLogged = false;
    while (true) {
        auto found = survey();
        if (!found.tableRead && !tableLogged) {
            tableLogged = true;
            logger().error("cannot read the kernel's table of unix sockets: a copy whose data folder moved "
                           "cannot be found, and one that holds it cannot be asked");
        }
        if (found.copy && found.quitting) {
            if (mode == Mode::isRunning)
                return Outcome::none;
            // It took the last request it will take: once it has ended, this start decides again.
            if (!found.copy->ended(quitPatience)) {
                why = Why::stillQuitting;
                return Outcome::unanswered;
            }
            deadline = std::chrono::steady_clock::now() + patience;
            continue;
        }
        if (!found.copy && found.elsewhere) {
            // A copy of this user on this folder whose pid this start cannot signal: never a second one.
            why = Why::unreachable;
            return Outcome::unanswered;
        }
        if (found.copy) {
            if (mode == Mode::isRunning)
                return Outcome::running;
            // A copy still starting up reads requests once it serves: it is waited for as long as a
            // quit, since it lives (its pidfd tells an end) and will answer.
            switch (ask(*found.copy, found.starting ? std::chrono::milliseconds(quitPatience) : patience)) {
            case Asked::taken:
                return mode == Mode::start ? Outcome::handedOver : Outcome::running;
            case Asked::quitting:
            case Asked::ended:
                continue;
            case Asked::noAnswer:
                why = Why::busy;
                return Outcome::unanswered;
            }
        }
        int folderLock = -1;
        const Lock outcome = tryLock(folder, mode != Mode::start, folderLock);
        const int cause = errno;
        if (outcome == Lock::held) {
            if (std::chrono::steady_clock::now() >= deadline) {
                why = found.tableRead ? Why::lockHeld : Why::noTable;
                return Outcome::unanswered;
            }
            // Its holder binds its names right after it took the lock.
            std::this_thread::sleep_for(retry);
            continue;
        }
        if (mode != Mode::start) {
            if (folderLock >= 0)
                ::close(folderLock);
            return Outcome::none;
        }
        lock = folderLock;
        serving = true;
        const bool bound = bindNames(startingState);
        // A copy of this path whose folder moved aside holds another folder's lock: one that a read
        // missed, or that bound its names meanwhile, is found now, and this start gives way to it and
        // decides again. Of two that bind at one moment one finds the other at least.
        if (bound) {
            if (const auto other = survey(); other.copy || other.elsewhere) {
                giveWay();
                continue;
            }
        }
        if (outcome == Lock::failed)
            logger().error("cannot take the lock of the data folder " + folder.string() + ": " +
                           std::strerror(cause) +
                           (bound ? std::string("; the instance's names alone keep one copy")
                                  : std::string("; nothing keeps a second copy out")));
        if (!bound)
            logger().error("no later start can hand over to this one: it holds no name");
        // A socket an earlier build bound in the folder answers nobody now.
        struct stat left {};
        const auto leftSocket = folder / leftSocketName;
        std::error_code ignored;
        if (lock >= 0 && ::lstat(leftSocket.c_str(), &left) == 0 && S_ISSOCK(left.st_mode))
            std::filesystem::remove(leftSocket, ignored);
        return Outcome::run;
    }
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

std::vector<std::string> SingleInstance::namePrefixes(const std::filesystem::path& directory) {
    std::vector<std::string> prefixes;
    std::error_code error;
    const auto canonical = std::filesystem::canonical(directory, error);
    if (!error)
        prefixes.push_back(prefixOf(canonical.string()));
    const auto given = prefixOf(std::filesystem::absolute(directory, error).lexically_normal().string());
    if (std::find(prefixes.begin(), prefixes.end(), given) == prefixes.end())
        prefixes.push_back(given);
    return prefixes;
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
    // In the interface's language. A copy shows itself on its tray icon, or in its window where the
    // desktop has no tray: a start cannot tell which, so the lines name both.
    const char* line =
        "另一个 Zentrova 正在使用 %@，但这次启动联系不到它：它在自己的容器里运行。请先退出它，再启动 "
        "Zentrova。";
    if (state_->why == Why::lockHeld)
        line = "这个用户的另一个进程持有 %@ 的实例锁（instance.lock），但这次启动找不到可以询问的 "
               "Zentrova：持有它的可能是在自己的容器里运行的 Zentrova，或是较早的版本。请先退出它，再启动 "
               "Zentrova。";
    else if (state_->why == Why::busy)
        line = "Zentrova 已在 %@ 上运行，但没有及时回应，可能正忙。请从它的托盘图标打开它（桌面没有托盘时，"
               "用名为 Zentrova 的窗口），或稍后再试。";
    else if (state_->why == Why::stillQuitting)
        line = "%@ 上的 Zentrova 过了 %lld 秒仍在退出。等它结束后再启动 Zentrova。";
    else if (state_->why == Why::noTable)
        line = "另一个 Zentrova 正在使用 %@，但这次启动读不到内核的 unix "
               "套接字表，无法借此找到它。请从它的托盘图标"
               "（桌面没有托盘时，用名为 Zentrova 的窗口）打开它，或退出它后再启动 Zentrova。";
    return "zentrova: " +
           AppResources::tr(line, {directory_.string(), static_cast<long long>(quitPatience.count())});
}

SingleInstance::Start SingleInstance::start(std::chrono::milliseconds patience) {
    // The data folder is made where it is absent, before its canonical path names the instance, and
    // it and every folder made on the way are the user's alone from the moment they exist.
    try {
        platform::Files::createDirectories(directory_, 0700, true);
    } catch (const platform::FileError&) {
        // The lock's taking says what is wrong with the folder.
    }
    state_->prefixes = namePrefixes(directory_);
    switch (state_->decide(State::Mode::start, patience)) {
    case State::Outcome::run:
        return Start::first;
    case State::Outcome::handedOver:
    case State::Outcome::running:
        return Start::handedOver;
    case State::Outcome::none:
    case State::Outcome::unanswered:
        break;
    }
    return Start::unanswered;
}

SingleInstance::Presence SingleInstance::look(bool showIt, std::chrono::milliseconds patience) {
    state_->prefixes = namePrefixes(directory_);
    switch (state_->decide(showIt ? State::Mode::handOver : State::Mode::isRunning, patience)) {
    case State::Outcome::running:
    case State::Outcome::handedOver:
        return Presence::running;
    case State::Outcome::none:
    case State::Outcome::run:
        return Presence::none;
    case State::Outcome::unanswered:
        break;
    }
    return Presence::unanswered;
}

bool SingleInstance::listen(platform::MainQueue& mainQueue, std::function<void()> onReopen,
                            std::function<bool()> quitting) {
    auto& state = *state_;
    if (!state.serving || state.requests >= 0)
        return false;
    state.waits = platform::MainQueue::descriptorWaits(mainQueue.executor());
    state.requests = QueuedSignals::open(QueuedSignals::request());
    if (!state.waits || state.requests < 0) {
        logger().error(std::string("cannot take later starts' requests: ") + std::strerror(errno));
        state.stopWaiting();
        return false;
    }
    state.onReopen = std::move(onReopen);
    state.quitting = std::move(quitting);
    state.arm();
    // "serving" once the event loop runs what was queued before: until then a start waits as for one
    // that starts.
    mainQueue.post([weak = state.self] {
        auto live = weak.lock();
        if (live && live->serving && !live->names.empty() && live->names.front().ends_with(startingState))
            live->rename(servingState);
    });
    return true;
}

void SingleInstance::stopServing() {
    state_->stopServingNow(true);
}

} // namespace zentrova::app
