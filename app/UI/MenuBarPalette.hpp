#pragma once
// The palette of the menu-bar panel as the design kit sees it: whether the panel is drawn in the
// dark appearance. Every colour of the kit derives from this flag (MBKitColors).

#include "platform/ui/Environment.hpp"

namespace zentrova::app {

struct MenuBarPalette {
    bool dark = false;

    static MenuBarPalette forEnvironment(const ui::Environment& env) { return {env.dark()}; }
    bool operator==(const MenuBarPalette&) const = default;
};

} // namespace zentrova::app
