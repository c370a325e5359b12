#include "app/UI/Usage/UsageQuotaBarView.hpp"

#include "app/UI/Kit/UsageQuotaToneColor.hpp"
#include "app/UI/Kit/UsageWindowColors.hpp"
#include "platform/ui/Views.hpp"

#include <algorithm>

namespace zentrova::app {

double UsageQuotaBarView::filledFraction(double usedPercent) {
    // `>=` is false for a value that is not a number, so it fills nothing.
    return usedPercent >= 0 ? std::min(usedPercent, 100.0) / 100 : 0;
}

ui::Node UsageQuotaBarView::body(const ui::Environment&) const {
    const auto colors = UsageWindowColors::of(palette);
    // Drawn at a design width that the host stretches to the bar's width, so the fill is always its
    // share of the track.
    ui::Drawing drawing;
    drawing.size = {designWidth, height};
    drawing.fill(ui::Path().addRoundedRect({0, 0, designWidth, height}, height / 2), colors.hairline);
    const double fraction = filledFraction(usedPercent);
    if (fraction > 0)
        drawing.fill(ui::Path().addRoundedRect({0, 0, designWidth * fraction, height}, height / 2),
                     UsageQuotaToneColor::color(tone, palette));
    ui::FlexFrame frame;
    frame.maxWidth = ui::infinity;
    frame.height = height;
    return ui::Canvas(std::move(drawing)).frame(frame).accessibilityHidden(true);
}

} // namespace zentrova::app
