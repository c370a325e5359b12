#pragma once
// The colour roles of the usage window's pages, in the light and the dark appearance.

#include "app/UI/Kit/MenuBarPalette.hpp"
#include "platform/ui/Color.hpp"

namespace zentrova::app {

struct UsageWindowColors {
    ui::Color primaryText, secondaryText, accent, selectedRow, windowBackground, healthyGreen, warningOrange,
        cardBackground, hairline, planBadgeBackground, planBadgeText, staleDot, spendBarFill;

    static UsageWindowColors of(const MenuBarPalette& palette);
};

} // namespace zentrova::app
