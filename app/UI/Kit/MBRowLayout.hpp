#pragma once
// The parts the kit's rows share: the row frame (a centred horizontal row, 10 points between items
// and at the sides, at least 44 points high with a tile and 34 without) and the leading icon (a tile,
// or the plain symbol at 14 points in a 20-point column).

#include "app/UI/Kit/MenuBarPalette.hpp"
#include "platform/ui/Node.hpp"

#include <optional>
#include <string>

namespace zentrova::app {

struct MBRowLayout {
    static constexpr double minHeightWithTile = 44;
    static constexpr double minHeightWithoutTile = 34;
    static constexpr double tileSize = 28;

    /// `items` laid out as a row frame; `verticalInset` goes inside the minimum height.
    static ui::Node rowFrame(std::vector<ui::Node> items, bool hasTile, double verticalInset = 0);
    /// An icon tile of `icon` when `tile` is given, else the plain icon (red when `destructive`).
    static ui::Node leadingIcon(const std::string& icon, const std::optional<ui::Color>& tile,
                                const MenuBarPalette& palette, bool destructive = false);
};

} // namespace zentrova::app
