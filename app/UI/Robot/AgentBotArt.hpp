#pragma once
// The still pictures both robot views are composed of, painted once per agent, ground and pixel size
// and kept for the life of the process: the logo, the robot body, the parts that move with the face
// and the kept piece of the logo. Every picture is a square of `extentPx` pixels in which the frame
// square sits with a margin of 0.3 frame units on every side. Callable from any thread: one lock
// guards the cache and is held only for lookup and store, never while painting.

#include "app/UI/Robot/AgentBotSign.hpp"
#include "app/UI/Robot/AgentBotSpec.hpp"
#include "platform/ui/RasterImage.hpp"

#include <optional>
#include <string>

namespace zentrova::watch {
struct ResolvedAgentBrand;
}

namespace zentrova::app {

struct AgentBotArt {
    struct Key {
        std::string id;
        AgentBotGround ground = AgentBotGround::dark;
        int markPx = 0;
        friend bool operator==(const Key&, const Key&) = default;
    };

    std::string agentID;
    AgentBotStyle style = AgentBotStyle::bot;
    AgentBotGround ground = AgentBotGround::dark;
    AgentBotSpec spec;
    /// Pixels per frame unit: a multiple of 16, at least 32.
    int markPx = 0;
    /// Side of every picture: ceil(markPx × 1.6).
    int extentPx = 0;
    ui::RasterImage logo;
    /// 1 × 1 transparent for an agent drawn as its logo.
    ui::RasterImage body;
    std::optional<ui::RasterImage> faceDecor;
    std::optional<ui::RasterImage> kept;
    /// Frame-unit y of the body's top edge, settle included.
    double top = 0;

    /// The pictures for a mark of `markPoints` on a display of `scale` pixels per point; none when
    /// they cannot be made (the views then show the plain logo mark). A failed bake is not retried.
    static std::optional<AgentBotArt> art(const std::string& agentID, AgentBotGround ground,
                                          double markPoints, double scale);
    static int markPxFor(double markPoints, double scale);
    /// The brand's logo in a `side` × `side` tile (RGBA bytes), inked for the ground when it is a template.
    static std::optional<ui::RasterImage> artwork(const watch::ResolvedAgentBrand& brand,
                                                  AgentBotGround ground, int side);
    /// A rounded square in the brand colour with its monogram in white.
    static std::optional<ui::RasterImage> monogramTile(const watch::ResolvedAgentBrand& brand, int side);
    /// Paints the pictures of a key without the cache.
    static std::optional<AgentBotArt> bake(const Key& key);
};

struct AgentBotSignArt {
    /// The pixel size of one sign cell for a mark of `side` pixels.
    static int cell(int side);
    /// One sign picture ((5c + 2) × (7c + 2) pixels), BGRA bytes.
    static std::optional<ui::RasterImage> image(AgentBotSign sign, int lit, int cell, AgentBotGround ground);
};

} // namespace zentrova::app
