#pragma once
// The motion variant of a robot: the same agent id and name always move the same way.

#include <string_view>

namespace zentrova::app {

struct AgentBotVariant {
    /// FNV-1a (32-bit) of the text's bytes, modulo the script's four variants.
    static int of(std::string_view text);
};

} // namespace zentrova::app
