/*
 * Draws a group's heading in small secondary text, framed to the full width so it starts at the
 * leading edge, and marks it as a header for assistive technology.
 */
#include "app/UI/Kit/MBGroupLabel.hpp"

#include "app/UI/Kit/MBKitColors.hpp"
#include "platform/ui/Views.hpp"

namespace zentrova::app {

using namespace ui;

Node MBGroupLabel::body(const Environment&) const {
    FlexFrame fullWidth;
    fullWidth.maxWidth = infinity;
    fullWidth.alignment = Alignment::leading();
    return Text(text)
        .font(11)
        .foreground(MBKitColors::secondaryText(palette))
        .frame(fullWidth)
        .accessibilityHeader();
}

} // namespace zentrova::app
