#include "app/UI/MBKitColors.hpp"

namespace zentrova::app {

using ui::Color;

Color MBKitColors::primaryText(const MenuBarPalette& p) {
    return p.dark ? Color::rgb(0.95, 0.95, 0.97) : Color::rgb(0.11, 0.11, 0.12);
}

Color MBKitColors::secondaryText(const MenuBarPalette& p) {
    return p.dark ? Color::rgb(0.62, 0.62, 0.66) : Color::rgb(0.43, 0.43, 0.45);
}

Color MBKitColors::accent(const MenuBarPalette& p) {
    return p.dark ? Color::rgb(0.43, 0.55, 1.0) : Color::rgb(0.29, 0.41, 0.886);
}

Color MBKitColors::cardFill(const MenuBarPalette& p) {
    return p.dark ? Color::white(0.08) : Color::rgb(0.945, 0.949, 0.961);
}

Color MBKitColors::warningText(const MenuBarPalette& p) {
    return p.dark ? Color::rgb(0.88, 0.63, 0.29) : Color::rgb(0.647, 0.392, 0.063);
}

Color MBKitColors::switchTrackOff(const MenuBarPalette& p) {
    // In the dark the track is white at 0.12, further multiplied by 1.6.
    return p.dark ? Color::white(0.12).opacity(1.6) : Color::rgb(0.89, 0.9, 0.92);
}

Color MBKitColors::destructive() {
    return Color::role(ui::ColorRole::red);
}

} // namespace zentrova::app
