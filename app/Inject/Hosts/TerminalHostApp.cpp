/*
 * Indexes the process table by pid and climbs from the parent of the given process until an
 * ancestor's command line names a host. At each ancestor a bundle path is tried first, then the
 * list of terminal programs. An unknown pid, a parent that is not in the table or a climb without
 * a match gives no name.
 */
#include "app/Inject/Hosts/TerminalHostApp.hpp"

#include <array>
#include <string_view>
#include <unordered_map>

namespace zentrova::app {

namespace {

constexpr std::array<std::string_view, 7> terminalPrograms{
    "tmux", "gnome-terminal-server", "konsole", "xterm", "kitty", "alacritty", "foot"};

/// The bundle name of a command that runs inside an application bundle.
std::optional<std::string> bundleName(std::string_view command) {
    // The whole line is searched, not just its first word, because a bundle's name may contain
    // spaces.
    std::size_t marker = command.find(".app/Contents/");
    if (marker == std::string_view::npos)
        return std::nullopt;
    std::string_view before = command.substr(0, marker);
    // An outer bundle wins over a helper nested in it:
    // "/X/Outer.app/Helpers/Inner.app/Contents/MacOS/Inner" is first cut to
    // "/X/Outer.app/Helpers/Inner", then here to "/X/Outer", which gives "Outer".
    std::size_t app = before.find(".app/");
    if (app != std::string_view::npos)
        before = before.substr(0, app);
    std::size_t slash = before.rfind('/');
    std::string_view last = slash == std::string_view::npos ? before : before.substr(slash + 1);
    if (last.empty())
        return std::nullopt;
    return std::string(last);
}

/// The known terminal program a command starts: its executable's file name (the first word).
std::optional<std::string> terminalProgram(std::string_view command) {
    // The server's process title has "tmux:" as its first word, which would not equal "tmux"
    // below.
    if (command.starts_with("tmux: server"))
        return std::string("tmux");
    std::string_view executable = command.substr(0, command.find(' '));
    std::size_t slash = executable.rfind('/');
    if (slash != std::string_view::npos)
        executable = executable.substr(slash + 1);
    for (std::string_view program : terminalPrograms)
        if (executable == program)
            return std::string(program);
    return std::nullopt;
}

} // namespace

std::optional<std::string> TerminalHostApp::name(std::int32_t pid,
                                                 const std::vector<ProcessTableRow>& table) {
    std::unordered_map<std::int32_t, const ProcessTableRow*> byPid;
    // The first row of a repeated pid is kept; the pointers stay valid because the table outlives
    // this call.
    for (const auto& row : table)
        byPid.try_emplace(row.pid, &row);
    auto own = byPid.find(pid);
    if (own == byPid.end())
        return std::nullopt;
    std::int32_t current = own->second->ppid;
    // The climb ends at pid 1 or 0, and the step limit also ends it if parent links form a loop.
    for (int step = 0; step < 40 && current > 1; ++step) {
        auto found = byPid.find(current);
        if (found == byPid.end())
            return std::nullopt;
        const std::string& command = found->second->command;
        if (auto name = bundleName(command))
            return name;
        if (auto name = terminalProgram(command))
            return name;
        current = found->second->ppid;
    }
    return std::nullopt;
}

} // namespace zentrova::app
