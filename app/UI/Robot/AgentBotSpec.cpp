/*
 * Converts packed colours and ground names into the values the drawing spec uses, and tells which
 * decorations move with the face.
 */
#include "app/UI/Robot/AgentBotSpec.hpp"

namespace zentrova::app {

// 0x3F5AE6 gives 63, 90 and 230 over 255.
BotRGBA BotRGBA::hex(std::uint32_t value) {
    return {static_cast<double>((value >> 16) & 0xFF) / 255.0,
            static_cast<double>((value >> 8) & 0xFF) / 255.0, static_cast<double>(value & 0xFF) / 255.0, 1};
}

std::string_view AgentBotGrounds::rawValue(AgentBotGround ground) {
    return ground == AgentBotGround::dark ? "dark" : "light";
}

// Matches exactly, including case; other text gives none.
std::optional<AgentBotGround> AgentBotGrounds::fromRawValue(std::string_view raw) {
    if (raw == "dark")
        return AgentBotGround::dark;
    if (raw == "light")
        return AgentBotGround::light;
    return std::nullopt;
}

bool AgentBotSpec::followsFace(const Decor& decor) {
    // get_if returns null for other decorations, which yields false.
    const auto* blocks = std::get_if<Blocks>(&decor);
    return blocks && blocks->followsFace;
}

} // namespace zentrova::app
