#pragma once
// The state of a robot's face at one instant: what the motion script produces and the eye geometry
// reads. Values are factors from 0 to 1 unless a field says otherwise.

namespace zentrova::app {

struct AgentBotFace {
    double open = 1;
    /// Horizontal gaze and face turn, negative to the left.
    double look = 0;
    /// Vertical gaze, negative up.
    double lookY = 0;
    double wide = 1;
    double smile = 0;
    /// Sideways lean of the eyes, −1 to 1.
    double lean = 0;
    double crossed = 0;

    friend bool operator==(const AgentBotFace&, const AgentBotFace&) = default;
};

} // namespace zentrova::app
