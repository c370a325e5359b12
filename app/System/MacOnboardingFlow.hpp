#pragma once
// The first-run guide: four steps (welcome, pairing, permissions, complete) and the pure transitions
// the central model applies; `completed` mirrors the defaults key "macOnboardingCompleted". The guide's
// views of a permission snapshot are `PermissionSnapshot::onboardingItems` and
// `missingOnboardingRequired` (defined beside the flow).

#include <array>
#include <optional>

namespace zentrova::app {

enum class MacOnboardingStep { welcome = 0, pairing = 1, permissions = 2, complete = 3 };

struct MacOnboardingSteps {
    static constexpr std::array<MacOnboardingStep, 4> all = {
        MacOnboardingStep::welcome, MacOnboardingStep::pairing, MacOnboardingStep::permissions,
        MacOnboardingStep::complete};
    static int rawValue(MacOnboardingStep step) { return static_cast<int>(step); }
    /// 0 to 3; none for any other value.
    static std::optional<MacOnboardingStep> fromRawValue(int raw);
    /// The step's number as the user reads it ("n of 4").
    static int displayNumber(MacOnboardingStep step) { return rawValue(step) + 1; }
};

struct MacOnboardingFlow {
    static constexpr const char* completedKey = "macOnboardingCompleted";

    MacOnboardingStep step = MacOnboardingStep::welcome;
    bool completed = false;

    /// One step on; at `complete` it marks the guide completed and stays.
    static MacOnboardingFlow advanced(MacOnboardingFlow flow);
    /// One step back; never at `welcome`, and `completed` is never touched.
    static MacOnboardingFlow backed(MacOnboardingFlow flow);

    friend bool operator==(const MacOnboardingFlow&, const MacOnboardingFlow&) = default;
};

} // namespace zentrova::app
