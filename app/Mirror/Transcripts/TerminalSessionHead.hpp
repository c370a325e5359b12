#pragma once
// What the first lines of a transcript tell: where the session runs, how it was started, its first
// prompt, title hints and the id of its first record.

#include <optional>
#include <string>

namespace zentrova::app {

struct TerminalSessionHead {
    std::optional<std::string> cwd;
    std::optional<std::string> entrypoint;
    /// The raw text of the first prompt that the title rules accept.
    std::optional<std::string> firstUserText;
    /// A second accepted prompt exists within the head.
    bool hasFollowUp = false;
    std::optional<std::string> summary;
    std::optional<std::string> customTitle;
    /// The first "uuid" string (an empty one counts).
    std::optional<std::string> firstUuid;
    friend bool operator==(const TerminalSessionHead&, const TerminalSessionHead&) = default;
};

} // namespace zentrova::app
