#include "app/Mirror/Probes/BackgroundProcessProbe.hpp"

#include "kit/Mirror/BackgroundRunRules.hpp"
#include "platform/text/Text.hpp"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <string_view>

namespace zentrova::app {

namespace {

constexpr std::array<std::string_view, 5> interpreters = {"node", "bun", "deno", "python3", "python"};
constexpr std::array<std::string_view, 6> agents = {"dsh", "claude", "codex", "opencode", "gemini", "kimi"};

bool isWhite(char32_t c) {
    return platform::text::isWhiteSpace(c);
}

std::string lastComponent(const std::string& word) {
    const auto slash = word.find_last_of('/');
    return slash == std::string::npos ? word : word.substr(slash + 1);
}

template <std::size_t N>
bool contains(const std::array<std::string_view, N>& list, const std::string& name) {
    return std::find(list.begin(), list.end(), name) != list.end();
}

} // namespace

std::optional<std::string> BackgroundProcessProbe::agent(const std::string& command) {
    const auto words = platform::text::split(command, isWhite);
    if (words.empty()) {
        return std::nullopt;
    }
    std::string name = lastComponent(words.front());
    if (contains(interpreters, name)) {
        for (std::size_t i = 1; i < words.size(); ++i) {
            if (!platform::text::startsWith(words[i], "-")) {
                name = lastComponent(words[i]);
                break;
            }
        }
    }
    if (command.find("/claude/versions/") != std::string::npos) {
        name = "claude";
    }
    if (contains(agents, name)) {
        return name;
    }
    return std::nullopt;
}

BackgroundProcessProbe::BackgroundProcessProbe(std::shared_ptr<const platform::ProcessListing> table)
    : table_(std::move(table)) {
    if (!table_)
        throw std::invalid_argument("the background process probe needs a process listing");
}

std::optional<std::string> BackgroundProcessProbe::marker(const platform::ProcessEntry& process) {
    const std::pair key{process.pid, process.startTicks};
    {
        std::lock_guard guard(lock_);
        if (const auto hit = environmentMarker_.find(key); hit != environmentMarker_.end()) {
            return hit->second;
        }
    }
    std::optional<std::string> reason;
    if (const auto words = table_->environment(process.pid)) {
        std::string text = process.commandLine();
        for (const auto& word : *words) {
            text += ' ';
            text += word;
        }
        reason = kit::BackgroundRunRules::reasonFromEnvironment(text);
    }
    std::lock_guard guard(lock_);
    if (environmentMarker_.size() > maxCachedMarkers) {
        environmentMarker_.clear();
    }
    environmentMarker_[key] = reason;
    return reason;
}

std::map<std::string, std::string> BackgroundProcessProbe::backgroundDirectories() {
    std::map<std::int32_t, std::string> reasons;
    for (const auto& process : table_->snapshot()) {
        if (process.arguments.empty()) {
            continue;
        }
        const std::string command = process.commandLine();
        const auto name = agent(command);
        if (!name) {
            continue;
        }
        auto reason = kit::BackgroundRunRules::reasonFromCommand(*name, command);
        if (!reason) {
            reason = marker(process);
        }
        if (reason) {
            reasons[process.pid] = *reason;
        }
    }
    std::map<std::string, std::string> directories;
    for (const auto& [pid, reason] : reasons) {
        if (const auto directory = table_->workingDirectory(pid); directory && !directory->empty()) {
            directories[*directory] = reason;
        }
    }
    return directories;
}

} // namespace zentrova::app
