#pragma once
// The one mapping from a quota tone to a view colour, for the menu-bar dashboard and the usage
// window's quota lines and bars.

#include "app/UI/Kit/MenuBarPalette.hpp"
#include "kit/Usage/UsageQuotaTone.hpp"
#include "platform/ui/Color.hpp"

namespace zentrova::app {

struct UsageQuotaToneColor {
    UsageQuotaToneColor() = delete;
    /// `critical` is the desktop's standard red in both appearances; the others are fixed colours.
    static ui::Color color(kit::UsageQuotaTone tone, const MenuBarPalette& palette);
};

} // namespace zentrova::app
