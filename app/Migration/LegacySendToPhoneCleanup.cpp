/*
 * Takes two old registrations out of agent configurations, each by its own route. runOnce awaits
 * the Claude removal, which a child process carries out, then rewrites the Codex file itself, and
 * records completion last. Both routes read the configuration first and go on only when they find
 * the marks of the old registration, so a file without them is not touched. The paths, the
 * executable and the child's home all come from one Environment, which keeps the command on the
 * same configuration that was inspected.
 */
#include "app/Migration/LegacySendToPhoneCleanup.hpp"

#include "app/Agents/InstalledCommand.hpp"
#include "domain/Security/FileLocationGuard.hpp"
#include "platform/DefaultsStore.hpp"
#include "platform/Files.hpp"
#include "platform/process/CommandRunner.hpp"
#include "platform/text/Text.hpp"

#include <cstdlib>
#include <map>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace zentrova::app {

namespace fs = std::filesystem;

namespace {

// An empty variable counts as unset. Passed on as an empty path, it would make the configuration
// file relative to the working directory.
std::optional<fs::path> sendToPhoneVariable(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0')
        return std::nullopt;
    return fs::path(value);
}

std::optional<std::string> sendToPhoneRead(const fs::path& path) {
    try {
        return platform::Files::read(path);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Strips spaces and tabs at both ends, so an indented marker still matches. A line of nothing else
// becomes empty, which is how removingManagedBlock recognises a blank line.
std::string sendToPhoneTrimmed(const std::string& line) {
    const auto begin = line.find_first_not_of(" \t");
    if (begin == std::string::npos)
        return {};
    const auto end = line.find_last_not_of(" \t");
    return line.substr(begin, end - begin + 1);
}

} // namespace

LegacySendToPhoneCleanup::Environment LegacySendToPhoneCleanup::Environment::live() {
    Environment environment;
    environment.home = domain::FileLocationGuard::homePath();
    environment.claudeConfigDirectory = sendToPhoneVariable("CLAUDE_CONFIG_DIR");
    environment.codexHome = sendToPhoneVariable("CODEX_HOME");
    environment.claudeExecutable = InstalledCommand::find("claude", std::nullopt, false);
    return environment;
}

LegacySendToPhoneCleanup::LegacySendToPhoneCleanup(Environment environment,
                                                   std::shared_ptr<platform::CommandRunning> runner)
    : environment_(std::move(environment))
    , runner_(std::move(runner)) {}

// Without a configuration directory the file lies in the home itself: /home/u gives
// /home/u/.claude.json, not a path under .claude.
fs::path LegacySendToPhoneCleanup::claudeConfigurationFile() const {
    return environment_.claudeConfigDirectory.value_or(environment_.home) / ".claude.json";
}

fs::path LegacySendToPhoneCleanup::codexConfigurationFile() const {
    return environment_.codexHome.value_or(environment_.home / ".codex") / "config.toml";
}

platform::Async<LegacySendToPhoneCleanup::Result>
LegacySendToPhoneCleanup::runOnce(platform::DefaultsStore& defaults) const {
    if (defaults.boolValue(doneKey))
        co_return Result{};
    Result result;
    result.removedClaudeEntry = co_await cleanClaude();
    result.removedCodexBlock = cleanCodex();
    for (const char* key : obsoleteKeys)
        defaults.remove(key);
    // Set after both attempts, even when both returned false, so a failed removal is not tried
    // again on the next call.
    defaults.set(doneKey, platform::DefaultsValue(true));
    co_return result;
}

// The entry's name alone is not enough: its command must carry the mark too, so a user's own
// server of the same name is kept. Each level's type is checked before it is used, and an
// unexpected shape gives false.
bool LegacySendToPhoneCleanup::isOurClaudeEntry(const platform::Json& configuration) {
    if (!configuration.is_object())
        return false;
    const auto servers = configuration.find("mcpServers");
    if (servers == configuration.end() || !servers->is_object())
        return false;
    const auto entry = servers->find(entryName);
    if (entry == servers->end() || !entry->is_object())
        return false;
    const auto command = entry->find("command");
    if (command == entry->end() || !command->is_string())
        return false;
    // A substring match, so the directory the application was installed in and any text after the
    // mark make no difference.
    return command->get<std::string>().find(entryCommandMark) != std::string::npos;
}

platform::Async<bool> LegacySendToPhoneCleanup::cleanClaude() const {
    const auto text = sendToPhoneRead(claudeConfigurationFile());
    if (!text)
        co_return false;
    // Parsing runs without exceptions; malformed text comes back as a discarded value and ends the
    // clean-up below.
    const auto configuration = platform::Json::parse(*text, nullptr, false);
    if (configuration.is_discarded() || !configuration.is_object() || !isOurClaudeEntry(configuration))
        co_return false;
    if (!environment_.claudeExecutable || !runner_)
        co_return false;

    std::map<std::string, std::string> childEnvironment;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string pair(*entry);
        const auto equals = pair.find('=');
        if (equals == std::string::npos)
            continue;
        // Split at the first equals sign, so a value may contain more of them: A=b=c gives the
        // name A and the value b=c.
        const std::string name = pair.substr(0, equals);
        // The inherited CLAUDE_CONFIG_DIR is dropped here and set again below only from
        // environment_. Otherwise the command could edit a different configuration from the one
        // just read.
        if (name == "CLAUDECODE" || name.rfind("CLAUDE_CODE_", 0) == 0 || name == "CLAUDE_CONFIG_DIR")
            continue;
        childEnvironment[name] = pair.substr(equals + 1);
    }
    childEnvironment["HOME"] = environment_.home.string();
    if (environment_.claudeConfigDirectory)
        childEnvironment["CLAUDE_CONFIG_DIR"] = environment_.claudeConfigDirectory->string();

    std::vector<std::string> arguments{"mcp", "remove", "--scope", "user", entryName};
    const std::chrono::milliseconds limit = removalTimeout;
    auto running = runner_->run(*environment_.claudeExecutable, std::move(arguments),
                                std::move(childEnvironment), limit);
    const auto outcome = co_await std::move(running);
    // A zero exit code counts only when the run also ended within the 30 seconds.
    co_return outcome.exitCode == 0 && !outcome.timedOut;
}

bool LegacySendToPhoneCleanup::cleanCodex() const {
    const fs::path file = codexConfigurationFile();
    const auto text = sendToPhoneRead(file);
    if (!text || !platform::text::isValidUTF8(*text))
        return false;
    const auto cleaned = removingManagedBlock(*text);
    if (!cleaned)
        return false;
    struct stat info {};
    platform::WriteOptions options;
    // Keeps the permission bits of the present file, for example 0100644 & 07777 = 0644. If stat
    // fails, the file is written owner-only.
    options.fileMode = ::stat(file.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0600;
    options.createParents = false;
    try {
        platform::Files::writeAtomically(file, *cleaned, options);
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

// Works on whole lines. For the lines a, blank, begin, x, end, b, the markers are at 2 and 4, the
// blank at 1 goes with them, and a and b remain.
std::optional<std::string> LegacySendToPhoneCleanup::removingManagedBlock(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (true) {
        const auto newline = text.find('\n', start);
        if (newline == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, newline - start));
        start = newline + 1;
    }
    std::size_t begin = 0;
    while (begin < lines.size() && sendToPhoneTrimmed(lines[begin]) != blockBegin)
        ++begin;
    if (begin == lines.size())
        return std::nullopt;
    std::size_t end = begin;
    while (end < lines.size() && sendToPhoneTrimmed(lines[end]) != blockEnd)
        ++end;
    // A begin marker without its end leaves the text alone; cutting to the end of the file would
    // take the user's own settings with it.
    if (end == lines.size())
        return std::nullopt;
    std::size_t firstDropped = begin;
    if (begin > 0 && sendToPhoneTrimmed(lines[begin - 1]).empty())
        --firstDropped;
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(firstDropped),
                lines.begin() + static_cast<std::ptrdiff_t>(end) + 1);
    std::string out;
    // Newlines go between lines, not after each. A text that ended in a newline was split with an
    // empty last line, so the join restores that newline.
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0)
            out += '\n';
        out += lines[i];
    }
    return out;
}

} // namespace zentrova::app
