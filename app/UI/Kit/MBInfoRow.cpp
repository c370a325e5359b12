/*
 * Assembles a read-only row from icon, title, gap and value, and leaves the frame to MBRowLayout,
 * which picks the minimum height by whether a tile is present.
 */
#include "app/UI/Kit/MBInfoRow.hpp"

#include "app/UI/Kit/MBKitColors.hpp"
#include "app/UI/Kit/MBRowLayout.hpp"
#include "platform/ui/Views.hpp"

namespace zentrova::app {

using namespace ui;

Node MBInfoRow::body(const Environment&) const {
    std::vector<Node> items;
    items.push_back(MBRowLayout::leadingIcon(icon, tile, palette));
    items.push_back(Text(title).font(12).foreground(MBKitColors::primaryText(palette)));
    items.push_back(Spacer(8));
    // Without a tint the value falls back to the secondary text colour.
    items.push_back(Text(value)
                        .font(11)
                        .foreground(tint.value_or(MBKitColors::secondaryText(palette)))
                        .multilineTextAlignment(TextAlignment::trailing));
    // Merged into one accessibility element, so title and value are announced together.
    return MBRowLayout::rowFrame(std::move(items), tile.has_value())
        .accessibilityElement(AccessibilityChildren::combine);
}

} // namespace zentrova::app
