#pragma once
// The colours the menu-bar design kit draws with, in the light and the dark appearance.

#include "app/UI/Kit/MenuBarPalette.hpp"
#include "platform/ui/Color.hpp"

namespace zentrova::app {

struct MBKitColors {
    static ui::Color primaryText(const MenuBarPalette& palette);
    static ui::Color secondaryText(const MenuBarPalette& palette);
    static ui::Color accent(const MenuBarPalette& palette);
    static ui::Color cardFill(const MenuBarPalette& palette);
    static ui::Color warningText(const MenuBarPalette& palette);
    static ui::Color switchTrackOff(const MenuBarPalette& palette);
    /// The desktop's standard red, which destructive rows use instead of the text colours.
    static ui::Color destructive();
};

} // namespace zentrova::app
