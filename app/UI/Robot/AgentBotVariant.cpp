/*
 * Hashes text to a small stable index; bytes are read as unsigned, so those above 127 are not
 * sign-extended.
 */
#include "app/UI/Robot/AgentBotVariant.hpp"

#include "app/UI/Robot/AgentBotScript.hpp"

#include <cstdint>

namespace zentrova::app {

int AgentBotVariant::of(std::string_view text) {
    std::uint32_t h = 2166136261u;
    for (unsigned char byte : text)
        h = (h ^ byte) * 16777619u;
    return static_cast<int>(h % static_cast<std::uint32_t>(AgentBotScript::variants));
}

} // namespace zentrova::app
