#pragma once
// The header of a panel page: a back button (also bound to Escape) and the page title.

#include "app/UI/Kit/MenuBarPalette.hpp"
#include "platform/ui/Node.hpp"

#include <string>

namespace zentrova::app {

struct MBPageHeader {
    static constexpr const char* backIdentifier = "zentrova.menubar.back";

    std::string title{};
    MenuBarPalette palette{};
    ui::Action onBack{};

    ui::Node body(const ui::Environment& env) const;
};

} // namespace zentrova::app
