#pragma once
// The colours of the sessions window: one table per appearance, shared by the layout, the list, the
// conversation column and the rows drawn inside them.

#include "app/UI/Kit/MenuBarPalette.hpp"
#include "platform/ui/Color.hpp"

namespace zentrova::app {

struct SessionWindowColors {
    ui::Color windowBackground;
    ui::Color sidebarTint;
    ui::Color panelFill;
    ui::Color fieldFill;
    ui::Color primaryText;
    ui::Color secondaryText;
    ui::Color accent;
    ui::Color success;
    ui::Color warning;
    ui::Color destructive;
    ui::Color userBubble;
    ui::Color userBubbleText;
    ui::Color codeFill;
    ui::Color inputFill;

    /// The table of the palette's appearance (built once for each).
    static const SessionWindowColors& of(const MenuBarPalette& palette);
};

} // namespace zentrova::app
