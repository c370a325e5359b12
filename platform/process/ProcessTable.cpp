#include "platform/process/ProcessTable.hpp"

#include "platform/FileDescriptor.hpp"
#include "platform/Files.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <unordered_map>

namespace zentrova::platform {

namespace {

/// A file of /proc; nothing when it cannot be read, as when its process ended while it was read (the
/// kernel then answers ESRCH).
std::optional<std::string> readWhole(const std::string& path) {
    try {
        return Files::read(path);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::vector<std::string> splitNul(const std::string& bytes) {
    std::vector<std::string> out;
    std::string current;
    for (char c : bytes) {
        if (c == '\0') {
            out.push_back(current);
            current.clear();
        } else {
            current.push_back(c);
        }
    }
    if (!current.empty())
        out.push_back(current);
    return out;
}

std::string ttyName(std::uint64_t device) {
    if (device == 0)
        return {};
    unsigned major = ::major(device);
    unsigned minor = ::minor(device);
    if (major >= 136 && major <= 143)
        return "pts/" + std::to_string((major - 136) * 256 + minor);
    if (major == 4 && minor < 64)
        return "tty" + std::to_string(minor);
    return {};
}

std::optional<std::string> readLink(const std::string& path) {
    char buffer[4096];
    ssize_t n = ::readlink(path.c_str(), buffer, sizeof buffer - 1);
    if (n <= 0)
        return std::nullopt;
    return std::string(buffer, static_cast<std::size_t>(n));
}

} // namespace

std::string ProcessEntry::commandLine() const {
    std::string out;
    for (const auto& a : arguments) {
        if (!out.empty())
            out.push_back(' ');
        out += a;
    }
    return out;
}

namespace {

/// The whole of a file under the process's /proc folder, read without following the path again;
/// nothing when it cannot be read (the process ended meanwhile). The kernel makes a process's stat
/// and command line whole for the read that asks: a read that leaves room in the buffer has had the
/// rest, so the read that would only answer the end is not made (a snapshot reads two such files for
/// every process on the machine, every few seconds while a terminal session runs).
std::optional<std::string> readOpen(int fd) {
    std::string out;
    char buffer[4096];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::nullopt;
        out.append(buffer, static_cast<std::size_t>(n));
        if (static_cast<std::size_t>(n) < sizeof buffer)
            break;
    }
    return out;
}

std::optional<std::string> readAt(int folder, const char* name) {
    FileDescriptor fd(::openat(folder, name, O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0)
        return std::nullopt;
    return readOpen(fd.get());
}

/// The next space-separated decimal field of `text` from `at`; nothing when there is none.
std::optional<long long> nextNumber(std::string_view text, std::size_t& at) {
    while (at < text.size() && text[at] == ' ')
        ++at;
    const std::size_t start = at;
    while (at < text.size() && text[at] != ' ' && text[at] != '\n')
        ++at;
    long long value = 0;
    const auto [end, error] = std::from_chars(text.data() + start, text.data() + at, value);
    if (error != std::errc() || end != text.data() + at)
        return std::nullopt;
    return value;
}

/// Skips the next space-separated field.
bool skipField(std::string_view text, std::size_t& at) {
    while (at < text.size() && text[at] == ' ')
        ++at;
    const std::size_t start = at;
    while (at < text.size() && text[at] != ' ' && text[at] != '\n')
        ++at;
    return at > start;
}

} // namespace

namespace {

/// The kernel's mark of its own threads in the flags of /proc/<pid>/stat (PF_KTHREAD).
constexpr long long kernelThreadFlag = 0x00200000;

/// A process as its stat tells it, with the command name (between the parentheses) and whether it is
/// one of the kernel's own threads; the owner and the arguments are not in the stat.
struct StatReading {
    ProcessEntry entry;
    std::string name;
    bool kernelThread = false;
};

std::optional<StatReading> parseStat(std::string_view stat, std::int32_t pid) {
    // The command name sits in parentheses and may itself hold spaces and parentheses.
    const auto open = stat.find('(');
    const auto close = stat.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open)
        return std::nullopt;
    const std::string_view fields = stat.substr(close + 1);
    std::size_t at = 0;
    if (!skipField(fields, at)) // state
        return std::nullopt;
    const auto ppid = nextNumber(fields, at);
    const auto pgrp = nextNumber(fields, at);
    const auto session = nextNumber(fields, at);
    const auto ttyNr = nextNumber(fields, at);
    const auto tpgid = nextNumber(fields, at);
    const auto flags = nextNumber(fields, at);
    for (int i = 0; i < 12; ++i) // minflt .. priority .. nice .. num_threads .. itrealvalue
        if (!skipField(fields, at))
            return std::nullopt;
    const auto start = nextNumber(fields, at);
    if (!ppid || !pgrp || !session || !ttyNr || !tpgid || !flags || !start)
        return std::nullopt;

    StatReading reading;
    ProcessEntry& e = reading.entry;
    e.pid = pid;
    e.parentPid = static_cast<std::int32_t>(*ppid);
    e.processGroup = static_cast<std::int32_t>(*pgrp);
    e.terminalForegroundGroup = static_cast<std::int32_t>(*tpgid);
    e.tty = ttyName(static_cast<std::uint64_t>(*ttyNr));
    e.startTicks = static_cast<std::uint64_t>(*start);
    reading.name = std::string(stat.substr(open + 1, close - open - 1));
    reading.kernelThread = (*flags & kernelThreadFlag) != 0;
    return reading;
}

/// The process whose folder is `name` under `procFolder` (a descriptor of /proc, or AT_FDCWD with the
/// whole path). Its files are read under the folder's descriptor, so they all belong to the one
/// process even when its pid is given to another meanwhile.
std::optional<StatReading> entryIn(int procFolder, const char* name, std::int32_t pid) {
    FileDescriptor folder(::openat(procFolder, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0)
        return std::nullopt;
    const auto stat = readAt(folder.get(), "stat");
    if (!stat)
        return std::nullopt;
    auto reading = parseStat(*stat, pid);
    if (!reading)
        return std::nullopt;
    struct stat info {};
    if (::fstat(folder.get(), &info) == 0)
        reading->entry.uid = info.st_uid;
    // A kernel thread has no command line; where the kernel's threads are visible they are most of
    // the table, and a snapshot then saves a file read for each.
    if (!reading->kernelThread)
        if (auto cmdline = readAt(folder.get(), "cmdline"))
            reading->entry.arguments = splitNul(*cmdline);
    return reading;
}

/// Every numeric folder of /proc, in pid order, each read by `read(procFolder, name, pid)`.
template <typename Read>
std::vector<ProcessEntry> walk(Read&& read) {
    std::vector<ProcessEntry> out;
    DIR* dir = ::opendir("/proc");
    if (!dir)
        return out;
    while (auto* item = ::readdir(dir)) {
        const std::string_view name = item->d_name;
        if (name.empty() ||
            !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        std::int32_t pid = 0;
        const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
        if (error != std::errc() || end != name.data() + name.size() || pid <= 0)
            continue;
        // Each folder is opened under the listing's own descriptor: no walk of "/proc" per process.
        if (auto e = read(::dirfd(dir), item->d_name, pid))
            out.push_back(std::move(*e));
    }
    ::closedir(dir);
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.pid < b.pid; });
    return out;
}

} // namespace

std::optional<ProcessEntry> ProcessTable::entry(std::int32_t pid) {
    if (pid <= 0)
        return std::nullopt;
    const std::string base = "/proc/" + std::to_string(pid);
    auto reading = entryIn(AT_FDCWD, base.c_str(), pid);
    if (!reading)
        return std::nullopt;
    return std::move(reading->entry);
}

std::vector<ProcessEntry> ProcessTable::snapshot() {
    return walk([](int procFolder, const char* name, std::int32_t pid) -> std::optional<ProcessEntry> {
        auto reading = entryIn(procFolder, name, pid);
        if (!reading)
            return std::nullopt;
        return std::move(reading->entry);
    });
}

std::optional<ProcessEntry> ProcessListing::processEntry(std::int32_t pid) const {
    for (auto& e : snapshot())
        if (e.pid == pid)
            return std::move(e);
    return std::nullopt;
}

/// The argument vectors of the previous walk, by pid, each with the start time and command name it
/// was read under.
struct SystemProcessTable::Remembered {
    struct Arguments {
        std::uint64_t startTicks = 0;
        std::string name;
        std::vector<std::string> arguments;
    };
    std::mutex mutex;
    std::unordered_map<std::int32_t, Arguments> byPid;
};

SystemProcessTable::SystemProcessTable()
    : remembered_(std::make_unique<Remembered>()) {}

SystemProcessTable::~SystemProcessTable() = default;

std::vector<ProcessEntry> SystemProcessTable::snapshot() const {
    std::lock_guard guard(remembered_->mutex);
    auto& previous = remembered_->byPid;
    std::unordered_map<std::int32_t, Remembered::Arguments> next;
    next.reserve(previous.size());
    auto out = walk([&](int procFolder, const char* name, std::int32_t pid) -> std::optional<ProcessEntry> {
        char path[32];
        std::snprintf(path, sizeof path, "%s/stat", name);
        FileDescriptor fd(::openat(procFolder, path, O_RDONLY | O_CLOEXEC));
        if (fd.get() < 0)
            return std::nullopt;
        const auto stat = readOpen(fd.get());
        if (!stat)
            return std::nullopt;
        auto reading = parseStat(*stat, pid);
        if (!reading)
            return std::nullopt;
        auto known = previous.find(pid);
        if (!reading->kernelThread &&
            (known == previous.end() || known->second.startTicks != reading->entry.startTicks ||
             known->second.name != reading->name)) {
            // New, or another process under the pid, or one that exec'd: read whole, under its folder.
            reading = entryIn(procFolder, name, pid);
            if (!reading)
                return std::nullopt;
            if (!reading->entry.arguments.empty())
                next.emplace(pid, Remembered::Arguments{reading->entry.startTicks, reading->name,
                                                        reading->entry.arguments});
            return std::move(reading->entry);
        }
        // The stat file has its process's owner, as the folder has.
        struct stat info {};
        if (::fstat(fd.get(), &info) == 0)
            reading->entry.uid = info.st_uid;
        if (!reading->kernelThread) {
            reading->entry.arguments = known->second.arguments;
            next.emplace(pid, std::move(known->second));
        }
        return std::move(reading->entry);
    });
    previous = std::move(next);
    return out;
}

std::vector<std::int32_t> ProcessTable::children(std::int32_t pid) {
    std::vector<std::int32_t> out;
    for (const auto& e : snapshot())
        if (e.parentPid == pid && e.pid != pid)
            out.push_back(e.pid);
    return out;
}

std::vector<std::int32_t> ProcessTable::tree(std::int32_t pid) {
    auto all = snapshot();
    std::vector<std::int32_t> out{pid};
    for (std::size_t i = 0; i < out.size(); ++i)
        for (const auto& e : all)
            if (e.parentPid == out[i] && e.pid != out[i] &&
                std::find(out.begin(), out.end(), e.pid) == out.end())
                out.push_back(e.pid);
    return out;
}

std::optional<std::string> ProcessTable::executable(std::int32_t pid) {
    return readLink("/proc/" + std::to_string(pid) + "/exe");
}

std::optional<std::string> ProcessTable::ownExecutable() {
    return readLink("/proc/self/exe");
}

std::optional<std::string> ProcessTable::workingDirectory(std::int32_t pid) {
    return readLink("/proc/" + std::to_string(pid) + "/cwd");
}

std::optional<std::vector<std::string>> ProcessTable::environment(std::int32_t pid) {
    auto bytes = readWhole("/proc/" + std::to_string(pid) + "/environ");
    if (!bytes)
        return std::nullopt;
    return splitNul(*bytes);
}

std::optional<std::uint64_t> ProcessTable::signalSet(std::int32_t pid, std::string_view field) {
    const auto status = readWhole("/proc/" + std::to_string(pid) + "/status");
    if (!status)
        return std::nullopt;
    const auto line = status->find("\n" + std::string(field) + ":");
    if (line == std::string::npos)
        return std::nullopt;
    const auto digits = status->find_first_not_of(" \t", line + field.size() + 2);
    if (digits == std::string::npos)
        return std::nullopt;
    const auto lineEnd = std::min(status->find('\n', digits), status->size());
    std::uint64_t set = 0;
    const auto [end, error] = std::from_chars(status->data() + digits, status->data() + lineEnd, set, 16);
    if (error != std::errc() || end != status->data() + lineEnd)
        return std::nullopt;
    return set;
}

bool ProcessTable::groupExists(std::int32_t processGroup) {
    if (processGroup <= 0)
        return false;
    return ::kill(-processGroup, 0) == 0 || errno == EPERM;
}

std::optional<std::chrono::system_clock::time_point> ProcessTable::startTime(const ProcessEntry& process) {
    const auto stat = readWhole("/proc/stat");
    if (!stat)
        return std::nullopt;
    std::istringstream lines(*stat);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("btime ", 0) != 0)
            continue;
        const long long boot = std::atoll(line.c_str() + 6);
        const long ticks = ::sysconf(_SC_CLK_TCK);
        if (boot <= 0 || ticks <= 0)
            return std::nullopt;
        const auto seconds =
            boot + static_cast<long long>(process.startTicks / static_cast<std::uint64_t>(ticks));
        return std::chrono::system_clock::time_point(std::chrono::seconds(seconds));
    }
    return std::nullopt;
}

} // namespace zentrova::platform
