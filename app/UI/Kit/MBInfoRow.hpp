#pragma once
// A read-only row: leading icon, title and a value that may wrap.

#include "app/UI/Kit/MenuBarPalette.hpp"
#include "platform/ui/Node.hpp"

#include <optional>
#include <string>

namespace zentrova::app {

struct MBInfoRow {
    std::string icon{};
    std::string title{};
    std::string value{};
    std::optional<ui::Color> tile{};
    std::optional<ui::Color> tint{};
    MenuBarPalette palette{};

    ui::Node body(const ui::Environment& env) const;
};

} // namespace zentrova::app
