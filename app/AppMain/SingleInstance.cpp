#include "app/AppMain/SingleInstance.hpp"

#include "app/AppMain/DataFolderOwner.hpp"
#include "app/AppMain/InstanceLines.hpp"
#include "app/AppMain/InstanceLock.hpp"
#include "app/AppMain/LockHolders.hpp"
#include "app/AppMain/OtherNetworks.hpp"
#include "app/AppMain/RuntimeFolder.hpp"
#include "app/Localization/AppResources.hpp"
#include "domain/Security/FileLocationGuard.hpp"
#include "domain/Security/TestSandbox.hpp"
#include "domain/TestNetworkIsolation.hpp"
#include "platform/FileDescriptor.hpp"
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
#include <utility>
#include <vector>

namespace zentrova::app {

namespace {

using platform::LocalSockets;
using platform::ProcessHandle;
using platform::QueuedSignals;
using Why = InstanceLines::Why;

/// What an earlier build of the application bound in the data folder; it never answers now.
constexpr char leftSocketName[] = "instance.sock";
constexpr char namePrefix[] = "zentrova/";
/// What a copy's names say: it runs but reads no request yet (its start-up builds what it serves
/// with), it takes requests, or it quits.
constexpr char startingState[] = "starting";
constexpr char servingState[] = "serving";
constexpr char quittingState[] = "quitting";
/// How soon a start that found the lock held and no copy to ask looks again, and how often one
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

/// The user in the names: this process's uid as the user namespace above this one knows it, as the
/// runtime folder is named (`RuntimeFolder::usersUid`), so that a start in a namespace of its own that
/// maps the user (`unshare -r`, a rootless container) names and finds the copies of the user outside
/// it; the uid itself where the map cannot tell (its names then meet only starts that see the same).
/// The kernel's socket table and signals give other processes' uids in this namespace's terms, which
/// need no mapping.
std::string namesUser() {
    return std::to_string(RuntimeFolder::usersUid().value_or(::getuid()));
}

std::string userPrefix() {
    return namePrefix + namesUser() + "/";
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

/// Why a name of this user on the folder whose process /proc hides (`by`) is not asked.
InstanceLines::Why whyHiddenCopyIsNotAsked(ProcessHandle::Hidden by) {
    switch (by) {
    case ProcessHandle::Hidden::otherPids:
        return Why::copyBehindOtherPids;
    case ProcessHandle::Hidden::noProc:
        return Why::noProc;
    case ProcessHandle::Hidden::no:
    case ProcessHandle::Hidden::byProc:
        break;
    }
    return Why::hiddenCopy;
}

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

} // namespace

struct SingleInstance::State {
    std::filesystem::path folder;
    std::vector<std::string> prefixes;
    /// The instance lock, once taken.
    std::optional<InstanceLock> lock;
    /// Who held the lock when this start gave up, and why no lock could be taken.
    InstanceLock::Holder lockHolder;
    int lockError = 0;
    /// The folder of another user a start does not run on, and that user.
    std::filesystem::path othersPath;
    uid_t othersUid = 0;
    /// What a start that runs without the lock, or without having looked for a copy whose folder
    /// moved, tells the user.
    std::string lockWarning;
    std::string searchWarning;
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
    /// What this start read of other network namespaces' names, read again as the flocks' takers
    /// change and at least once a second.
    mutable OtherNetworks otherNetworks;
    std::weak_ptr<State> self;

    ~State() {
        stopWaiting();
        closeNames();
        if (answers >= 0)
            ::close(answers);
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
        /// A name of this user in this pid namespace whose process lives and /proc hides.
        struct HiddenName {
            pid_t pid = 0;
            /// What hides it (never `Hidden::no`).
            ProcessHandle::Hidden by = ProcessHandle::Hidden::byProc;
        };
        std::optional<HiddenName> hidden;
        bool socketTableRead = true;
        /// A copy of this user on this folder whose names lie in another network namespace.
        std::optional<ProcessHandle> otherNetwork;
        bool otherNetworkQuitting = false;
    };

    /// A read that finds no copy (nor a name of this user elsewhere), or fails, is read again, up to
    /// `readsForNone` in a row.
    Survey survey() const {
        Survey found;
        bool socketTableRead = false;
        for (int read = 0; read < readsForNone && !found.copy && !found.elsewhere && !found.hidden; ++read) {
            found = readTable();
            socketTableRead = socketTableRead || found.socketTableRead;
        }
        found.socketTableRead = socketTableRead;
        if (!found.copy && !found.elsewhere && !found.hidden)
            findInOtherNetworks(found);
        return found;
    }

