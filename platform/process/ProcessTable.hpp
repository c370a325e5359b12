#pragma once
// The one reader of the process list: a snapshot of /proc with each process's parent, group, owner,
// terminal, start time, argument vector, executable and working directory. Questions about processes
// are answered here instead of by running ps, pgrep or lsof.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova::platform {

struct ProcessEntry {
    std::int32_t pid = 0;
    std::int32_t parentPid = 0;
    std::int32_t processGroup = 0;
    /// The foreground process group of the controlling terminal; -1 when there is none.
    std::int32_t terminalForegroundGroup = -1;
    std::uint32_t uid = 0;
    /// "pts/N" for a pseudo-terminal, "ttyN" for a console, empty without a controlling terminal.
    std::string tty;
    /// Clock ticks after boot, as the kernel counts them.
    std::uint64_t startTicks = 0;
    /// Empty for kernel threads and processes whose command line cannot be read.
    std::vector<std::string> arguments;

    /// The arguments joined by single spaces, as ps prints them.
    std::string commandLine() const;
};

struct ProcessTable {
    /// Every process that can be seen; never fails (an unreadable entry is skipped).
    static std::vector<ProcessEntry> snapshot();
    /// One process, or nothing when it is gone or cannot be read.
    static std::optional<ProcessEntry> entry(std::int32_t pid);
    /// The direct children of `pid`, in pid order.
    static std::vector<std::int32_t> children(std::int32_t pid);
    /// `pid` and all its descendants, breadth first (the root first).
    static std::vector<std::int32_t> tree(std::int32_t pid);
    /// The resolved executable; nothing when it cannot be read (another user's process).
    static std::optional<std::string> executable(std::int32_t pid);
    /// This process's own resolved executable (/proc/self/exe); nothing when it cannot be read.
    static std::optional<std::string> ownExecutable();
    static std::optional<std::string> workingDirectory(std::int32_t pid);
    /// The NAME=value words of the process's environment; nothing when they cannot be read.
    static std::optional<std::vector<std::string>> environment(std::int32_t pid);
    /// The signal set `field` of /proc/<pid>/status ("SigBlk", "SigIgn", "SigCgt", "SigPnd", "ShdPnd"),
    /// bit n - 1 standing for signal n; nothing when it cannot be read (the process has ended).
    static std::optional<std::uint64_t> signalSet(std::int32_t pid, std::string_view field);
    /// True while some process of the group exists.
    static bool groupExists(std::int32_t processGroup);
    /// When the process started, as ps computes it: the boot time of /proc/stat plus its start ticks
    /// over the clock-tick rate, in whole seconds. Nothing when the boot time cannot be read.
    static std::optional<std::chrono::system_clock::time_point> startTime(const ProcessEntry& process);
};

/// The questions about processes that a service asks through an object, so tests can give their own
/// table; `SystemProcessTable` answers from /proc.
class ProcessListing {
public:
    virtual ~ProcessListing() = default;
    virtual std::vector<ProcessEntry> snapshot() const = 0;
    /// One process as the table lists it, or nothing when it is not there. A look that knows its pid
    /// asks for this instead of the whole table; by default it is found in a snapshot.
    virtual std::optional<ProcessEntry> processEntry(std::int32_t pid) const;
    virtual std::optional<std::string> workingDirectory(std::int32_t pid) const = 0;
    virtual std::optional<std::vector<std::string>> environment(std::int32_t pid) const = 0;
};

class SystemProcessTable final : public ProcessListing {
public:
    SystemProcessTable();
    ~SystemProcessTable() override;
    SystemProcessTable(const SystemProcessTable&) = delete;
    SystemProcessTable& operator=(const SystemProcessTable&) = delete;

    /// The table as `ProcessTable::snapshot` reads it, except that a process whose pid, start time and
    /// command name are those it had at this table's previous walk keeps the argument vector read then:
    /// only its stat is read again (the start time tells a reused pid apart, and an exec renames the
    /// process). The walks of a running terminal session come every few seconds over a table that
    /// hardly changes between them.
    std::vector<ProcessEntry> snapshot() const override;
    /// Reads that one process's folder only.
    std::optional<ProcessEntry> processEntry(std::int32_t pid) const override {
        return ProcessTable::entry(pid);
    }
    std::optional<std::string> workingDirectory(std::int32_t pid) const override {
        return ProcessTable::workingDirectory(pid);
    }
    std::optional<std::vector<std::string>> environment(std::int32_t pid) const override {
        return ProcessTable::environment(pid);
    }

private:
    struct Remembered;
    std::unique_ptr<Remembered> remembered_;
};

} // namespace zentrova::platform
