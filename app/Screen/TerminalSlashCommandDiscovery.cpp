#include "app/Screen/TerminalSlashCommandDiscovery.hpp"

#include "app/Screen/ScreenText.hpp"
#include "kit/Inject/TerminalSlashCommandCatalog.hpp"
#include "kit/Localization/KitResources.hpp"
#include "platform/text/Text.hpp"

#include <algorithm>
#include <fstream>

namespace zentrova::app {

namespace fs = std::filesystem;
using kit::TerminalSlashCommand;

namespace {

std::string fallback() {
    return kit::KitResources::tr("自定义命令");
}

void collect(const fs::path& directory, const std::string& prefix, int depth,
             std::vector<TerminalSlashCommand>& into) {
    using D = TerminalSlashCommandDiscovery;
    if (depth > D::maxDepth || into.size() >= D::maxCommands)
        return;
    std::error_code error;
    fs::directory_iterator it(directory, error);
    if (error)
        return;
    std::vector<fs::directory_entry> entries;
    for (fs::directory_iterator end; it != end; it.increment(error)) {
        if (error)
            return;
        std::string name = it->path().filename().string();
        if (!name.starts_with("."))
            entries.push_back(*it);
    }
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        return a.path().filename().string() < b.path().filename().string();
    });
    for (const auto& entry : entries) {
        if (into.size() >= D::maxCommands)
            return;
        std::error_code statError;
        fs::file_status status = entry.symlink_status(statError);
        if (statError || fs::is_symlink(status))
            continue;
        std::string name = entry.path().filename().string();
        if (fs::is_directory(status)) {
            if (!name.empty() && name.find(':') == std::string::npos && name.find('\0') == std::string::npos)
                collect(entry.path(), prefix + name + ":", depth + 1, into);
            continue;
        }
        if (!fs::is_regular_file(status) || entry.path().extension() != ".md")
            continue;
        std::string command = prefix + name.substr(0, name.size() - 3);
        if (command.empty() || screentext::characterCount(command) > D::maxNameLength ||
            command.find('/') != std::string::npos || command.find('\0') != std::string::npos)
            continue;
        into.push_back({command, D::description(entry.path()), true});
    }
}

std::vector<TerminalSlashCommand> collectCommandsIn(const fs::path& base) {
    std::vector<TerminalSlashCommand> found;
    collect(base / ".claude" / "commands", "", 0, found);
    return found;
}

} // namespace

std::string TerminalSlashCommandDiscovery::description(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return fallback();
    std::string bytes(maxReadBytes, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    std::string text = platform::text::lossyUTF8(bytes);
    if (!text.starts_with("---"))
        return fallback();
    std::vector<std::string> lines;
    std::string current;
    for (char32_t c : platform::text::codePoints(text)) {
        if (platform::text::isLineBreak(c)) {
            lines.push_back(std::move(current));
            current.clear();
        } else {
            current += platform::text::utf8(c);
        }
    }
    lines.push_back(std::move(current));
    if (screentext::trimAsciiBlanks(lines.front()) != "---")
        return fallback();
    for (std::size_t i = 1; i < lines.size(); ++i) {
        std::string line = screentext::trimAsciiBlanks(lines[i]);
        if (line == "---")
            return fallback();
        if (!screentext::lower(line).starts_with("description:"))
            continue;
        std::string value = screentext::trimAsciiBlanks(std::string_view(line).substr(12));
        if (value.size() > 1 && ((value.front() == '"' && value.back() == '"') ||
                                 (value.front() == '\'' && value.back() == '\'')))
            value = value.substr(1, value.size() - 2);
        value = screentext::trimAsciiBlanks(value);
        if (value.empty())
            return fallback();
        return platform::text::prefixCharacters(value, maxDescriptionLength);
    }
    return fallback();
}

std::vector<TerminalSlashCommand>
TerminalSlashCommandDiscovery::commands(std::string_view agent, const fs::path& cwd,
                                        const std::optional<fs::path>& homeDirectory) {
    std::optional<std::string> agentId{std::string(agent)};
    if (agent != "claude")
        return kit::TerminalSlashCommandCatalog::builtIns(agentId);
    std::vector<TerminalSlashCommand> custom;
    if (homeDirectory) {
        auto user = collectCommandsIn(*homeDirectory);
        custom.insert(custom.end(), user.begin(), user.end());
    }
    for (auto& command : collectCommandsIn(cwd)) {
        std::erase_if(custom, [&](const TerminalSlashCommand& c) { return c.name == command.name; });
        custom.push_back(std::move(command));
    }
    if (custom.size() > maxCommands)
        custom.resize(maxCommands);
    return kit::TerminalSlashCommandCatalog::merging(agentId, custom);
}

} // namespace zentrova::app
