#include "platform/process/ProcessTable.hpp"

#include "platform/Files.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <sstream>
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

std::optional<ProcessEntry> ProcessTable::entry(std::int32_t pid) {
    if (pid <= 0)
        return std::nullopt;
    const std::string base = "/proc/" + std::to_string(pid);
    auto stat = readWhole(base + "/stat");
    if (!stat)
        return std::nullopt;
    // The command name sits in parentheses and may itself hold spaces and parentheses.
    auto close = stat->rfind(')');
    if (close == std::string::npos)
        return std::nullopt;
    std::istringstream fields(stat->substr(close + 1));
    std::string state;
    long long ppid = 0, pgrp = 0, session = 0, ttyNr = 0, tpgid = 0;
    fields >> state >> ppid >> pgrp >> session >> ttyNr >> tpgid;
    std::string skipped;
    for (int i = 0; i < 13 && fields; ++i) // flags .. priority .. nice .. num_threads .. itrealvalue
        fields >> skipped;
    unsigned long long start = 0;
    fields >> start;
    if (!fields)
        return std::nullopt;

    ProcessEntry e;
    e.pid = pid;
    e.parentPid = static_cast<std::int32_t>(ppid);
    e.processGroup = static_cast<std::int32_t>(pgrp);
    e.terminalForegroundGroup = static_cast<std::int32_t>(tpgid);
    e.tty = ttyName(static_cast<std::uint64_t>(ttyNr));
    e.startTicks = start;
    struct stat info {};
    if (::stat(base.c_str(), &info) == 0)
        e.uid = info.st_uid;
    if (auto cmdline = readWhole(base + "/cmdline"))
        e.arguments = splitNul(*cmdline);
    return e;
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
        if (auto e = entry(std::stoi(name)))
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
