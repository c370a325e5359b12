#pragma once
// The rules that act on process records: which processes are the agent, which terminal group is in the
// foreground, whether a session is already running somewhere. Pure and stateless.

#include "app/Sessions/ClaudeTerminalProcess.hpp"
#include "app/Sessions/ProcessTableRow.hpp"
#include "app/Sessions/ResumeScan.hpp"
#include "app/Sessions/TTYProcessRow.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova::platform {
struct ProcessEntry;
}

namespace zentrova::app {

class TerminalProcessParsing {
public:
    TerminalProcessParsing() = delete;

    enum class ReopenKind { scanClean, alreadyRunning, scanUnavailable };
    struct ReopenCheck {
        ReopenKind kind = ReopenKind::scanClean;
        std::string detail;
        friend bool operator==(const ReopenCheck&, const ReopenCheck&) = default;
    };

    /// A short terminal name the rules accept: "ttys" or "pts/" followed only by digits.
    static bool isTerminalName(std::string_view tty, bool allowEmptyNumber = true);
    static bool isClaudeBinary(std::string_view path);
    static bool isNodeLaunchedClaude(std::string_view command);
    /// The agent processes among `entries`, in order; none has a working directory yet.
    static std::vector<ClaudeTerminalProcess>
    claudeProcesses(const std::vector<platform::ProcessEntry>& entries);
    /// Every process as a table row; "??" for a process without a terminal.
    static std::vector<ProcessTableRow> processTable(const std::vector<platform::ProcessEntry>& entries);
    /// The processes on `tty`, "+" in `stat` for those of the foreground group.
    static std::vector<TTYProcessRow> ttyRows(const std::vector<platform::ProcessEntry>& entries,
                                              std::string_view tty);
    static bool inForegroundGroup(const std::vector<TTYProcessRow>& rows, std::int32_t pid);
    static bool foregroundIsClaude(const std::vector<TTYProcessRow>& rows, std::int32_t pid, bool viaPelto,
                                   bool nodeLaunched);
    /// Nothing read: "ps-failed"; fewer than three rows: "ps-empty".
    static ResumeScan resumeScan(const std::optional<std::vector<ProcessTableRow>>& table);
    static ReopenCheck reopenCheck(std::string_view session, const ResumeScan& scan);
    /// The session id after "--resume" or "-r" when it has the form of a UUID.
    static std::optional<std::string> resumeId(std::string_view command);
};

} // namespace zentrova::app
