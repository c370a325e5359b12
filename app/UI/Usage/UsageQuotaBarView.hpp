#pragma once
// The thin bar of a quota window: a capsule track in the hairline colour with the used share filled
// in the tone's colour (at most the whole track; a negative share or one that is not a number fills
// nothing). Exactly 6 points high and as wide as its line leaves it; hidden from assistive
// technology (the line's percentage carries the value).

#include "app/UI/Kit/MenuBarPalette.hpp"
#include "kit/Usage/UsageQuotaTone.hpp"
#include "platform/ui/Node.hpp"

namespace zentrova::app {

struct UsageQuotaBarView {
    static constexpr double height = 6;
    /// The design width the bar is drawn at and stretched from.
    static constexpr double designWidth = 300;

    double usedPercent = 0;
    kit::UsageQuotaTone tone = kit::UsageQuotaTone::unknown;
    MenuBarPalette palette;

    /// The filled share of the track, 0 … 1.
    static double filledFraction(double usedPercent);
    ui::Node body(const ui::Environment& env) const;
};

} // namespace zentrova::app
