#pragma once
// A still robot: one frame of the motion composed from the baked pictures (pose, face, eyes, kept
// piece and sign), for when a robot must not move. It paints the composition once into a picture
// at the display's resolution and shows that.

#include "app/UI/Robot/AgentBotArt.hpp"
#include "app/UI/Robot/AgentBotScript.hpp"
#include "platform/ui/Node.hpp"
#include "platform/ui/RasterImage.hpp"

#include <memory>

namespace zentrova::app {

/// `picture` as the view layer's image: RGBA with straight alpha (the canvas paints premultiplied).
std::shared_ptr<const ui::ImageData> straightImageData(const ui::RasterImage& picture);

/// The frame a still robot shows for a look; the asleep sign only when asked for.
AgentBotFrame agentBotStillFrame(AgentBotLook look, bool showsAsleepSign);

struct AgentBotFrameView {
    AgentBotArt art;
    AgentBotFrame frame;
    /// Side of the square view, points.
    double size = 28;

    /// The composition at `scale` pixels per point (BGRA bytes, premultiplied).
    static ui::RasterImage render(const AgentBotArt& art, const AgentBotFrame& frame, double size,
                                  double scale);
    ui::Node body(const ui::Environment& environment) const;
};

} // namespace zentrova::app
