#pragma once
// The raster canvas over QImage and QPainter, and reading pictures from files. Usable from any
// thread (each canvas by one thread at a time); text needs the desktop application to exist.

#include "platform/ui/RasterCanvas.hpp"

#include <filesystem>
#include <memory>
#include <optional>

namespace zentrova::ui::qt {

/// A transparent canvas of `width` × `height` pixels; null when the raster cannot be made.
std::unique_ptr<RasterCanvas> makeRasterCanvas(int width, int height, PixelOrder order);

struct RasterFiles {
    /// An SVG document (by its ".svg" name) or a raster picture; none when it cannot be read or is empty.
    static std::optional<ImageAsset> loadAsset(const std::filesystem::path& file);
    static bool writePNG(const RasterImage& image, const std::filesystem::path& file);
    /// In the given byte order, premultiplied.
    static std::optional<RasterImage> readPNG(const std::filesystem::path& file, PixelOrder order);
};

} // namespace zentrova::ui::qt
