#pragma once
// In which working folders Claude Code processes run now: the engine's fallback sign of a running
// session when the session registry cannot be read.

#include <set>
#include <string>

namespace zentrova::app {

class ClaudeProcessProbing {
public:
    virtual ~ClaudeProcessProbing() = default;
    /// Empty when nothing can be determined.
    virtual std::set<std::string> claudeWorkingDirectories() const = 0;
};

} // namespace zentrova::app
