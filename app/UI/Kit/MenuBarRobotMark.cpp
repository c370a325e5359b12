/*
 * Draws the emblem from plain shapes measured on a 32-unit grid and scaled to the requested size.
 */
#include "app/UI/Kit/MenuBarRobotMark.hpp"

#include "platform/ui/Views.hpp"

namespace zentrova::app {

using namespace ui;

Node MenuBarRobotMark::body(const Environment&) const {
    // Offsets count from the centre, up being negative. The ball ends at −7.8, the stalk spans
    // −7.9 to −4.7 and the head starts at −4.8, so neighbours overlap by 0.1 unit and no gap
    // shows.
    const double u = size / 32;
    auto eye = [u] { return Ellipse().fill(Color::white()).frame(4.5 * u, 6 * u); };
    return ZStack({
                      Capsule().fill(stalk()).frame(1.4 * u, 3.2 * u).offset(0, -6.3 * u),
                      Circle().fill(antenna()).frame(5.7 * u, 5.7 * u).offset(0, -10.65 * u),
                      RoundedRectangle(7 * u)
                          .fill(head())
                          .frame(21.3 * u, 18.3 * u)
                          .overlay(HStack(VerticalAlignment::center, 2 * u, {eye(), eye()}))
                          .offset(0, 4.35 * u),
                  })
        .frame(size, size)
        .accessibilityHidden(true);
}

} // namespace zentrova::app
