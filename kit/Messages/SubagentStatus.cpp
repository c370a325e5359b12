#include "kit/Messages/SubagentStatus.hpp"

#include "platform/text/Text.hpp"

namespace zentrova::kit {

SubagentStatus subagentStatusFromWire(std::optional<std::string_view> wire) {
    if (!wire)
        return SubagentStatus::unknown;
    return subagentStatusNames.parse(platform::text::lowercased(*wire)).value_or(SubagentStatus::unknown);
}

} // namespace zentrova::kit
