#include "platform/process/ProcessTable.hpp"

#include "platform/FileDescriptor.hpp"
#include "platform/Files.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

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
std::optional<std::string> readAt(int folder, const char* name) {
    FileDescriptor fd(::openat(folder, name, O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0)
        return std::nullopt;
    std::string out;
    char buffer[4096];
    for (;;) {
        ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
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

/// The process whose folder is `name` under `procFolder` (a descriptor of /proc, or AT_FDCWD with the
/// whole path).
std::optional<ProcessEntry> entryIn(int procFolder, const char* name, std::int32_t pid) {
    FileDescriptor folder(::openat(procFolder, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0)
        return std::nullopt;
    const auto stat = readAt(folder.get(), "stat");
    if (!stat)
        return std::nullopt;
    // The command name sits in parentheses and may itself hold spaces and parentheses.
    const auto close = stat->rfind(')');
    if (close == std::string::npos)
        return std::nullopt;
    const std::string_view fields = std::string_view(*stat).substr(close + 1);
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

    ProcessEntry e;
    e.pid = pid;
    e.parentPid = static_cast<std::int32_t>(*ppid);
    e.processGroup = static_cast<std::int32_t>(*pgrp);
    e.terminalForegroundGroup = static_cast<std::int32_t>(*tpgid);
    e.tty = ttyName(static_cast<std::uint64_t>(*ttyNr));
    e.startTicks = static_cast<std::uint64_t>(*start);
    struct stat info {};
    if (::fstat(folder.get(), &info) == 0)
        e.uid = info.st_uid;
    // A kernel thread has no command line; where the kernel's threads are visible they are most of
    // the table, and a snapshot then saves a file read for each.
    if ((*flags & kernelThreadFlag) == 0)
        if (auto cmdline = readAt(folder.get(), "cmdline"))
            e.arguments = splitNul(*cmdline);
    return e;
}

} // namespace

std::optional<ProcessEntry> ProcessTable::entry(std::int32_t pid) {
    if (pid <= 0)
        return std::nullopt;
    const std::string base = "/proc/" + std::to_string(pid);
    return entryIn(AT_FDCWD, base.c_str(), pid);
}

std::vector<ProcessEntry> ProcessTable::snapshot() {
    std::vector<ProcessEntry> out;
    DIR* dir = ::opendir("/proc");
    if (!dir)
        return out;
    while (auto* item = ::readdir(dir)) {
        std::string name = item->d_name;
        if (name.empty() ||
            !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        const int pid = std::stoi(name);
        if (pid <= 0)
            continue;
        // Each folder is opened under the listing's own descriptor: no walk of "/proc" per process.
        if (auto e = entryIn(::dirfd(dir), name.c_str(), pid))
            out.push_back(std::move(*e));
    }
    ::closedir(dir);
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.pid < b.pid; });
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
