/*
 * Builds a card by stacking the given views, then padding, widening and filling them in that
 * order, so the rounded fill covers the inset and the full width.
 */
#include "app/UI/Kit/MBCard.hpp"

#include "app/UI/Kit/MBKitColors.hpp"
#include "platform/ui/Views.hpp"

namespace zentrova::app {

using namespace ui;

Node MBCard::body(const Environment&) const {
    FlexFrame fullWidth;
    fullWidth.maxWidth = infinity;
    fullWidth.alignment = Alignment::leading();
    return VStack(HorizontalAlignment::center, 0, content)
        .padding(padding)
        .frame(fullWidth)
        .background(RoundedRectangle(cornerRadius).fill(MBKitColors::cardFill(palette)));
}

} // namespace zentrova::app
