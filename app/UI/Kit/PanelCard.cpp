/*
 * Wraps the given content in a padded, full-width card with a rounded fill, taking its colour from
 * UsageWindowColors rather than the kit's MBKitColors.
 */
#include "app/UI/Kit/PanelCard.hpp"

#include "app/UI/Kit/UsageWindowColors.hpp"
#include "platform/ui/Views.hpp"

namespace zentrova::app {

ui::Node PanelCard::body(const ui::Environment&) const {
    ui::FlexFrame wide;
    wide.maxWidth = ui::infinity;
    wide.alignment = ui::Alignment::leading();
    return ui::Node(content).padding(14).frame(wide).background(
        ui::RoundedRectangle(14).fill(UsageWindowColors::of(palette).cardBackground));
}

} // namespace zentrova::app
