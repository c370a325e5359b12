#include "app/UI/Kit/MBRow.hpp"

#include "app/UI/Kit/MBKitColors.hpp"
#include "app/UI/Kit/MBRowLayout.hpp"
#include "platform/ui/Views.hpp"

namespace zentrova::app {

using namespace ui;

Node MBRow::body(const Environment&) const {
    std::vector<Node> items;
    items.push_back(MBRowLayout::leadingIcon(icon, tile, palette, destructive));
    items.push_back(
        Text(title)
            .font(12)
            .foreground(destructive ? MBKitColors::destructive() : MBKitColors::primaryText(palette))
            // One line where it fits; a longer title (English runs longer than Chinese) takes a second.
            .lineLimit(titleLines));
    items.push_back(Spacer(8));
    if (value)
        items.push_back(Text(*value)
                            .font(11)
                            .foreground(valueTint.value_or(MBKitColors::secondaryText(palette)))
                            .lineLimit(1));
    if (chevron)
        items.push_back(Symbol("chevron.right")
                            .font(10, FontWeight::semibold)
                            .foreground(MBKitColors::secondaryText(palette).opacity(0.7))
                            .accessibilityHidden());
    // A destructive row never takes the focus by itself (the first box of a page does).
    return Button(action, MBRowLayout::rowFrame(std::move(items), tile.has_value()))
        .role(destructive ? ButtonRole::destructive : ButtonRole::none)
        .accessibilityElement(AccessibilityChildren::combine)
        .accessibilityIdentifier(identifierPrefix + id);
}

} // namespace zentrova::app
