/*
 * Puts together a row of icon, text column and switch from the kit's shared parts. The switch
 * receives the row's own binding, so a click changes the caller's flag directly and the row needs
 * no action.
 */
#include "app/UI/Kit/MBToggleRow.hpp"

#include "app/UI/Kit/MBKitColors.hpp"
#include "app/UI/Kit/MBRowLayout.hpp"
#include "app/UI/Kit/MBSwitch.hpp"
#include "platform/ui/Views.hpp"

namespace zentrova::app {

using namespace ui;

Node MBToggleRow::body(const Environment&) const {
    std::vector<Node> lines;
    lines.push_back(Text(title).font(12).foreground(MBKitColors::primaryText(palette)));
    // Caption and problem wrap onto as many lines as they need.
    if (caption)
        lines.push_back(
            Text(*caption).font(10).foreground(MBKitColors::secondaryText(palette)).fixedSize(false, true));
    if (problem)
        lines.push_back(
            Text(*problem).font(10).foreground(MBKitColors::warningText(palette)).fixedSize(false, true));
    // The text column takes the spare width, which pushes the switch to the trailing end without a
    // spacer.
    FlexFrame fill;
    fill.maxWidth = infinity;
    fill.alignment = Alignment::leading();

    std::vector<Node> items;
    items.push_back(MBRowLayout::leadingIcon(icon, tile, palette));
    items.push_back(VStack(HorizontalAlignment::leading, 2, std::move(lines)).frame(fill));
    // Only the switch dims and is disabled; the texts keep full strength, so a problem stays
    // readable.
    items.push_back(
        Node(MBSwitch{title, palette, isOn}).disabled(disabled).opacity(disabled ? disabledOpacity : 1));
    // The inset of 6 shows once the text lines outgrow the row's minimum height.
    return MBRowLayout::rowFrame(std::move(items), tile.has_value(), 6)
        .accessibilityElement(AccessibilityChildren::combine)
        .accessibilityIdentifier(identifierPrefix + id);
}

} // namespace zentrova::app
