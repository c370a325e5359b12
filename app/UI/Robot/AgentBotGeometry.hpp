#pragma once
// The robot's eyes, recomputed for every frame from the spec and the face: two boxes that carry what
// a view needs to draw open, smiling and crossed-out eyes and fade between them. The face turns on a
// sphere, so a sideways look slides the eyes across the head and narrows the far one. Also the point
// on which the pixel sign stands. Lengths in frame units, angles in radians.

#include "app/UI/Robot/AgentBotFace.hpp"
#include "app/UI/Robot/AgentBotSpec.hpp"

#include <array>

namespace zentrova::app {

struct AgentBotEyeBox {
    double centerX = 0;
    double centerY = 0;
    double width = 0;
    double height = 0;
    double corner = 0;
    double smileHalf = 0;
    double smileStroke = 0;
    double crossReach = 0;
    double crossStroke = 0;
    double openAlpha = 0;
    double smileAlpha = 0;
    double crossAlpha = 0;
    friend bool operator==(const AgentBotEyeBox&, const AgentBotEyeBox&) = default;
};

struct AgentBotEyes {
    AgentBotEyeBox left;
    AgentBotEyeBox right;
    /// How far the face has turned sideways and up or down; moves the parts that follow the face.
    double glanceX = 0;
    double glanceY = 0;
    std::array<AgentBotEyeBox, 2> boxes() const { return {left, right}; }
    friend bool operator==(const AgentBotEyes&, const AgentBotEyes&) = default;
};

struct AgentBotGeometry {
    static AgentBotEyes eyes(const AgentBotSpec& spec, const AgentBotFace& face);
    /// Where the sign's bottom stands, given the body's top edge (settle included).
    static BotPoint signFoot(const AgentBotSpec& spec, double bodyTop);
};

} // namespace zentrova::app
