#pragma once
// The scan login's QR code as an image: the text's UTF-8 bytes at error correction level M, scaled
// without smoothing to the edge length asked for (the sheet shows 176 points). Nothing for a text
// that a QR code cannot hold.

#include "platform/ui/Node.hpp"

#include <optional>
#include <string_view>

namespace zentrova::app {

struct QRCodeGenerator {
    /// A `size` × `size` image, `size` in pixels; dark modules black, the rest white.
    static std::optional<ui::ImageData> image(std::string_view text, int size);
};

} // namespace zentrova::app
