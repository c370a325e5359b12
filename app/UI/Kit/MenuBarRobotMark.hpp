#pragma once
// The product's small robot emblem drawn from plain shapes: a stalk, an antenna ball and a head with
// two eyes, in the same colours in both appearances. Hidden from assistive technology.

#include "platform/ui/Node.hpp"

namespace zentrova::app {

struct MenuBarRobotMark {
    /// The side of the square.
    double size = 32;

    static ui::Color head() { return ui::Color::rgb(0.11, 0.11, 0.12); }
    static ui::Color antenna() { return ui::Color::rgb(0.435, 0.561, 0.702); }
    static ui::Color stalk() { return ui::Color::rgb(0.62, 0.62, 0.65); }

    ui::Node body(const ui::Environment& env) const;
};

} // namespace zentrova::app
