#include "app/Mirror/Probes/ClaudeProcessProbe.hpp"

#include "app/Sessions/TerminalProcessParsing.hpp"
#include "platform/process/ProcessTable.hpp"
#include "platform/text/Text.hpp"

#include <stdexcept>

namespace zentrova::app {

ClaudeProcessProbe::ClaudeProcessProbe(std::shared_ptr<const platform::ProcessListing> listing)
    : listing_(std::move(listing)) {
    if (!listing_)
        throw std::invalid_argument("the Claude Code process probe needs a process listing");
}

bool ClaudeProcessProbe::isClaudeProcess(const platform::ProcessEntry& process, std::string_view executable) {
    if (process.arguments.empty()) {
        return false;
    }
    const auto command = platform::text::lowercased(process.commandLine());
    if (command.find("pelto") != std::string::npos) {
        return false;
    }
    if (TerminalProcessParsing::isClaudeBinary(process.arguments.front()) ||
        (!executable.empty() && TerminalProcessParsing::isClaudeBinary(executable))) {
        return true;
    }
    return command.find("@anthropic-ai/claude-code") != std::string::npos ||
           command.find("claude-code/cli.js") != std::string::npos;
}

std::set<std::string> ClaudeProcessProbe::claudeWorkingDirectories() const {
    std::set<std::string> folders;
    for (const auto& process : listing_->snapshot()) {
        const auto executable = platform::ProcessTable::executable(process.pid).value_or("");
        if (!isClaudeProcess(process, executable)) {
            continue;
        }
        if (auto cwd = listing_->workingDirectory(process.pid)) {
            folders.insert(std::move(*cwd));
        }
    }
    return folders;
}

} // namespace zentrova::app
