#pragma once
// Where Claude Code keeps its project transcripts, the folder its limit hints and block costs are read
// from.

#include "app/Usage/AdapterEnvironment.hpp"

#include <string>

namespace zentrova::app {

struct ClaudeLimitHintProbe {
    /// CLAUDE_CONFIG_DIR (a plain absolute path) + "/projects", else home + "/.claude/projects".
    static std::string projectsDirectory(const AdapterEnvironment& env);
};

} // namespace zentrova::app
