#pragma once
// Paints a layer tree as it stands at a media time: layer geometry is y up, so the tree is turned
// over onto the picture, and contents are drawn upright. Any thread may render a tree it owns.

#include "platform/ui/Layer.hpp"

namespace zentrova::ui::qt {

struct LayerPainter {
    /// The tree whose root layer spans `viewSize` points, at `scale` pixels per point (BGRA bytes).
    static RasterImage render(const Layer& root, Size viewSize, double scale, double hostTime);
    /// Paints into a QPainter (passed as void* so this header stays free of Qt).
    static void paint(void* qPainter, const Layer& root, Size viewSize, double hostTime);
};

} // namespace zentrova::ui::qt
