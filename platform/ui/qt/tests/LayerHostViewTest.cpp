/*
 * Drives a LayerHostView through callbacks over local variables and checks when its repaint timer
 * runs. The test changes visibility or the moving flag, calls refresh(), then reads the timer
 * state and the last frozen report.
 */
#include "platform/ui/qt/LayerHostView.hpp"

#include "platform/ui/qt/tests/OffscreenDesktop.hpp"

#include <QWidget>
#include <gtest/gtest.h>

using namespace zentrova::ui;
using namespace zentrova::ui::qt;

TEST(LayerHostViewTest, TimerRunsOnlyWhileSeenAndMoving) {
    OffscreenDesktop::use();
    // The callbacks capture these locals by reference, so they are declared before the view and
    // outlive it.
    Layer root;
    bool moving = true;
    std::vector<bool> frozen;
    LayerHostView view({[&]() -> const Layer& { return root; }, [] { return 5.0; }, [&] { return moving; },
                        [&](bool f) { frozen.push_back(f); }},
                       {28, 28});
    auto* widget = static_cast<QWidget*>(view.nativeWidget());
    view.refresh();
    EXPECT_FALSE(view.isTimerRunning()); // never shown: no timer
    widget->show();
    DesktopApplication::processEvents();
    view.refresh();
    EXPECT_TRUE(view.isTimerRunning());
    moving = false;
    view.refresh();
    EXPECT_FALSE(view.isTimerRunning());
    moving = true;
    widget->hide();
    DesktopApplication::processEvents();
    // The source claims to move again, so only being hidden can keep the timer stopped.
    view.refresh();
    EXPECT_FALSE(view.isTimerRunning());
    ASSERT_FALSE(frozen.empty());
    EXPECT_TRUE(frozen.back());
    widget->show();
    DesktopApplication::processEvents();
    view.refresh();
    EXPECT_FALSE(frozen.back());
    EXPECT_TRUE(view.isTimerRunning());
}
