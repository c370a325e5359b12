#pragma once
// The tray's robot: a 20 × 18 point figure, y growing downwards, in one colour (white on a dark
// desktop, black on a light one). The head and both eyes are one path filled even-odd, so the eyes
// are holes through which the tray shows.

#include "platform/ui/Drawing.hpp"

namespace zentrova::app {

struct RobotStatusImage {
    static ui::Drawing drawing(bool dark);
};

} // namespace zentrova::app
