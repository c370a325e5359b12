/*
 * Each public entry point narrows the shell model to ZentrovaShellModel, fills a view with the
 * central model and the moved callbacks, and hands it to a static body function. That function
 * returns a closure which owns the view and builds its nodes when called with an environment, so
 * nothing is laid out here. A shell model of another type gives a value-initialised ViewBody
 * instead.
 */
#include "app/AppMain/HealthWindowFactory.hpp"

#include "app/AppMain/ZentrovaShellModel.hpp"
#include "app/UI/Kit/HealthScreenTones.hpp"
#include "app/ZentrovaModel.hpp"
#include "platform/ui/Views.hpp"
#include "platform/ui/qt/QtClipboard.hpp"

namespace zentrova::app {

ViewBody HealthWindowFactory::environmentCheck(ShellModel& model, std::function<void()> onRepair,
                                               std::function<void()> redraw) {
    auto* shell = dynamic_cast<ZentrovaShellModel*>(&model);
    if (shell == nullptr)
        return {};
    EnvironmentCheckView view;
    // shared_from_this needs the central model to be owned by a shared_ptr already; a model on the
    // stack would throw here.
    view.model = shell->model().shared_from_this();
    view.onRepair = std::move(onRepair);
    view.clipboard = std::make_shared<ui::qt::QtClipboard>();
    view.redraw = std::move(redraw);
    return environmentWindowBody(std::move(view));
}

ViewBody HealthWindowFactory::environmentWindowBody(EnvironmentCheckView view) {
    return [view](const ui::Environment& env) {
        // The content covers the whole window on its own surface, so that the texts keep their
        // contrast in either appearance whatever the scroll view's own background is.
        ui::FlexFrame frame;
        // The frame goes around the padded view, so the 420 include the inset: 420 - 2 * 16 leaves
        // 388 points for the view.
        frame.width = 420;
        frame.minHeight = 620;
        frame.alignment = ui::Alignment::top();
        return ui::ScrollView(ui::Node(view).padding(16).frame(frame).background(ui::Rectangle().fill(
                                  HealthScreenTones::surface(MenuBarPalette::forEnvironment(env)))),
                              ui::Axis::vertical);
    };
}

ViewBody HealthWindowFactory::onboardingWindowBody(OnboardingView view) {
    return [view](const ui::Environment& env) { return view.body(env); };
}

ViewBody HealthWindowFactory::onboarding(ShellModel& model, std::function<void()> onFinish) {
    auto* shell = dynamic_cast<ZentrovaShellModel*>(&model);
    if (shell == nullptr)
        return {};
    OnboardingView view;
    view.model = shell->model().shared_from_this();
    view.onFinish = std::move(onFinish);
    return onboardingWindowBody(std::move(view));
}

} // namespace zentrova::app
