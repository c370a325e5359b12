/*
 * Maps the kit's colour names onto the palette's roles, so a change in the palette's table reaches
 * the kit's views through here; the destructive red alone bypasses the palette.
 */
#include "app/UI/Kit/MBKitColors.hpp"

namespace zentrova::app {

using ui::Color;

Color MBKitColors::primaryText(const MenuBarPalette& p) {
    return p.primaryText();
}

Color MBKitColors::secondaryText(const MenuBarPalette& p) {
    return p.secondaryText();
}

Color MBKitColors::accent(const MenuBarPalette& p) {
    return p.accent();
}

Color MBKitColors::cardFill(const MenuBarPalette& p) {
    return p.cardFill();
}

Color MBKitColors::warningText(const MenuBarPalette& p) {
    return p.caution();
}

// The dark track has an alpha of 0.12 in the palette, so the result is 0.192.
Color MBKitColors::switchTrackOff(const MenuBarPalette& p) {
    // The bar track; in the dark its opacity is further multiplied by 1.6.
    return p.dark ? p.barTrack().opacity(1.6) : p.barTrack();
}

Color MBKitColors::destructive() {
    return Color::role(ui::ColorRole::red);
}

} // namespace zentrova::app
