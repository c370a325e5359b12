#pragma once
// The body's shape and colours, worked out once per agent, ground and logo before the body picture
// is painted: how far the logo reaches from the body centre in every direction, the body outline
// from the spec's shape, a soft colour field from the logo's own colours, and the body's top. All of
// it on a fixed 256 × 256 analysis raster of the frame square (RGBA bytes, premultiplied).

#include "app/UI/Robot/AgentBotSpec.hpp"
#include "platform/ui/Drawing.hpp"
#include "platform/ui/RasterImage.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace zentrova::app {

class AgentBotForm {
public:
    static constexpr int rasterSide = 256;

    AgentBotForm(AgentBotSpec spec, AgentBotGround ground, std::optional<ui::RasterImage> artwork);

    const AgentBotSpec& spec() const { return spec_; }
    AgentBotGround ground() const { return ground_; }
    /// Distance of the outline from the centre at 0°, 1°, … 359° (0° right, 90° down), frame units.
    const std::vector<double>& bodyReach() const { return bodyReach_; }
    /// The colour field of the artwork paint, or none.
    const std::optional<ui::RasterImage>& field() const { return field_; }
    /// Frame-unit y of the highest body point, settle included.
    double top() const { return top_; }
    /// The outline through the 360 reaches, closed, in frame units.
    ui::Path bodyPath() const;

    static const std::array<ui::Point, 360>& directions();

    // The pure steps, exposed for their own checks.
    /// The image stretched over the analysis raster: 262,144 RGBA bytes, or none.
    static std::optional<std::vector<std::uint8_t>> pixels(const ui::RasterImage& image);
    /// Per direction the farthest step whose alpha is 128 or more, over 256, at least 0.02.
    static std::vector<double> reach(const std::vector<std::uint8_t>& raster, BotPoint from);
    /// A circular moving average over 2w + 1 entries, applied twice.
    static std::vector<double> smoothed(const std::vector<double>& values, int window);
    /// A closed path with rounded corners through `points` (not empty).
    static ui::Path rounded(const std::vector<BotPoint>& points, double radius);
    static std::vector<double> bodyReach(const AgentBotSpec& spec, const std::vector<double>& logo);
    /// A 60 × 60 field (or a 1 × 1 swatch for a one-colour logo) covering −0.25 … 1.25 frame units.
    static std::optional<ui::RasterImage> colorField(const std::vector<std::uint8_t>& raster);

private:
    AgentBotSpec spec_;
    AgentBotGround ground_;
    std::optional<ui::RasterImage> artwork_;
    std::vector<double> bodyReach_;
    std::optional<ui::RasterImage> field_;
    double top_ = 0;
};

/// Appends a circular arc of straight-line-free cubic pieces to `path` (radians, y down).
void appendArc(ui::Path& path, ui::Point center, double radius, double from, double to);

} // namespace zentrova::app
