#pragma once
// The robot's motion: a pure function from (look, age, variant) to what the robot shows at that
// instant, each look's timeline as segments a view can bake into repeating animations, and each
// look's still frame. Random variation comes only from a generator seeded with the variant, so one
// robot always moves the same way and robots side by side do not move in step.

#include "app/UI/Robot/AgentBotFace.hpp"
#include "app/UI/Robot/AgentBotLook.hpp"
#include "app/UI/Robot/AgentBotSign.hpp"

#include <cstdint>
#include <optional>
#include <vector>

namespace zentrova::app {

/// The body's transform: offsets in frame units (negative y is up), rotation in degrees clockwise.
struct AgentBotPose {
    double x = 0;
    double y = 0;
    double rotation = 0;
    double scaleX = 1;
    double scaleY = 1;
    friend bool operator==(const AgentBotPose&, const AgentBotPose&) = default;
};

/// Everything a robot shows at one instant.
struct AgentBotFrame {
    AgentBotPose pose;
    AgentBotFace face;
    std::optional<AgentBotSign> sign;
    /// For the ellipsis: which dot is lit (0, 1, 2).
    int signLit = 0;
    double signAlpha = 1;
    /// Weight of the robot features over the plain still logo.
    double bot = 0;
    double opacity = 1;
    /// Upward lift of the kept logo piece, frame units.
    double keptLift = 0;
    double keptScale = 1;
    friend bool operator==(const AgentBotFrame&, const AgentBotFrame&) = default;
};

/// The standard SplitMix64 generator.
struct AgentBotSplitMix {
    std::uint64_t state = 0;
    explicit AgentBotSplitMix(std::uint64_t seed)
        : state(seed) {}
    std::uint64_t next();
    /// A double in [0, 1).
    double unit();
};

struct AgentBotEase {
    static double clamp(double x, double lo, double hi);
    static double inOut(double t);
    static double out(double t);
    static double outBack(double t);
};

struct AgentBotScript {
    struct Segment {
        double start = 0;
        double length = 0;
        /// None: repeat without end.
        std::optional<int> repeatCount;
        friend bool operator==(const Segment&, const Segment&) = default;
    };

    static constexpr int variants = 4;
    static constexpr double crossfade = 0.25;
    /// How long a view blends the shown frame into a new look's motion.
    static constexpr double blend = 0.3;
    static constexpr double breathPeriod = 3;

    static std::vector<Segment> segments(AgentBotLook look);
    static double loopLength(AgentBotLook look);
    static AgentBotFrame rest(AgentBotLook look);
    static AgentBotFrame frame(AgentBotLook look, double age, int variant, bool crossesEyes);

    /// The blink times of a loop of length `loopLength` from `seed`, in order.
    static std::vector<double> blinkTimes(std::uint64_t seed, double loopLength);
};

} // namespace zentrova::app
