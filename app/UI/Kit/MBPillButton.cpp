/*
 * Draws a capsule button that fills the width offered to it, with at most one item before the
 * title.
 */
#include "app/UI/Kit/MBPillButton.hpp"

#include "platform/ui/Views.hpp"

namespace zentrova::app {

using namespace ui;

Node MBPillButton::body(const Environment&) const {
    std::vector<Node> items;
    // Loading wins over the symbol: with both set, the spinner takes the symbol's place.
    if (isLoading)
        items.push_back(ProgressView().controlSize(ControlSize::small));
    else if (systemImage)
        items.push_back(Symbol(*systemImage));
    items.push_back(Text(title));
    // Applied before the background, so the capsule itself stretches, not just the area around it.
    FlexFrame frame;
    frame.maxWidth = infinity;
    frame.minHeight = minHeight;
    // The button stays clickable while loading.
    return Button(action, HStack(VerticalAlignment::center, 6, std::move(items))
                              .font(12, FontWeight::semibold)
                              .foreground(tint)
                              .frame(frame)
                              .background(Capsule().fill(fill)))
        .accessibilityIdentifier(accessibilityIdentifier());
}

} // namespace zentrova::app
