#pragma once
// The first-run guide: four steps (welcome, pairing, permissions, complete) and the pure transitions
// the central model applies; `completed` mirrors the defaults key "macOnboardingCompleted". The guide's
// views of a permission snapshot are `PermissionSnapshot::onboardingItems` and
// `missingOnboardingRequired` (defined beside the flow).

#include <array>
#include <optional>

namespace zentrova::app {

enum class OnboardingStep { welcome = 0, pairing = 1, permissions = 2, complete = 3 };

struct OnboardingSteps {
    static constexpr std::array<OnboardingStep, 4> all = {OnboardingStep::welcome, OnboardingStep::pairing,
                                                          OnboardingStep::permissions,
                                                          OnboardingStep::complete};
    static int rawValue(OnboardingStep step) { return static_cast<int>(step); }
    /// 0 to 3; none for any other value.
    static std::optional<OnboardingStep> fromRawValue(int raw);
    /// The step's number as the user reads it ("n of 4").
    static int displayNumber(OnboardingStep step) { return rawValue(step) + 1; }
};

struct OnboardingFlow {
    static constexpr const char* completedKey = "macOnboardingCompleted";

    OnboardingStep step = OnboardingStep::welcome;
    bool completed = false;

    /// One step on; at `complete` it marks the guide completed and stays.
    static OnboardingFlow advanced(OnboardingFlow flow);
    /// One step back; never at `welcome`, and `completed` is never touched.
    static OnboardingFlow backed(OnboardingFlow flow);

    friend bool operator==(const OnboardingFlow&, const OnboardingFlow&) = default;
};

} // namespace zentrova::app
