#pragma once
// What may be typed into a shell during a handoff, and how: single-quoted words and the plain resume
// line that bypasses the application's wrapper.

#include <string>
#include <string_view>
#include <vector>

namespace zentrova::app {

struct HandoffShell {
    /// No scalar below U+0020 and no U+007F.
    static bool isPrintable(std::string_view text);
    /// The word in single quotes, each quote inside written as '\''.
    static std::string quoted(std::string_view word);
    /// env ZENTROVA_PLAIN=1 claude --resume 'id' 'flag' …
    static std::string plainResumeLine(const std::string& claudeSessionId,
                                       const std::vector<std::string>& flags);
};

} // namespace zentrova::app
