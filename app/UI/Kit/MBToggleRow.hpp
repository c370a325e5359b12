#pragma once
// A row with a switch: leading icon, title with an optional caption and problem below it, and the
// kit's switch bound to the flag.

#include "app/UI/Kit/MenuBarPalette.hpp"
#include "platform/ui/Binding.hpp"
#include "platform/ui/Node.hpp"

#include <optional>
#include <string>

namespace zentrova::app {

struct MBToggleRow {
    static constexpr const char* identifierPrefix = "zentrova.menubar.toggle.";
    static constexpr double disabledOpacity = 0.45;

    std::string icon{};
    std::string title{};
    std::optional<ui::Color> tile{};
    std::optional<std::string> caption{};
    std::optional<std::string> problem{};
    bool disabled = false;
    std::string id{};
    MenuBarPalette palette{};
    ui::Binding<bool> isOn{};

    ui::Node body(const ui::Environment& env) const;
};

} // namespace zentrova::app
