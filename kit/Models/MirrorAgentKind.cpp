#include "kit/Models/MirrorAgentKind.hpp"

#include "platform/text/Text.hpp"

namespace zentrova::kit {

namespace text = platform::text;

MirrorAgentKind::MirrorAgentKind(const std::optional<std::string>& agent)
    : case_(Case::other) {
    std::string name = text::lowercased(text::trim(agent.value_or(""), text::isSpaceOrTab));
    if (name.empty() || name == "claude" || name == "claude-code" || name == "claudecode")
        case_ = Case::claude;
    else if (name == "codex")
        case_ = Case::codex;
    else if (name == "dsh")
        case_ = Case::dsh;
    else
        other_ = std::move(name);
}

} // namespace zentrova::kit
