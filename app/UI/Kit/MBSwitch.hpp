#pragma once
// The kit's switch: a capsule track with a white knob that moves to the trailing end when on.
// A click flips the bound flag; the knob springs to its end unless the desktop asks for reduced
// motion, when it jumps.

#include "app/UI/Kit/MenuBarPalette.hpp"
#include "platform/ui/Binding.hpp"
#include "platform/ui/Node.hpp"

#include <string>

namespace zentrova::app {

struct MBSwitch {
    static constexpr double trackWidth = 38;
    static constexpr double trackHeight = 22;
    static constexpr double knobSize = 18;
    static constexpr const char* onValue = "已开启";
    static constexpr const char* offValue = "已关闭";

    std::string title{};
    MenuBarPalette palette{};
    ui::Binding<bool> isOn{};

    /// The motion of the knob; none under reduced motion.
    static std::optional<ui::Animation> knobAnimation(const ui::Environment& env);

    ui::Node body(const ui::Environment& env) const;
};

} // namespace zentrova::app
