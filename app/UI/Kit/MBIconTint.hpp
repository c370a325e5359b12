#pragma once
// The eight fixed colours of the kit's icon tiles.

#include "platform/ui/Color.hpp"

namespace zentrova::app {

struct MBIconTint {
    static const ui::Color& blue();
    static const ui::Color& amber();
    static const ui::Color& teal();
    static const ui::Color& purple();
    static const ui::Color& indigo();
    static const ui::Color& green();
    static const ui::Color& orange();
    static const ui::Color& grey();
};

} // namespace zentrova::app
