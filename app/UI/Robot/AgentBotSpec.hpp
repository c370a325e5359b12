#pragma once
// The drawing spec of one robot and its small values. Geometry is in frame units (fractions of the
// robot's square frame, x right, y down, origin top-left); decorations, rings, patches and fins are in
// radius units (multiples of `radius`, measured from `center`); angles in degrees; colours 0 … 1.

#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

namespace zentrova::app {

struct BotPoint {
    double x = 0;
    double y = 0;
    friend bool operator==(const BotPoint&, const BotPoint&) = default;
};

struct BotBox {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    double midX() const { return x + width * 0.5; }
    double midY() const { return y + height * 0.5; }
    double maxX() const { return x + width; }
    double maxY() const { return y + height; }
    friend bool operator==(const BotBox&, const BotBox&) = default;
};

struct BotRGBA {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;
    /// 0xRRGGBB, opaque; bits above 23 are ignored.
    static BotRGBA hex(std::uint32_t value);
    friend bool operator==(const BotRGBA&, const BotRGBA&) = default;
};

enum class AgentBotGround { dark, light };

struct AgentBotGrounds {
    static std::string_view rawValue(AgentBotGround ground);
    static std::optional<AgentBotGround> fromRawValue(std::string_view raw);
};

/// `bot`: a robot built from the spec; `logoFaithful`: the agent's logo itself is the body.
enum class AgentBotStyle { bot, logoFaithful };

struct AgentBotSpec {
    struct Outline {
        double keep = 0;
        int smooth = 0;
        friend bool operator==(const Outline&, const Outline&) = default;
    };
    struct Polygon {
        int sides = 0;
        double rotation = 0;
        double round = 0;
        friend bool operator==(const Polygon&, const Polygon&) = default;
    };
    struct Rect {
        double width = 0;
        double height = 0;
        double round = 0;
        friend bool operator==(const Rect&, const Rect&) = default;
    };
    struct Slant {
        double width = 0;
        double height = 0;
        double skew = 0;
        double round = 0;
        friend bool operator==(const Slant&, const Slant&) = default;
    };
    struct Circle {
        friend bool operator==(const Circle&, const Circle&) = default;
    };
    using Shape = std::variant<Outline, Polygon, Rect, Slant, Circle>;

    struct Solid {
        BotRGBA color;
        friend bool operator==(const Solid&, const Solid&) = default;
    };
    struct Linear {
        BotPoint from;
        BotPoint to;
        std::vector<BotRGBA> stops;
        friend bool operator==(const Linear&, const Linear&) = default;
    };
    struct Artwork {
        friend bool operator==(const Artwork&, const Artwork&) = default;
    };
    using Paint = std::variant<Solid, Linear, Artwork>;

    struct Eye {
        double height = 0.62;
        double width = 0.25;
        /// 1: fully rounded ends, 0: square corners.
        double round = 1.0;
        /// Radians each eye sits off the face's middle on the curved head.
        double spread = 0.34;
        /// When set, the eyes sit flat at ± this many radii instead.
        std::optional<double> across;
        friend bool operator==(const Eye&, const Eye&) = default;
    };

    struct Fin {
        BotPoint root;
        double angle = 0;
        double length = 0;
        double base = 0;
        double tip = 0;
        double sweep = 0;
        friend bool operator==(const Fin&, const Fin&) = default;
    };

    struct Patch {
        BotBox box;
        double round = 0;
        Paint paint;
        friend bool operator==(const Patch&, const Patch&) = default;
    };

    struct Ring {
        double radiusX = 0;
        double radiusY = 0;
        double drop = 0;
        double tilt = 0;
        double width = 0;
        friend bool operator==(const Ring&, const Ring&) = default;
    };

    struct Soft {
        std::vector<BotBox> boxes;
        BotRGBA color;
        double round = 0;
        friend bool operator==(const Soft&, const Soft&) = default;
    };
    struct Feelers {
        std::vector<std::vector<BotPoint>> lines;
        BotRGBA color;
        double width = 0;
        friend bool operator==(const Feelers&, const Feelers&) = default;
    };
    struct Fins {
        std::vector<Fin> fins;
        BotRGBA color;
        friend bool operator==(const Fins&, const Fins&) = default;
    };
    struct Blocks {
        std::vector<BotBox> boxes;
        BotRGBA color;
        bool followsFace = false;
        friend bool operator==(const Blocks&, const Blocks&) = default;
    };
    struct Notch {
        std::vector<BotPoint> points;
        friend bool operator==(const Notch&, const Notch&) = default;
    };
    using Decor = std::variant<Soft, Feelers, Fins, Blocks, Notch>;

    /// True only for blocks that move with the face.
    static bool followsFace(const Decor& decor);

    double radius = 0.36;
    BotPoint center{0.5, 0.5};
    double reach = 1.0;
    Shape shape = Circle{};
    Paint paint = Artwork{};
    BotPoint face{0, 0};
    Eye eye;
    std::optional<BotRGBA> eyeColor;
    std::optional<Patch> patch;
    std::optional<Ring> ring;
    std::optional<BotRGBA> stroke;
    std::vector<Decor> decor;
    /// Kept with the agents whose logo has a turning figure; nothing draws it.
    double spin = 0;
    std::optional<BotBox> keeps;
    double settle = 0;
    bool crossesEyes = false;
    std::optional<BotPoint> signAt;

    friend bool operator==(const AgentBotSpec&, const AgentBotSpec&) = default;
};

} // namespace zentrova::app
