#pragma once
// The tones the health and permission screens add to the design kit's (MBKitColors): the good green,
// the attention amber, the onboarding's later progress segment and its window surface.

#include "app/UI/Kit/MBKitColors.hpp"
#include "app/UI/Kit/MenuBarPalette.hpp"
#include "platform/ui/Color.hpp"

namespace zentrova::app {

struct HealthScreenTones {
    static ui::Color good(const MenuBarPalette& p) {
        return p.dark ? ui::Color::rgb(0.36, 0.77, 0.54) : ui::Color::rgb(0.18, 0.49, 0.31);
    }
    static ui::Color attention(const MenuBarPalette& p) { return MBKitColors::warningText(p); }
    static ui::Color laterSegment(const MenuBarPalette& p) {
        return p.dark ? ui::Color::white(0.12) : ui::Color::rgb(0.89, 0.90, 0.92);
    }
    static ui::Color surface(const MenuBarPalette& p) {
        return p.dark ? ui::Color::rgb(0.12, 0.12, 0.135) : ui::Color::white();
    }
};

} // namespace zentrova::app
