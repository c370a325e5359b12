#pragma once
// A tappable row of a card: leading icon, title, an optional value and chevron.

#include "app/UI/Kit/MenuBarPalette.hpp"
#include "platform/ui/Node.hpp"

#include <optional>
#include <string>

namespace zentrova::app {

struct MBRow {
    static constexpr const char* identifierPrefix = "zentrova.menubar.row.";
    /// The title's lines at most; a title cut past them shows whole as its tooltip.
    static constexpr int titleLines = 2;

    std::string icon{};
    std::string title{};
    std::optional<ui::Color> tile{};
    std::optional<std::string> value{};
    std::optional<ui::Color> valueTint{};
    bool chevron = false;
    bool destructive = false;
    std::string id{};
    MenuBarPalette palette{};
    ui::Action action{};

    ui::Node body(const ui::Environment& env) const;
};

} // namespace zentrova::app
