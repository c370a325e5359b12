#include "app/Usage/ClaudeLimitHintProbe.hpp"

namespace zentrova::app {

std::string ClaudeLimitHintProbe::projectsDirectory(const AdapterEnvironment& env) {
    if (auto configured = env.folderVariable("CLAUDE_CONFIG_DIR"))
        return (*configured == "/" ? std::string() : *configured) + "/projects";
    return env.home + "/.claude/projects";
}

} // namespace zentrova::app