    Survey readTable() const {
        Survey found;
        const auto table = LocalSockets::abstractNames(userPrefix());
        if (!table) {
            found.socketTableRead = false;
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
            // after the copy ended) is nobody's; one whose process /proc hides may be the copy, whether
            // or not this start may signal it.
            auto process = ProcessHandle::open(holder->pid, holder->startTicks);
            if (!process) {
                if (!found.hidden) {
                    const auto by = ProcessHandle::hiddenFromProc(holder->pid);
                    if (by != ProcessHandle::Hidden::no)
                        found.hidden = Survey::HiddenName{holder->pid, by};
                }
                continue;
            }
            found.copy = std::move(process);
            found.starting = holder->starting;
            found.quitting = holder->quitting;
        }
        return found;
    }

    /// Looks for a copy of this folder whose names lie in another network namespace than this start's
    /// (see OtherNetworks): a name counts only where it names the very process of this user, in this
    /// pid namespace, through whose /proc entry its namespace's table was read, confirmed through its
    /// pidfd and start time.
    void findInOtherNetworks(Survey& found) const {
        const auto ownNamespace = pidNamespace();
        for (const auto& taker : otherNetworks.takers(userPrefix()))
            for (const auto& name : taker.names) {
                const auto prefix = std::find_if(prefixes.begin(), prefixes.end(),
                                                 [&](const std::string& p) { return name.rfind(p, 0) == 0; });
                const auto holder =
                    prefix == prefixes.end() ? std::nullopt : parseHolder(name.substr(prefix->size()));
                if (!holder || holder->pidNamespace != ownNamespace || holder->pid != taker.pid)
                    continue;
                if (auto process = ProcessHandle::open(taker.pid, holder->startTicks)) {
                    found.otherNetwork = std::move(process);
                    found.otherNetworkQuitting = holder->quitting;
                    return;
                }
            }
    }

    /// Whether process `pid` holds names of this user in this pid namespace of another folder path and
    /// none of this folder's: a copy whose folder has another path now.
    bool hasNamesOnlyElsewhere(pid_t pid) const {
        const auto table = LocalSockets::abstractNames(userPrefix());
        if (!table)
            return false;
        const auto ownNamespace = pidNamespace();
        // "zentrova/<uid>/<16 hex digits>/<holder>": every folder's prefix is as long as the root's.
        const auto rest = prefixOf("/").size();
        bool elsewhere = false;
        for (const auto& bound : *table) {
            if (bound.uid != ::getuid() || bound.name.size() <= rest)
                continue;
            const auto named = parseHolder(bound.name.substr(rest));
            if (!named || named->pidNamespace != ownNamespace || named->pid != pid)
                continue;
            if (std::find(prefixes.begin(), prefixes.end(), bound.name.substr(0, rest)) != prefixes.end())
                return false;
            elsewhere = true;
        }
        return elsewhere;
    }

    /// Whether the lock's holder opened the lock file under a name now at this folder's path: a copy
    /// whose folder was moved here, not one whose lock file has a second name here (a copy made with
    /// hard links).
    bool holderFileIsHere() const {
        std::error_code error;
        const auto here = std::filesystem::weakly_canonical(folder / InstanceLock::fileName, error);
        return !error && !lockHolder.file.empty() && lockHolder.file.lexically_normal() == here;
    }

