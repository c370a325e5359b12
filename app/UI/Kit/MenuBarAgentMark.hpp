#pragma once
// An agent's logo in a square, or a rounded tile in the brand's tint with its monogram when no logo is
// shipped; and the lookup of the images the menu-bar surfaces ship in the resources' "MenuBar" folder.

#include "platform/ui/Node.hpp"
#include "platform/ui/RasterCanvas.hpp"

#include <optional>
#include <string>

namespace zentrova::app {

struct MenuBarImages {
    /// The image name.ext of the resources' "MenuBar" folder; none when it is missing or unreadable.
    /// Nothing is cached: every call reads the file again.
    static std::optional<ui::ImageAsset> image(const std::string& name, const std::string& ext);
};

struct MenuBarAgentMark {
    std::string id;
    /// Display name or label.
    std::string name;
    /// The side of the square.
    double size = 20;

    /// The ink of a template logo: 0.95, 0.95, 0.97 in the dark, 28/255, 28/255, 30/255 in the light.
    static ui::Color templateInk(bool dark);

    ui::Node body(const ui::Environment& env) const;
};

} // namespace zentrova::app
