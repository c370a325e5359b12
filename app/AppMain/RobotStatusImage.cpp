#include "app/AppMain/RobotStatusImage.hpp"

namespace zentrova::app {

using namespace ui;

Drawing RobotStatusImage::drawing(bool dark) {
    const Color ink = dark ? Color::white() : Color::black();
    Drawing robot;
    robot.size = {20, 18};
    robot.fill(Path().addEllipse({8, 0.5, 4, 4}), ink);
    robot.fill(Path().addRect({9.4, 3.5, 1.2, 3.5}), ink);
    robot.fill(Path()
                   .addRoundedRect({1.5, 6.5, 17, 11}, 5)
                   .addEllipse({6, 9.5, 2.8, 4.4})
                   .addEllipse({11.2, 9.5, 2.8, 4.4}),
               ink, FillRule::evenOdd);
    return robot;
}

} // namespace zentrova::app
