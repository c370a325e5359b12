#pragma once
// The frame that lets a view take all the width its container offers, its content placed by
// `alignment` (leading unless told).

#include "platform/ui/Node.hpp"

namespace zentrova::app {

inline ui::FlexFrame fullWidthFrame(ui::Alignment alignment = ui::Alignment::leading()) {
    ui::FlexFrame frame;
    frame.maxWidth = ui::infinity;
    frame.alignment = alignment;
    return frame;
}

} // namespace zentrova::app
