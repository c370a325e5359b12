#include "platform/process/ProcessHandle.hpp"

#include "platform/FileDescriptor.hpp"
#include "platform/process/PidfdInfo.hpp"
#include "platform/process/ProcessTable.hpp"

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <linux/magic.h>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/ioctl.h>
#include <sys/signalfd.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <utility>

namespace zentrova::platform {

int ProcessHandle::descriptorOf(pid_t pid) {
    // A pidfd is close-on-exec from the start.
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

std::optional<std::uint64_t> ProcessHandle::startTicksOf(pid_t pid) {
    const auto entry = ProcessTable::entry(pid);
    if (!entry)
        return std::nullopt;
    return entry->startTicks;
}

ProcessHandle::Reach ProcessHandle::reach(pid_t pid) {
    if (pid <= 0)
        return Reach::ended;
    if (::kill(pid, 0) == 0)
        return Reach::signalable;
    return errno == ESRCH ? Reach::ended : Reach::notPermitted;
}

namespace {

/// Whether `fd` becomes readable within `wait`: a pidfd does once its process has ended.
bool readable(int fd, std::chrono::milliseconds wait = std::chrono::milliseconds(0)) {
    pollfd entry{fd, POLLIN, 0};
    while (true) {
        const int ready = ::poll(&entry, 1, static_cast<int>(wait.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        return ready > 0;
    }
}

/// The uid a uid this user namespace does not map comes as (/proc/sys/kernel/overflowuid, 65534 by
/// default).
uid_t overflowUid() {
    std::ifstream file("/proc/sys/kernel/overflowuid");
    long long uid = 65534;
    file >> uid;
    return static_cast<uid_t>(uid);
}

/// Whether this user namespace maps every user (the first one does): only then can no process's uid
/// come as the overflow uid for want of a mapping. Unknown (no /proc) counts as not.
bool mapsEveryUser() {
    std::ifstream map("/proc/self/uid_map");
    unsigned long long mapped = 0;
    for (std::string line; std::getline(map, line);) {
        std::istringstream fields(line);
        unsigned long long inside = 0, outside = 0, count = 0;
        if (fields >> inside >> outside >> count)
            mapped += count;
    }
    return mapped >= 0xffffffffull;
}

} // namespace

bool ProcessHandle::lives(pid_t pid) {
    if (pid <= 0)
        return false;
    const FileDescriptor fd(descriptorOf(pid));
    if (fd.get() >= 0)
        return !readable(fd.get());
    if (errno == ESRCH)
        return false;
    return reach(pid) != Reach::ended;
}

std::optional<ProcessHandle::Uids> ProcessHandle::uidsOf(pid_t pid) {
    if (pid <= 0)
        return std::nullopt;
    const FileDescriptor fd(descriptorOf(pid));
    if (fd.get() < 0)
        return std::nullopt;
    pidfd_info::Info info{};
    info.mask = pidfd_info::credentials;
    if (::ioctl(fd.get(), pidfd_info::request, &info) != 0 || (info.mask & pidfd_info::credentials) == 0)
        return std::nullopt;
    // The pidfd names one process: what it gave is that process's while it still runs.
    if (readable(fd.get()))
        return std::nullopt;
    return Uids{static_cast<uid_t>(info.ruid), static_cast<uid_t>(info.euid)};
}

ProcessHandle::Owner ProcessHandle::ownerBy(Uids uids) {
    const uid_t own = ::geteuid();
    if (uids.real != own && uids.effective != own)
        return Owner::others;
    if (own == overflowUid() && !mapsEveryUser())
        return Owner::unknown;
    return Owner::users;
}

bool ProcessHandle::procSpeaksOwnPids() {
    char link[32] = {};
    const auto length = ::readlink("/proc/self", link, sizeof(link) - 1);
    return length > 0 && std::string(link, static_cast<std::size_t>(length)) == std::to_string(::getpid());
}

bool ProcessHandle::procMounted() {
    struct statfs system {};
    return ::statfs("/proc", &system) == 0 && system.f_type == PROC_SUPER_MAGIC;
}

ProcessHandle::Hidden ProcessHandle::hiddenFromProc(pid_t pid) {
    if (!lives(pid))
        return Hidden::no;
    // The kernel's word on whose it is holds whatever /proc hides: another user's process is none
    // of this user's to keep out.
    if (const auto uids = uidsOf(pid); uids && ownerBy(*uids) == Owner::others)
        return Hidden::no;
    if (!procMounted())
        return Hidden::noProc;
    if (!procSpeaksOwnPids())
        return Hidden::otherPids;
    // Read before the kernel is asked again: an entry gone because the process ended meanwhile is
    // no hidden one.
    return !ProcessTable::entry(pid) && lives(pid) ? Hidden::byProc : Hidden::no;
}

std::optional<ProcessHandle> ProcessHandle::open(pid_t pid, std::uint64_t startTicks) {
    if (pid <= 0)
        return std::nullopt;
    const int fd = descriptorOf(pid);
    if (fd < 0)
        return std::nullopt;
    ProcessHandle handle(fd, pid);
    // Only a /proc of this pid namespace reads the process the pidfd holds.
    if (!procSpeaksOwnPids())
        return std::nullopt;
    // Read once the pidfd holds the process: a pid taken again meanwhile shows another start.
    const auto entry = ProcessTable::entry(pid);
    if (!entry || entry->startTicks != startTicks || entry->uid != ::getuid() || handle.ended())
        return std::nullopt;
    return handle;
}

ProcessHandle::ProcessHandle(ProcessHandle&& other) noexcept
    : fd_(std::exchange(other.fd_, -1))
    , pid_(other.pid_) {}

ProcessHandle& ProcessHandle::operator=(ProcessHandle&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        pid_ = other.pid_;
    }
    return *this;
}

ProcessHandle::~ProcessHandle() {
    if (fd_ >= 0)
        ::close(fd_);
}

bool ProcessHandle::signal(int signal, std::uint64_t value) const {
    siginfo_t info{};
    info.si_signo = signal;
    info.si_code = SI_QUEUE;
    info.si_pid = ::getpid();
    info.si_uid = ::getuid();
    info.si_value.sival_ptr = reinterpret_cast<void*>(static_cast<std::uintptr_t>(value));
    return ::syscall(SYS_pidfd_send_signal, fd_, signal, &info, 0) == 0;
}

bool ProcessHandle::ended(std::chrono::milliseconds wait) const {
    return readable(fd_, wait);
}

bool ProcessHandle::blocks(std::initializer_list<int> signals) const {
    const auto mask = ProcessTable::signalSet(pid_, "SigBlk");
    if (!mask)
        return false;
    for (const int signal : signals)
        if (signal <= 0 || signal > 64 || (*mask >> (signal - 1) & 1) == 0)
            return false;
    // Read through the pid: it still names this process only while the pidfd says it runs.
    return !ended();
}

int QueuedSignals::request() {
    return SIGRTMIN + 4;
}

int QueuedSignals::answer() {
    return SIGRTMIN + 5;
}

void QueuedSignals::reserve() {
    block({request(), answer()});
}

void QueuedSignals::block(std::initializer_list<int> signals) {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : signals)
        sigaddset(&set, signal);
    ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

int QueuedSignals::open(int signal) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    return ::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
}

std::vector<QueuedSignals::Received> QueuedSignals::take(int fd) {
    std::vector<Received> received;
    signalfd_siginfo info{};
    while (true) {
        const auto got = ::read(fd, &info, sizeof(info));
        if (got < 0 && errno == EINTR)
            continue;
        if (got != static_cast<ssize_t>(sizeof(info)))
            break;
        received.push_back({static_cast<int>(info.ssi_signo), static_cast<pid_t>(info.ssi_pid),
                            static_cast<uid_t>(info.ssi_uid), info.ssi_ptr, info.ssi_code == SI_QUEUE});
    }
    return received;
}

} // namespace zentrova::platform
