/*
 * Draws the switch from the bound flag and writes the flag back on a click. The knob has no stored
 * position: the stack's alignment places it, so it follows the flag.
 */
#include "app/UI/Kit/MBSwitch.hpp"

#include "app/UI/Kit/MBKitColors.hpp"
#include "platform/ui/Views.hpp"

namespace zentrova::app {

using namespace ui;

std::optional<Animation> MBSwitch::knobAnimation(const Environment& env) {
    if (env.reduceMotion)
        return std::nullopt;
    return Animation::spring(std::chrono::milliseconds(180), 1);
}

Node MBSwitch::body(const Environment& env) const {
    const bool on = isOn.get();
    Node track = Capsule()
                     .fill(on ? MBKitColors::accent(palette) : MBKitColors::switchTrackOff(palette))
                     .frame(trackWidth, trackHeight);
    // 18 points plus 2 of padding on each side equals the track's height of 22, which leaves 38 −
    // 22 = 16 points of travel. The constant id marks it as the same view in both states, so it
    // can move rather than be replaced.
    Node knob = Circle()
                    .fill(Color::white())
                    .frame(knobSize, knobSize)
                    .shadow(Color::black(0.18), 1.5, 0, 0.5)
                    .padding(2)
                    .id("knob");
    // The action keeps its own copy of the binding, as it can run after this struct is gone, and
    // reads the flag at the click.
    auto binding = isOn;
    return Button(
               [binding] { binding.set(!binding.get()); },
               ZStack(on ? Alignment::trailing() : Alignment::leading(), {std::move(track), std::move(knob)})
                   .animation(knobAnimation(env)))
        .accessibilityLabel(title)
        .accessibilityValue(on ? onValue : offValue)
        .accessibilityToggle();
}

} // namespace zentrova::app
