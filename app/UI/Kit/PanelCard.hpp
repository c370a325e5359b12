#pragma once
// The usage window's card: its content inset by 14, as wide as it is offered and aligned leading,
// over a rounded rectangle (radius 14) of the card background.

#include "app/UI/Kit/MenuBarPalette.hpp"
#include "platform/ui/Node.hpp"

namespace zentrova::app {

struct PanelCard {
    MenuBarPalette palette;
    ui::Node content;

    ui::Node body(const ui::Environment& env) const;
};

} // namespace zentrova::app
