#pragma once
// The hand-tuned robot of each known agent and the rules that turn a brand into the spec the artwork
// draws: the tuned table, a default robot for a logo without a tuned entry, a monogram robot for an
// agent without a logo, and the recolouring that keeps a robot readable on a light ground.

#include "app/UI/Robot/AgentBotSpec.hpp"

#include <array>
#include <cstdint>
#include <string_view>

namespace zentrova::app {

struct AgentBotSpecs {
    /// Eyes and cut lines on a dark ground.
    static constexpr BotRGBA darkCut{0.05, 0.05, 0.06, 1};
    /// The same on a light ground (#F5F5F7).
    static constexpr BotRGBA lightCut{245.0 / 255.0, 245.0 / 255.0, 247.0 / 255.0, 1};
    static constexpr std::array<std::string_view, 13> tuned{
        "codex", "agy",    "dsh",  "grok",  "cursor",   "opencode", "kimi",
        "pi",    "hermes", "qwen", "devin", "openclaw", "gemini"};

    /// `logoFaithful` for exactly "claude".
    static AgentBotStyle style(std::string_view id);
    static AgentBotSpec spec(std::string_view id, AgentBotGround ground, bool hasLogo, bool isTemplate,
                             std::uint32_t tint);
    static AgentBotSpec monogram(std::uint32_t tint);
};

} // namespace zentrova::app
