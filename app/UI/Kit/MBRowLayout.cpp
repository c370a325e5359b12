/*
 * Supplies the kit's rows with their frame and leading icon, so spacing and minimum heights are
 * decided in one place.
 */
#include "app/UI/Kit/MBRowLayout.hpp"

#include "app/UI/Kit/MBIconTile.hpp"
#include "app/UI/Kit/MBKitColors.hpp"
#include "platform/ui/Views.hpp"

namespace zentrova::app {

using namespace ui;

Node MBRowLayout::rowFrame(std::vector<Node> items, bool hasTile, double verticalInset) {
    Node row = HStack(VerticalAlignment::center, 10, std::move(items));
    // Padding added before the minimum height counts towards it: with a tile and an inset of 6,
    // content up to 32 points high still gives a 44-point row.
    if (verticalInset > 0)
        row = std::move(row).padding(Edge::vertical, verticalInset);
    FlexFrame frame;
    frame.minHeight = hasTile ? minHeightWithTile : minHeightWithoutTile;
    return std::move(row).padding(Edge::horizontal, 10).frame(frame);
}

Node MBRowLayout::leadingIcon(const std::string& icon, const std::optional<Color>& tile,
                              const MenuBarPalette& palette, bool destructive) {
    // A tile carries its own white symbol, so `destructive` has no effect when one is given.
    if (tile)
        return MBIconTile{icon, *tile, tileSize};
    return Symbol(icon)
        .font(14)
        .foreground(destructive ? MBKitColors::destructive() : MBKitColors::secondaryText(palette))
        .frame(20, std::nullopt)
        .accessibilityHidden();
}

} // namespace zentrova::app
