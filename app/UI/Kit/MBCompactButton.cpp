/*
 * Draws a small capsule button from an optional symbol and a title in one tint; padding and
 * minimum height come before the background, so the capsule encloses both.
 */
#include "app/UI/Kit/MBCompactButton.hpp"

#include "platform/ui/Views.hpp"

namespace zentrova::app {

using namespace ui;

Node MBCompactButton::body(const Environment&) const {
    std::vector<Node> items;
    if (systemImage)
        items.push_back(Symbol(*systemImage));
    items.push_back(Text(title));
    FlexFrame frame;
    frame.minHeight = minHeight;
    // Fixed horizontally only: the button keeps its content's width instead of stretching or being
    // squeezed.
    return Button(action, HStack(VerticalAlignment::center, 5, std::move(items))
                              .font(11, FontWeight::semibold)
                              .foreground(tint)
                              .padding(Edge::horizontal, 12)
                              .frame(frame)
                              .background(Capsule().fill(fill)))
        .fixedSize(true, false)
        .accessibilityIdentifier(a11yID);
}

} // namespace zentrova::app
