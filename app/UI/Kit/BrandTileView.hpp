#pragma once
// The product's square tile of the panel header.

#include "platform/ui/Node.hpp"

#include <filesystem>
#include <optional>

namespace zentrova::app {

/// The product's square tile of the panel header: the "BrandMark" picture of the resources in white
/// on black, or the product's monogram when there is no such picture.
struct BrandTileView {
    double size = 32;
    /// The picture drawn; by default "BrandMark.png" as the resource locator finds it at this time.
    std::optional<std::filesystem::path> picture = defaultPicture();

    static std::optional<std::filesystem::path> defaultPicture();

    ui::Node body(const ui::Environment& env) const;
};

} // namespace zentrova::app
