/*
 * Checks spelling alone, not the lists: "my-agent" passes, while "Claude" and "custom:x" fail.
 */
#include "kit/Usage/UsageAgentID.hpp"

#include <algorithm>

namespace zentrova::kit {

bool UsageAgentID::isValid(std::string_view id) {
    if (id.empty() || id.size() > 32)
        return false;
    return std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    });
}

} // namespace zentrova::kit
