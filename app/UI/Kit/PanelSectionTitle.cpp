/*
 * Builds a heading node from text and a palette: the frame takes the whole width on offer while
 * its leading alignment keeps the words at the start edge.
 */
#include "app/UI/Kit/PanelSectionTitle.hpp"

#include "app/UI/Kit/UsageWindowColors.hpp"
#include "platform/ui/Views.hpp"

namespace zentrova::app {

ui::Node PanelSectionTitle::body(const ui::Environment&) const {
    ui::FlexFrame wide;
    wide.maxWidth = ui::infinity;
    wide.alignment = ui::Alignment::leading();
    return ui::Text(text)
        .font(12, ui::FontWeight::semibold)
        .foreground(UsageWindowColors::of(palette).secondaryText)
        .frame(wide)
        .accessibilityHeader();
}

} // namespace zentrova::app
