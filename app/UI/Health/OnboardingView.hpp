#pragma once
// The first-run guide's window content: the header with the step counter, a four-segment progress
// bar, the step's content (welcome, pairing with the login form, the permissions page, done) and the
// navigation buttons. Every change goes through the central model's `advanceOnboarding()` and
// `backOnboarding()`; the view holds only the login view model it makes for the pairing step.

#include "app/System/OnboardingFlow.hpp"
#include "app/UI/Login/LoginView.hpp"
#include "platform/ui/Binding.hpp"
#include "platform/ui/Node.hpp"

#include <memory>
#include <string>

namespace zentrova::app {

class ZentrovaModel;
class LoginViewModel;

struct OnboardingView {
    static constexpr const char* identifier = "zentrova.onboarding";
    /// The welcome step's picture of the computer and the phone, under the robot.
    static constexpr const char* pictureIdentifier = "zentrova.onboarding.picture";
    static constexpr const char* counterIdentifier = "zentrova.onboarding.counter";
    static constexpr const char* segmentPrefix = "zentrova.onboarding.segment.";
    static constexpr const char* backIdentifier = "zentrova.onboarding.back";
    static constexpr const char* laterIdentifier = "zentrova.onboarding.later";
    static constexpr const char* nextIdentifier = "zentrova.menubar.onboarding-next";
    static constexpr const char* warningIdentifier = "zentrova.onboarding.warning";
    static constexpr const char* errorIdentifier = "zentrova.onboarding.error";
    static constexpr const char* boundIdentifier = "zentrova.onboarding.bound";
    static constexpr const char* loadingIdentifier = "zentrova.onboarding.loading";
    static constexpr const char* scrollIdentifier = "zentrova.onboarding.scroll";
    static constexpr double width = 530;

    std::shared_ptr<ZentrovaModel> model;
    /// Called once per press of "完成" on the last step; the host closes the window.
    ui::Action onFinish{};
    /// The pairing step's login view model, made on first need and kept for the view's life.
    ui::State<std::shared_ptr<LoginViewModel>> loginViewModel{};
    /// The login card over it, kept with it so that its sheets' state survives the evaluations.
    ui::State<std::optional<LoginView>> loginCard{};

    bool nextDisabled() const;
    std::string nextTitle() const;
    /// What the next button does: advance, and after the last step also `onFinish`.
    void next() const;

    ui::Node body(const ui::Environment& env) const;
};

} // namespace zentrova::app
