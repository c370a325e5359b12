#pragma once
// Removes, once per user, the send-to-phone registrations an earlier application left in the agents'
// configurations: its MCP server entry in Claude Code's user configuration (through the claude command,
// never by editing that file) and its managed block in Codex's config.toml. Informational only: every
// failure is a false for that agent and leaves its configuration as it was.

#include "platform/Json.hpp"
#include "platform/runtime/Async.hpp"

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace zentrova::platform {
class CommandRunning;
class DefaultsStore;
} // namespace zentrova::platform

namespace zentrova::app {

class LegacySendToPhoneCleanup {
public:
    static constexpr const char* doneKey = "sendToPhoneLegacyCleanupDone";
    static constexpr const char* obsoleteKeys[] = {"sendToPhoneEnabled", "sendToPhoneConsented",
                                                   "sendToPhoneRegisteredHelper"};
    static constexpr const char* entryName = "brightkeel";
    static constexpr const char* entryCommandMark = "Brightkeel.app/Contents/Resources/brightkeel-mcp";
    static constexpr const char* blockBegin =
        "# >>> Brightkeel send_to_phone (managed, removed when the switch is turned off) >>>";
    static constexpr const char* blockEnd = "# <<< Brightkeel send_to_phone <<<";
    static constexpr std::chrono::seconds removalTimeout{30};

    struct Environment {
        std::filesystem::path home;
        std::optional<std::filesystem::path> claudeConfigDirectory;
        std::optional<std::filesystem::path> codexHome;
        std::optional<std::string> claudeExecutable;

        /// The user's home, CLAUDE_CONFIG_DIR and CODEX_HOME when set and not empty, and the installed
        /// claude found without searching PATH.
        static Environment live();
    };

    struct Result {
        bool removedClaudeEntry = false;
        bool removedCodexBlock = false;
        friend bool operator==(const Result&, const Result&) = default;
    };

    LegacySendToPhoneCleanup(Environment environment, std::shared_ptr<platform::CommandRunning> runner);

    /// Nothing when the done flag is set; else both clean-ups, the obsolete keys removed and the flag
    /// set whatever they achieved.
    platform::Async<Result> runOnce(platform::DefaultsStore& defaults) const;
    platform::Async<bool> cleanClaude() const;
    bool cleanCodex() const;

    static bool isOurClaudeEntry(const platform::Json& configuration);
    /// The text without the first complete managed block (and one blank line just before it); nothing
    /// when there is no complete block.
    static std::optional<std::string> removingManagedBlock(const std::string& text);

    std::filesystem::path claudeConfigurationFile() const;
    std::filesystem::path codexConfigurationFile() const;

private:
    Environment environment_;
    std::shared_ptr<platform::CommandRunning> runner_;
};

} // namespace zentrova::app
