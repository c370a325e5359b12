#pragma once
// The environment check and first-run windows' contents for the central model: the environment
// check in a vertical scroll view, inset by 16 points and 420 points wide, copying to the desktop's
// clipboard; the first-run guide as it stands.

#include "app/AppMain/ShellPorts.hpp"
#include "app/UI/Health/EnvironmentCheckView.hpp"
#include "app/UI/Health/OnboardingView.hpp"

namespace zentrova::app {

class HealthWindowFactory final : public HealthWindowViews {
public:
    ViewBody environmentCheck(ShellModel& model, std::function<void()> onRepair,
                              std::function<void()> redraw) override;
    ViewBody onboarding(ShellModel& model, std::function<void()> onFinish) override;

    /// The environment window's content around `view`: a vertical scroll view, the view inset by 16
    /// points at 420 points wide.
    static ViewBody environmentWindowBody(EnvironmentCheckView view);
    static ViewBody onboardingWindowBody(OnboardingView view);
};

} // namespace zentrova::app
