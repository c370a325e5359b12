#pragma once
// Notices at the bottom of an agent's screen that take the keyboard (a folder-trust question, an update
// offer, a usage-limit message, a pause for a key): text typed meanwhile would answer the notice. Says
// which one shows and whether the injector may dismiss it with one Return.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova::app {

class TerminalNotices {
public:
    TerminalNotices() = delete;

    struct Detected {
        enum class Kind { usageLimit, updateAvailable, trustFolder, continuePrompt };
        Kind kind = Kind::continuePrompt;
        /// Only a short usage-limit pause of Claude Code that offers no choice.
        bool dismissable = false;

        friend bool operator==(const Detected&, const Detected&) = default;
    };

    static std::optional<Detected> detect(std::string_view agentId, std::string_view screen);
    /// The last 12 non-empty lines, each trimmed of spaces and tab.
    static std::vector<std::string> tail(std::string_view screen);
};

} // namespace zentrova::app