    /// Why a start that waited its patience for the held lock `taken` (its holder in `lockHolder`) could
    /// not ask whoever holds it: nobody can be named (no /proc, a /proc without the table of locks, a
    /// holder out of sight), the holder's user is not told, no names can be read to find the copy, or
    /// the holder is a copy of this user that holds no name of this path (its folder was moved here) or
    /// some other process of this user.
    Why whyTheHeldLockCannotBeAsked(const InstanceLock& taken, bool socketTableRead) const {
        if (lockHolder.pid == 0) {
            if (!taken.locksTableUnread())
                return Why::holderUnseen;
            return ProcessHandle::procMounted() ? Why::noLocksTable : Why::noProc;
        }
        if (lockHolder.ownerUnknown)
            return Why::holderOwnerUnknown;
        if (!socketTableRead)
            return Why::noTable;
        return holderFileIsHere() && hasNamesOnlyElsewhere(lockHolder.pid) ? Why::movedHere : Why::lockHeld;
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

    /// Gives the names and the lock up: this start decides again.
    void giveWay() {
        closeNames();
        lock.reset();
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

    /// `surveyed`: the survey to decide by first, where the caller has just made one.
    Outcome decide(Mode mode, std::chrono::milliseconds patience,
                   std::optional<Survey> surveyed = std::nullopt);

    /// A start and a look read one decision.
    template <typename Result>
    static Result resultOf(Outcome outcome, Result run, Result shown, Result none, Result unanswered) {
        switch (outcome) {
        case Outcome::run:
            return run;
        case Outcome::handedOver:
        case Outcome::running:
            return shown;
        case Outcome::none:
            return none;
        case Outcome::unanswered:
            break;
        }
        return unanswered;
    }
};

SingleInstance::State::Outcome SingleInstance::State::decide(Mode mode, std::chrono::milliseconds patience,
                                                             std::optional<Survey> surveyed) {
    auto deadline = std::chrono::steady_clock::now() + patience;
    bool tableLogged = false;
    while (true) {
        auto found = surveyed ? std::move(*surveyed) : survey();
        surveyed.reset();
        if (!found.socketTableRead && !tableLogged) {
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
            // Without /proc no pid namespace can be told, so every name looks like another's.
            why = ProcessHandle::procMounted() ? Why::unreachable : Why::noProc;
            return Outcome::unanswered;
        }
        if (!found.copy && found.hidden) {
            // A name of this user's on this folder whose process /proc hides, and with it the start
            // time and signal mask that confirm a copy: asked without them, the request could end
            // another process of the user's by its default action. It is not asked, and never passed
            // over for the lock.
            why = whyHiddenCopyIsNotAsked(found.hidden->by);
            lockHolder = InstanceLock::Holder{found.hidden->pid, {}, {}};
            return Outcome::unanswered;
        }
        if (!found.copy && found.otherNetwork) {
            // Its names cannot be asked from this network namespace: once a quitting one has ended,
            // this start decides again.
            if (found.otherNetworkQuitting && found.otherNetwork->ended(quitPatience))
                continue;
            why = Why::otherNetwork;
            lockHolder = InstanceLock::Holder{
                found.otherNetwork->pid(), LockHolders::commandName(found.otherNetwork->pid()), {}};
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
                // The next holder of the folder gets a patience of its own.
                deadline = std::chrono::steady_clock::now() + patience;
                continue;
            case Asked::noAnswer:
                why = Why::busy;
                return Outcome::unanswered;
            }
        }
        auto taken = mode == Mode::start ? InstanceLock::take(folder) : InstanceLock::look(folder);
        if (taken.status() == InstanceLock::Status::held) {
            // A holder other than the one this start waited for gets a patience of its own.
            if (taken.holder().pid > 0 && lockHolder.pid > 0 && taken.holder().pid != lockHolder.pid)
                deadline = std::chrono::steady_clock::now() + patience;
            lockHolder = taken.holder();
            if (std::chrono::steady_clock::now() >= deadline) {
                why = whyTheHeldLockCannotBeAsked(taken, found.socketTableRead);
                return Outcome::unanswered;
            }
            // Its holder binds its names right after it took the lock.
            std::this_thread::sleep_for(retry);
            continue;
        }
        if (mode != Mode::start)
            return Outcome::none;
        const bool locked = taken.status() == InstanceLock::Status::taken;
        if (!locked) {
            lockError = taken.error();
            // Without the lock only the names can keep one copy, and only where starts can read them.
            if (!found.socketTableRead) {
                why = Why::noLock;
                return Outcome::unanswered;
            }
        } else {
            if (taken.keepsNoModes())
                logger().info("the data folder's file system keeps no owner or mode: the instance lock is "
                              "a fresh file open to others");
            lock.emplace(std::move(taken));
        }
        serving = true;
        const bool bound = bindNames(startingState);
        // A copy of this path whose folder moved aside holds another folder's lock: one that a read
        // missed, or that bound its names meanwhile, is found now, and this start gives way to it and
        // decides again. Of two that bind at one moment one finds the other at least.
        if (bound) {
            // A copy elsewhere may have bound its names since a read that showed the same takers.
            otherNetworks.forget();
            if (const auto other = survey();
                other.copy || other.elsewhere || other.hidden || other.otherNetwork) {
                giveWay();
                continue;
            }
        }
        if (!locked) {
            if (!bound) {
                giveWay();
                why = Why::noLock;
                return Outcome::unanswered;
            }
            lockWarning = "zentrova: " +
                          AppResources::tr("无法获取 %@ 的实例锁（instance.lock：%@）；只靠这个实例在内核 "
                                           "unix 套接字表里的名字保证只运行一个 Zentrova。",
                                           {folder.string(), InstanceLines::errorText(lockError)});
            logger().error("cannot take the instance lock in " + folder.string() + ": " +
                           std::strerror(lockError) + "; the instance's names alone keep one copy");
        }
        if (!bound)
            logger().error("no later start can hand over to this one: it holds no name");
        // A socket an earlier build bound in the folder answers nobody now.
        struct stat left {};
        const auto leftSocket = folder / leftSocketName;
        std::error_code ignored;
        if (locked && ::lstat(leftSocket.c_str(), &left) == 0 && S_ISSOCK(left.st_mode))
            std::filesystem::remove(leftSocket, ignored);
        // Another network namespace's names are read through /proc: without it a copy there whose
        // folder was moved aside or removed holds no lock this start could meet.
        if (!ProcessHandle::procMounted()) {
            searchWarning =
                "zentrova: " + AppResources::tr("这里没有挂载 /proc：这次启动无法查找在另一个网络命名空间"
                                                "（沙盒或容器）里运行、数据文件夹已被移走或删除的 "
                                                "Zentrova。如果有这样的 Zentrova 在运行，请退出这一个。");
            logger().error("no /proc is mounted: a copy in another network namespace whose data folder moved "
                           "cannot be looked for");
        }
        return Outcome::run;
    }
}

std::filesystem::path SingleInstance::defaultDirectory() {
    // Nothing is made yet: a start first decides whether the data folder is its user's to make.
    const auto data = domain::FileLocationGuard::applicationDataPath();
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
    return InstanceLines::unanswered(state_->why,
                                     {directory_, state_->lockHolder.pid, state_->lockHolder.program,
                                      state_->lockError, state_->othersPath, state_->othersUid});
}

const std::string& SingleInstance::lockWarning() const {
    return state_->lockWarning;
}

const std::string& SingleInstance::searchWarning() const {
    return state_->searchWarning;
}

SingleInstance::Start SingleInstance::start(std::chrono::milliseconds patience) {
    // Another user's data folder is never this start's (root with the user's HOME, as sudo -E
    // leaves it): it ends before it makes or changes anything there.
    if (refusesOthersFolder(false))
        return Start::unanswered;
    // The data folder is made where it is absent, before its canonical path names the instance, and
    // it and every folder made on the way are the user's alone from the moment they exist.
    try {
        platform::Files::createDirectories(directory_, 0700, true);
    } catch (const platform::FileError&) {
        // The lock's taking says what is wrong with the folder.
    }
    state_->prefixes = namePrefixes(directory_);
    return State::resultOf(state_->decide(State::Mode::start, patience), Start::first, Start::handedOver,
                           Start::unanswered, Start::unanswered);
}

bool SingleInstance::refusesOthersFolder(bool looking) {
    const auto judged = DataFolderOwner::judge(directory_, looking);
    if (judged.verdict == DataFolderOwner::Verdict::users)
        return false;
    state_->othersPath = judged.folder;
    state_->othersUid = judged.shownOwner.value_or(0);
    state_->why = judged.verdict == DataFolderOwner::Verdict::others ? Why::othersFolder : Why::ownersUnknown;
    return true;
}

SingleInstance::Presence SingleInstance::look(bool showIt, std::chrono::milliseconds patience) {
    state_->prefixes = namePrefixes(directory_);
    // A look decides as a start does: on another user's data folder it finds nothing of this user's
    // to show or count, and says so; unless the names find a copy of this user's that runs on it,
    // which says whose the folder is whatever its file system shows of owners (a start judges its
    // folder with a file it makes there; a look may not, and on a mount's own folder it could not
    // tell).
    std::optional<State::Survey> surveyed;
    if (refusesOthersFolder(true)) {
        surveyed = state_->survey();
        if (!surveyed->copy)
            return Presence::unanswered;
    }
    return State::resultOf(state_->decide(showIt ? State::Mode::handOver : State::Mode::isRunning, patience,
                                          std::move(surveyed)),
                           Presence::none, Presence::running, Presence::none, Presence::unanswered);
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
