#pragma once
// A card: its content stacked without spacing, inset, across the full width on a rounded fill.

#include "app/UI/Kit/MenuBarPalette.hpp"
#include "platform/ui/Node.hpp"

#include <vector>

namespace zentrova::app {

struct MBCard {
    static constexpr double cornerRadius = 14;

    MenuBarPalette palette{};
    double padding = 0;
    std::vector<ui::Node> content{}; // the views of the card, top to bottom

    ui::Node body(const ui::Environment& env) const;
};

} // namespace zentrova::app
