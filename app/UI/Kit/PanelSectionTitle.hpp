#pragma once
// A section heading of the usage window's pages: semibold 12-point secondary text across the full
// width, marked as a header for assistive technology. The text is shown as given (already localised).

#include "app/UI/Kit/MenuBarPalette.hpp"
#include "platform/ui/Node.hpp"

#include <string>

namespace zentrova::app {

struct PanelSectionTitle {
    std::string text;
    MenuBarPalette palette;

    ui::Node body(const ui::Environment& env) const;
};

} // namespace zentrova::app
