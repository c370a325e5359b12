/*
 * Maps a quota tone to a colour, taking three of the four from the palette and red from the
 * desktop roles.
 */
#include "app/UI/UsageQuotaToneColor.hpp"

namespace zentrova::app {

ui::Color usageQuotaToneColor(kit::UsageQuotaTone tone, const MenuBarPalette& palette) {
    switch (tone) {
    case kit::UsageQuotaTone::normal:
        return palette.positive();
    case kit::UsageQuotaTone::warning:
        return palette.caution();
    case kit::UsageQuotaTone::critical:
        return ui::Color::role(ui::ColorRole::red);
    // Leaves the switch for the neutral return below.
    case kit::UsageQuotaTone::unknown:
        break;
    }
    return palette.neutral();
}

} // namespace zentrova::app
