#pragma once
// A rounded square of a tint with a white symbol on it, the leading mark of the kit's rows.

#include "platform/ui/Node.hpp"

#include <string>

namespace zentrova::app {

struct MBIconTile {
    std::string symbol{};
    ui::Color tint{};
    double size = 28;

    /// size × 8 / 28: 8 points at the rows' size of 28.
    static double cornerRadius(double size) { return size * 8 / 28; }
    /// size × 15 / 28: 15 points at the rows' size of 28.
    static double symbolSize(double size) { return size * 15 / 28; }

    ui::Node body(const ui::Environment& env) const;
};

} // namespace zentrova::app
