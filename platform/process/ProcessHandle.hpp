#pragma once
// A process of this user held by a pidfd, and signals with a value between such processes. The
// kernel lets a process signal another only when both belong to one user (or the sender is root), so
// a signal that arrives was sent by one of the user's own processes, and a pidfd names the process
// it was opened on for good, whatever pid is handed out later.

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <sys/types.h>
#include <vector>

namespace zentrova::platform {

class ProcessHandle {
public:
    /// The process `pid` while it runs, belongs to this user and started `startTicks` after boot (as
    /// ProcessEntry counts); nothing when it has ended or the pid names another process now.
    static std::optional<ProcessHandle> open(pid_t pid, std::uint64_t startTicks);
    /// A pidfd of `pid` (close-on-exec, readable once the process has ended); -1 with errno.
    static int descriptorOf(pid_t pid);
    /// When the process `pid` started, as `open` compares it (`ProcessEntry::startTicks`).
    static std::optional<std::uint64_t> startTicksOf(pid_t pid);

    /// What the kernel answers to a signal this process would send `pid` (kill with no signal): it has
    /// ended, this process may not signal it (another user's process, or one a system-call filter or a
    /// sandbox's signal scope keeps out of this process's reach: that says nothing of whose it is), or
    /// this process may signal it.
    enum class Reach { ended, notPermitted, signalable };
    static Reach reach(pid_t pid);
    /// Whether `pid` lives, as the kernel says whatever /proc hides: through a pidfd (none for want of
    /// the process, or one readable at once, is an end; a zombie has ended), else where no pidfd can be
    /// had, ended only where a signal to it finds no process (ESRCH).
    static bool lives(pid_t pid);

    /// A process's real and effective uids, as this process's user namespace maps them.
    struct Uids {
        uid_t real = 0;
        uid_t effective = 0;
    };
    /// The uids of the live process `pid` as the kernel gives them through a pidfd whatever /proc hides
    /// (PIDFD_GET_INFO, Linux 6.13 and later); nothing where the kernel does not give them (an older
    /// kernel, no pidfd, the process gone).
    static std::optional<Uids> uidsOf(pid_t pid);
    /// Whose a process with `uids` is: this user's where either is this process's effective uid, else
    /// another user's. A uid this user namespace does not map comes as the overflow uid; where that is
    /// this process's own uid and the namespace does not map every user, the uids tell nothing.
    enum class Owner { users, others, unknown };
    static Owner ownerBy(Uids uids);

    /// Whether the pids /proc shows are this process's own (a /proc mounted for its pid namespace):
    /// only then do a pid read in /proc and the kernel's answer for that pid name one process.
    static bool procSpeaksOwnPids();
    /// Whether a /proc is mounted at /proc at all.
    static bool procMounted();
    /// Why /proc tells nothing here of `pid`, a live process that the kernel does not say is another
    /// user's: `no` where /proc shows its entry (or it has ended, or it is another user's); `byProc`
    /// where /proc hides or refuses the entry (hidepid: a process not dumpable, outside this user
    /// namespace, or out of a sandboxed start's reach); `otherPids` where /proc speaks another pid
    /// namespace's pids; `noProc` where no /proc is mounted. Such a process may be any of this user's:
    /// `open` gives no handle for it, and nothing can tell whether it is the one a pid and start name.
    enum class Hidden { no, byProc, otherPids, noProc };
    static Hidden hiddenFromProc(pid_t pid);

    ProcessHandle(ProcessHandle&& other) noexcept;
    ProcessHandle& operator=(ProcessHandle&& other) noexcept;
    ProcessHandle(const ProcessHandle&) = delete;
    ProcessHandle& operator=(const ProcessHandle&) = delete;
    ~ProcessHandle();

    pid_t pid() const { return pid_; }
    /// Readable once the process has ended.
    int descriptor() const { return fd_; }
    /// Queues `signal` with `value` on the process, and on no other whatever pid it has by then;
    /// false, with errno, when it cannot be sent.
    bool signal(int signal, std::uint64_t value) const;
    /// Waits up to `wait` for the process to end; true once it has.
    bool ended(std::chrono::milliseconds wait = std::chrono::milliseconds(0)) const;
    /// Whether the process runs with every one of `signals` blocked in its main thread
    /// (/proc/<pid>/status's SigBlk, read once while the pidfd shows it still runs); false when that
    /// cannot be read. A thread waiting for a signal in sigwaitinfo or sigtimedwait has it unblocked
    /// while it waits, so that shows false; one reading it through a signalfd keeps it blocked.
    bool blocks(std::initializer_list<int> signals) const;

private:
    ProcessHandle(int fd, pid_t pid)
        : fd_(fd)
        , pid_(pid) {}
    int fd_ = -1;
    pid_t pid_ = 0;
};

/// Signals with a value, read through a signalfd instead of a handler.
struct QueuedSignals {
    /// The two real-time signals through which this application's processes ask one another and
    /// answer (a later start and the copy that runs).
    static int request();
    static int answer();
    /// Blocks both in the calling thread: called first thing in main, before any other thread runs.
    static void reserve();
    /// Blocks `signals` in the calling thread; the threads it starts afterwards inherit the mask. Called
    /// before any other thread runs, so that no thread takes them by their default action.
    static void block(std::initializer_list<int> signals);
    /// A signalfd of `signal` (blocked by `block`), not blocking; -1 with errno.
    static int open(int signal);

    struct Received {
        int signal = 0;
        /// The sender's pid and user as the sender gave them (the kernel checks neither for a queued
        /// signal): what names the sender for sure is a handle opened on them and checked.
        pid_t pid = 0;
        uid_t uid = 0;
        std::uint64_t value = 0;
        /// Sent with a value (sigqueue, pidfd_send_signal), not by kill.
        bool queued = false;
    };
    /// What is pending on the signalfd `fd`, taken off it.
    static std::vector<Received> take(int fd);
};

} // namespace zentrova::platform
