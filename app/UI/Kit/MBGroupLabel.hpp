#pragma once
// The small heading above a group of cards.

#include "app/UI/Kit/MenuBarPalette.hpp"
#include "platform/ui/Node.hpp"

#include <string>

namespace zentrova::app {

struct MBGroupLabel {
    std::string text{};
    MenuBarPalette palette{};

    ui::Node body(const ui::Environment& env) const;
};

} // namespace zentrova::app
