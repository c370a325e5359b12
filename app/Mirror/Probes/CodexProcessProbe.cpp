#include "app/Mirror/Probes/CodexProcessProbe.hpp"

#include "platform/text/Text.hpp"

#include <algorithm>
#include <stdexcept>

namespace zentrova::app {

CodexProcessProbe::CodexProcessProbe(std::shared_ptr<const platform::ProcessListing> table)
    : table_(std::move(table)) {
    if (!table_)
        throw std::invalid_argument("the Codex process probe needs a process listing");
}

bool CodexProcessProbe::isInteractiveCodex(const std::vector<std::string>& arguments) {
    std::vector<std::string_view> words;
    std::string command;
    for (const auto& argument : arguments) {
        if (!command.empty())
            command += ' ';
        command += argument;
        if (!argument.empty())
            words.push_back(argument);
    }
    if (words.empty())
        return false;
    // A Codex run that the relay runtime drives is mirrored by the daemon, not by this computer.
    if (platform::text::lowercased(command).find("pelto") != std::string::npos)
        return false;
    std::string_view program = words.front();
    if (const auto slash = program.find_last_of('/'); slash != std::string_view::npos)
        program = program.substr(slash + 1);
    if (program != "codex")
        return false;
    return std::none_of(words.begin() + 1, words.end(), [](std::string_view word) {
        return std::find(nonInteractiveSubcommands.begin(), nonInteractiveSubcommands.end(), word) !=
               nonInteractiveSubcommands.end();
    });
}

std::vector<std::int32_t> CodexProcessProbe::codexPIDs(const std::vector<platform::ProcessEntry>& processes) {
    std::vector<std::int32_t> pids;
    for (const auto& process : processes)
        if (process.pid > 0 && isInteractiveCodex(process.arguments))
            pids.push_back(process.pid);
    return pids;
}

std::set<std::string> CodexProcessProbe::claudeWorkingDirectories() const {
    std::set<std::string> directories;
    for (const auto pid : codexPIDs(table_->snapshot()))
        if (auto directory = table_->workingDirectory(pid); directory && !directory->empty())
            directories.insert(std::move(*directory));
    return directories;
}

} // namespace zentrova::app
