#pragma once
// One sample of everything that animates in the animated robot, in layer terms (points, y up,
// radians, opacities), and the tracks that carry each quantity to its layers.

#include "app/UI/Robot/AgentBotArt.hpp"
#include "app/UI/Robot/AgentBotScript.hpp"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace zentrova::app {

struct AgentBotValues {
    struct Eye {
        double x = 0, y = 0, width = 0, height = 0, corner = 0, open = 0, smile = 0, cross = 0;
        friend bool operator==(const Eye&, const Eye&) = default;
    };

    double motionTX = 0, motionTY = 0, motionRot = 0, motionSX = 1, motionSY = 1, motionOpacity = 1;
    double logoOpacity = 1, bodyOpacity = 0;
    double faceTX = 0, faceTY = 0;
    double keptTY = 0, keptScale = 1;
    std::vector<Eye> eyes;
    double signTX = 0, signTY = 0, signOpacity = 0;

    AgentBotValues() = default;
    AgentBotValues(const AgentBotArt& art, const AgentBotFrame& frame, double size);

    friend bool operator==(const AgentBotValues&, const AgentBotValues&) = default;
};

struct AgentBotTrack {
    enum class Kind {
        motionTX,
        motionTY,
        motionRot,
        motionSX,
        motionSY,
        motionOpacity,
        logoOpacity,
        bodyOpacity,
        faceTX,
        faceTY,
        keptTY,
        keptScale,
        signTX,
        signTY,
        signOpacity,
        eyeX,
        eyeY,
        eyeW,
        eyeH,
        eyeCorner,
        eyeOpen,
        eyeSmile,
        eyeCross
    };
    Kind kind;
    /// For eye tracks: 0 or 1.
    int eye = 0;

    /// The fifteen body tracks, then the eight eye tracks of eye 0, then those of eye 1.
    static const std::array<AgentBotTrack, 31>& all();
    /// Its name in animation keys: the case name, with "(i)" for eye tracks.
    std::string name() const;
    std::string keyPath() const;
    bool isEye() const { return kind >= Kind::eyeX; }
    double valueIn(const AgentBotValues& values) const;

    friend bool operator==(const AgentBotTrack&, const AgentBotTrack&) = default;
};

} // namespace zentrova::app
