/*
 * Picks a colour by quota tone first and by appearance second, with grey for an unknown tone.
 */
#include "app/UI/Kit/UsageQuotaToneColor.hpp"

namespace zentrova::app {

ui::Color UsageQuotaToneColor::color(kit::UsageQuotaTone tone, const MenuBarPalette& palette) {
    using kit::UsageQuotaTone;
    const bool dark = palette.dark;
    switch (tone) {
    case UsageQuotaTone::normal:
        return dark ? ui::Color::rgb(0.36, 0.77, 0.54) : ui::Color::rgb(0.18, 0.49, 0.31);
    case UsageQuotaTone::warning:
        return dark ? ui::Color::rgb(0.88, 0.63, 0.29) : ui::Color::rgb(0.647, 0.392, 0.063);
    case UsageQuotaTone::critical:
        return ui::Color::role(ui::ColorRole::red);
    // Leaves the switch for the grey below, which also serves a value outside the enumerators.
    case UsageQuotaTone::unknown:
        break;
    }
    return dark ? ui::Color::rgb(0.5, 0.5, 0.54) : ui::Color::rgb(0.6, 0.6, 0.63);
}

} // namespace zentrova::app
