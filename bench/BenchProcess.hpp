#pragma once
// What the benches that run the real application binary share: a child process in a group of its
// own, what /proc tells of a process (CPU time, resident memory by kind and by mapping, context
// switches by thread) and a measuring window over such readings.

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

extern char** environ;

namespace zentrova::bench {

using namespace std::chrono_literals;

/// A child in a process group of its own, stopped with SIGTERM (then SIGKILL) when the value goes.
class Child {
public:
    Child(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
          const std::filesystem::path& output) {
        // Everything the child needs is made before the fork: the bench has threads, and the child
        // may only make async-signal-safe calls until it execs.
        std::vector<std::string> entries;
        for (const auto& [k, v] : env)
            entries.push_back(k + "=" + v);
        std::vector<char*> args;
        for (const auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        std::vector<char*> envp;
        for (auto& e : entries)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        const std::string outputPath = output.string();
        pid_ = ::fork();
        if (pid_ == 0) {
            ::setpgid(0, 0);
            const int fd = ::open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (fd >= 0) {
                ::dup2(fd, STDOUT_FILENO);
                ::dup2(fd, STDERR_FILENO);
            }
            ::execve(args[0], args.data(), envp.data());
            ::_exit(127);
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() { stop(); }

    pid_t pid() const { return pid_; }
    bool running() {
        if (pid_ <= 0 || ended_)
            return false;
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_)
            ended_ = true;
        return !ended_;
    }
    void stop(std::chrono::seconds grace = 20s) {
        if (pid_ <= 0 || !running())
            return;
        ::kill(pid_, SIGTERM);
        for (auto waited = 0ms; waited < grace && running(); waited += 100ms)
            std::this_thread::sleep_for(100ms);
        if (running()) {
            ::kill(-pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        ended_ = true;
    }

private:
    pid_t pid_ = -1;
    bool ended_ = false;
};

inline std::map<std::string, std::string> currentEnvironment() {
    std::map<std::string, std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry(*e);
        const auto eq = entry.find('=');
        if (eq != std::string::npos)
            env[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    return env;
}

inline std::string textOf(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

/// What /proc tells of one process at one moment.
struct ProcessReading {
    double cpuSeconds = 0;
    /// The time its threads ran, as the scheduler counts it in nanoseconds (the first field of each
    /// thread's schedstat), summed over the threads alive now: an idle process uses less than the
    /// 10 ms clock tick that `cpuSeconds` counts in over a minute.
    double runSeconds = 0;
    double rssMegabytes = 0;
    /// Of the resident memory, the anonymous part (heap, stacks, written copies) and the pages of
    /// mapped files (code, fonts), which the page cache may share with other processes.
    double anonymousMegabytes = 0;
    double fileMegabytes = 0;
    long long contextSwitches = 0;
    int threads = 0;
    /// Context switches by thread id, with the thread's name.
    std::map<std::string, std::pair<std::string, long long>> byThread;
};

inline std::optional<ProcessReading> readProcess(pid_t pid) {
    const std::filesystem::path proc = "/proc/" + std::to_string(pid);
    const auto stat = textOf(proc / "stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos)
        return std::nullopt;
    // Fields after the command: state (3) … utime (14), stime (15).
    std::istringstream rest(stat.substr(close + 2));
    std::vector<std::string> fields;
    for (std::string f; rest >> f && fields.size() < 14;)
        fields.push_back(f);
    if (fields.size() < 14)
        return std::nullopt;
    ProcessReading reading;
    const double tick = static_cast<double>(::sysconf(_SC_CLK_TCK));
    reading.cpuSeconds = (std::stod(fields[11]) + std::stod(fields[12])) / tick;
    std::istringstream status(textOf(proc / "status"));
    for (std::string line; std::getline(status, line);)
        for (const auto& [key, field] : {std::pair{"VmRSS:", &ProcessReading::rssMegabytes},
                                         std::pair{"RssAnon:", &ProcessReading::anonymousMegabytes},
                                         std::pair{"RssFile:", &ProcessReading::fileMegabytes}})
            if (line.rfind(key, 0) == 0)
                reading.*field = std::stod(line.substr(std::strlen(key))) / 1024.0;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator(proc / "task", error)) {
        ++reading.threads;
        std::istringstream schedstat(textOf(task.path() / "schedstat"));
        long long ranNanoseconds = 0;
        if (schedstat >> ranNanoseconds)
            reading.runSeconds += static_cast<double>(ranNanoseconds) / 1e9;
        std::istringstream taskStatus(textOf(task.path() / "status"));
        auto& [name, switches] = reading.byThread[task.path().filename().string()];
        for (std::string line; std::getline(taskStatus, line);) {
            if (line.rfind("Name:", 0) == 0)
                name = line.substr(line.find_first_not_of(" \t", 5));
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0 ||
                line.rfind("nonvoluntary_ctxt_switches:", 0) == 0) {
                const long long n = std::stoll(line.substr(line.find(':') + 1));
                reading.contextSwitches += n;
                switches += n;
            }
        }
    }
    return reading;
}

/// The descendant of `pid` (or `pid` itself) whose command name is `name`.
inline std::optional<pid_t> processNamed(pid_t pid, const std::string& name) {
    if (textOf("/proc/" + std::to_string(pid) + "/comm") == name + "\n")
        return pid;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const auto id = entry.path().filename().string();
        if (id.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const auto stat = textOf(entry.path() / "stat");
        const auto close = stat.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream rest(stat.substr(close + 2));
        char state = 0;
        pid_t parent = 0;
        rest >> state >> parent;
        if (parent == pid && textOf(entry.path() / "comm") == name + "\n")
            return std::stoi(id);
    }
    return std::nullopt;
}

/// Resident kilobytes by mapping at this moment: the mapped file's path, or the kernel's name of an
/// anonymous region ("[heap]", "[stack]"), or "(anonymous)".
inline std::vector<std::pair<long long, std::string>> residentByMapping(pid_t pid) {
    std::map<std::string, long long> byName;
    std::istringstream smaps(textOf("/proc/" + std::to_string(pid) + "/smaps"));
    std::string current = "(anonymous)";
    for (std::string line; std::getline(smaps, line);) {
        if (line.empty())
            continue;
        // A mapping's header starts with its address range in hexadecimal ("7f12…-7f13… r-xp …").
        const auto dash = line.find('-');
        if (dash != std::string::npos && dash > 0 && line.find_first_not_of("0123456789abcdef") == dash) {
            std::istringstream header(line);
            std::string range, perms, offset, device, inode, path;
            header >> range >> perms >> offset >> device >> inode;
            std::getline(header, path);
            const auto first = path.find_first_not_of(' ');
            current = first == std::string::npos ? "(anonymous)" : path.substr(first);
            continue;
        }
        if (line.rfind("Rss:", 0) == 0)
            byName[current] += std::stoll(line.substr(4));
    }
    std::vector<std::pair<long long, std::string>> rows;
    for (const auto& [name, kilobytes] : byName)
        rows.emplace_back(kilobytes, name);
    std::sort(rows.rbegin(), rows.rend());
    return rows;
}

inline void printMappings(const char* who, pid_t pid) {
    const auto rows = residentByMapping(pid);
    long long total = 0;
    for (const auto& row : rows)
        total += row.first;
    std::printf("  %s resident by mapping (%.1f MB in all):\n", who, static_cast<double>(total) / 1024.0);
    for (std::size_t i = 0; i < rows.size() && i < 16; ++i)
        std::printf("    %8.1f MB  %s\n", static_cast<double>(rows[i].first) / 1024.0,
                    rows[i].second.c_str());
}

struct Window {
    ProcessReading first;
    ProcessReading last;
    double highestRss = 0;
    /// The anonymous and file parts of the reading with the highest RSS.
    double anonymousAtHighest = 0;
    double fileAtHighest = 0;
    double seconds = 0;
    void noteResident(const ProcessReading& reading) {
        if (reading.rssMegabytes < highestRss)
            return;
        highestRss = reading.rssMegabytes;
        anonymousAtHighest = reading.anonymousMegabytes;
        fileAtHighest = reading.fileMegabytes;
    }
    double cpuPercent() const { return 100.0 * (last.cpuSeconds - first.cpuSeconds) / seconds; }
    /// The same from the scheduler's run time (a thread that ended within the window is left out).
    double runPercent() const { return 100.0 * (last.runSeconds - first.runSeconds) / seconds; }
    double wakeupsPerSecond() const {
        return static_cast<double>(last.contextSwitches - first.contextSwitches) / seconds;
    }
};

template <typename F>
inline bool waitFor(std::chrono::seconds limit, F&& condition) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition())
            return true;
        std::this_thread::sleep_for(200ms);
    }
    return condition();
}
/// The application's defaults live in the sandbox named after its pid, so the shell written to
/// `script` writes them (`defaults`, a JSON text, into the file of `domain`) and then runs `command`
/// with exec, which keeps that pid.
inline void writeStartScript(const std::filesystem::path& script, std::string_view domain,
                             const std::string& defaults, const std::string& command) {
    std::ofstream(script, std::ios::trunc) << "#!/bin/sh\numask 077\n"
                                              "d=\"${TMPDIR:-/tmp}/zentrova-test-home-$$/.config/zentrova\"\n"
                                              "mkdir -p \"$d\"\n"
                                              "printf '%s\\n' '"
                                           << defaults << "' > \"$d/" << domain << ".json\"\n"
                                           << "exec " << command << "\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
}

} // namespace zentrova::bench
