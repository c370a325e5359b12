#pragma once
// Raster images to and from PNG files, and a vector drawing rendered into a raster image the way
// the host paints it (the tray's icon, goldens of drawn marks). Needs no desktop application.

#include "platform/ui/Drawing.hpp"
#include "platform/ui/Node.hpp"

#include <filesystem>
#include <optional>

namespace zentrova::ui::qt {

struct ImageFiles {
    static bool writePNG(const ImageData& image, const std::filesystem::path& file);
    static std::optional<ImageData> readPNG(const std::filesystem::path& file);
    /// `drawing` scaled by `scale` (2 for a display of two pixels per point) on a transparent ground.
    static ImageData render(const Drawing& drawing, double scale, ColorScheme scheme);
};

} // namespace zentrova::ui::qt
