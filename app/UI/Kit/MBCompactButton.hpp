#pragma once
// The kit's small capsule button, as wide as its content.

#include "platform/ui/Node.hpp"

#include <optional>
#include <string>

namespace zentrova::app {

struct MBCompactButton {
    static constexpr double minHeight = 28;

    std::string title{};
    std::optional<std::string> systemImage{};
    ui::Color tint{};
    ui::Color fill{};
    std::string a11yID{};
    ui::Action action{};

    ui::Node body(const ui::Environment& env) const;
};

} // namespace zentrova::app
