#include "app/Sessions/TerminalProcessParsing.hpp"

#include "app/Screen/ScreenText.hpp"
#include "platform/process/ProcessTable.hpp"

#include <algorithm>

namespace zentrova::app {

namespace {

std::string_view lastComponent(std::string_view path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::vector<std::string_view> fields(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while (start < line.size()) {
        std::size_t end = line.find_first_of(" \t", start);
        if (end == std::string_view::npos)
            end = line.size();
        if (end > start)
            out.push_back(line.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

bool isHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool isUUID(std::string_view text) {
    constexpr std::size_t groups[] = {8, 4, 4, 4, 12};
    std::size_t at = 0;
    for (std::size_t g = 0; g < 5; ++g) {
        if (g > 0) {
            if (at >= text.size() || text[at] != '-')
                return false;
            ++at;
        }
        for (std::size_t i = 0; i < groups[g]; ++i, ++at)
            if (at >= text.size() || !isHex(text[at]))
                return false;
    }
    return at == text.size();
}

bool hasPlus(const TTYProcessRow& row) {
    return row.stat.find('+') != std::string::npos;
}

bool namesClaude(std::string_view path) {
    return lastComponent(path) == "claude" || path.find("/claude/versions/") != std::string_view::npos;
}

} // namespace

bool TerminalProcessParsing::isTerminalName(std::string_view tty, bool allowEmptyNumber) {
    std::string_view digits;
    if (tty.starts_with("ttys"))
        digits = tty.substr(4);
    else if (tty.starts_with("pts/"))
        digits = tty.substr(4);
    else
        return false;
    if (digits.empty())
        return allowEmptyNumber;
    return std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool TerminalProcessParsing::isClaudeBinary(std::string_view path) {
    return namesClaude(path);
}

bool TerminalProcessParsing::isNodeLaunchedClaude(std::string_view command) {
    auto parts = fields(command);
    if (parts.empty() || lastComponent(parts.front()) != "node")
        return false;
    return command.find("@anthropic-ai/claude-code") != std::string_view::npos ||
           command.find("claude-code/cli.js") != std::string_view::npos;
}

std::vector<ClaudeTerminalProcess>
TerminalProcessParsing::claudeProcesses(const std::vector<platform::ProcessEntry>& entries) {
    std::vector<ClaudeTerminalProcess> out;
    for (const auto& entry : entries) {
        if (entry.arguments.empty() || !(entry.tty.starts_with("ttys") || entry.tty.starts_with("pts/")))
            continue;
        std::string command = entry.commandLine();
        std::string_view exe = entry.arguments.front();
        bool wrapped = screentext::contains(screentext::lower(command), "pelto") ||
                       screentext::contains(screentext::lower(command), "zentrova");
        bool claudeExe = namesClaude(exe);
        bool keep = wrapped ? claudeExe
                            : claudeExe || screentext::contains(command, "@anthropic-ai/claude-code") ||
                                  screentext::contains(command, "claude-code/cli.js");
        if (keep)
            out.push_back({entry.pid, entry.tty, std::move(command), std::nullopt, wrapped});
    }
    return out;
}

std::vector<ProcessTableRow>
TerminalProcessParsing::processTable(const std::vector<platform::ProcessEntry>& entries) {
    std::vector<ProcessTableRow> rows;
    rows.reserve(entries.size());
    for (const auto& entry : entries)
        rows.push_back(
            {entry.pid, entry.parentPid, entry.tty.empty() ? "??" : entry.tty, entry.commandLine()});
    return rows;
}

std::vector<TTYProcessRow> TerminalProcessParsing::ttyRows(const std::vector<platform::ProcessEntry>& entries,
                                                           std::string_view tty) {
    std::vector<TTYProcessRow> rows;
    for (const auto& entry : entries) {
        if (entry.tty != tty)
            continue;
        TTYProcessRow row;
        row.pid = entry.pid;
        row.pgid = entry.processGroup;
        row.tpgid = entry.terminalForegroundGroup;
        row.stat = entry.processGroup == entry.terminalForegroundGroup ? "+" : "";
        row.argv0 = entry.arguments.empty() ? std::string() : entry.arguments.front();
        row.comm = platform::ProcessTable::executable(entry.pid).value_or(row.argv0);
        rows.push_back(std::move(row));
    }
    return rows;
}

bool TerminalProcessParsing::inForegroundGroup(const std::vector<TTYProcessRow>& rows, std::int32_t pid) {
    return std::any_of(rows.begin(), rows.end(), [&](const TTYProcessRow& r) {
        return r.pid == pid && r.pgid == r.tpgid && hasPlus(r);
    });
}

bool TerminalProcessParsing::foregroundIsClaude(const std::vector<TTYProcessRow>& rows, std::int32_t pid,
                                                bool viaPelto, bool nodeLaunched) {
    for (const auto& r : rows) {
        if (r.pid != pid || r.pid != r.tpgid || !hasPlus(r))
            continue;
        if (namesClaude(r.comm) || namesClaude(r.argv0))
            return true;
        if (nodeLaunched && (lastComponent(r.comm) == "node" || lastComponent(r.argv0) == "node"))
            return true;
    }
    if (!viaPelto)
        return false;
    auto own = std::find_if(rows.begin(), rows.end(), [&](const TTYProcessRow& r) { return r.pid == pid; });
    if (own == rows.end() || own->pgid != own->tpgid || !hasPlus(*own) ||
        !(isClaudeBinary(own->comm) || isClaudeBinary(own->argv0)))
        return false;
    auto leader =
        std::find_if(rows.begin(), rows.end(), [&](const TTYProcessRow& r) { return r.pid == own->tpgid; });
    if (leader == rows.end() || !hasPlus(*leader))
        return false;
    return lastComponent(leader->comm) == "node" || lastComponent(leader->argv0) == "node";
}

ResumeScan TerminalProcessParsing::resumeScan(const std::optional<std::vector<ProcessTableRow>>& table) {
    if (!table)
        return {std::nullopt, "ps-failed"};
    if (table->size() < 3)
        return {std::nullopt, "ps-empty"};
    std::vector<std::string> commands;
    for (const auto& row : *table)
        commands.push_back(row.command);
    return {std::move(commands), ""};
}

TerminalProcessParsing::ReopenCheck TerminalProcessParsing::reopenCheck(std::string_view session,
                                                                        const ResumeScan& scan) {
    if (!scan.listed)
        return {ReopenKind::scanUnavailable, scan.unavailable};
    if (session.empty())
        return {ReopenKind::scanClean, ""};
    std::string suffix = "=" + std::string(session);
    for (const auto& line : *scan.listed) {
        if (resumeId(line) == session)
            return {ReopenKind::alreadyRunning, ""};
        for (std::string_view field : fields(line))
            if (field == session || field.ends_with(suffix))
                return {ReopenKind::alreadyRunning, ""};
    }
    return {ReopenKind::scanClean, ""};
}

std::optional<std::string> TerminalProcessParsing::resumeId(std::string_view command) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (start <= command.size()) {
        std::size_t end = command.find(' ', start);
        if (end == std::string_view::npos)
            end = command.size();
        if (end > start)
            pieces.push_back(command.substr(start, end - start));
        start = end + 1;
    }
    for (std::size_t i = 0; i + 1 < pieces.size(); ++i)
        if ((pieces[i] == "--resume" || pieces[i] == "-r") && isUUID(pieces[i + 1]))
            return std::string(pieces[i + 1]);
    return std::nullopt;
}

} // namespace zentrova::app
