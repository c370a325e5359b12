#pragma once
// The product's square tile of the panel header.

#include "platform/ui/Node.hpp"

namespace zentrova::app {

/// The product's square tile of the panel header: the "BrandMark" picture of the resources in white
/// on black, or the product's monogram when there is no such picture.
struct BrandTileView {
    double size = 32;

    ui::Node body(const ui::Environment& env) const;
};

} // namespace zentrova::app
