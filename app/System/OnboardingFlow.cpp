#include "app/System/OnboardingFlow.hpp"

#include "app/System/PermissionModel.hpp"

#include <algorithm>

namespace zentrova::app {

std::optional<OnboardingStep> OnboardingSteps::fromRawValue(int raw) {
    if (raw < 0 || raw > 3)
        return std::nullopt;
    return static_cast<OnboardingStep>(raw);
}

OnboardingFlow OnboardingFlow::advanced(OnboardingFlow flow) {
    switch (flow.step) {
    case OnboardingStep::welcome:
        flow.step = OnboardingStep::pairing;
        break;
    case OnboardingStep::pairing:
        flow.step = OnboardingStep::permissions;
        break;
    case OnboardingStep::permissions:
        flow.step = OnboardingStep::complete;
        break;
    case OnboardingStep::complete:
        flow.completed = true;
        break;
    }
    return flow;
}

OnboardingFlow OnboardingFlow::backed(OnboardingFlow flow) {
    switch (flow.step) {
    case OnboardingStep::welcome:
        break;
    case OnboardingStep::pairing:
        flow.step = OnboardingStep::welcome;
        break;
    case OnboardingStep::permissions:
        flow.step = OnboardingStep::pairing;
        break;
    case OnboardingStep::complete:
        flow.step = OnboardingStep::permissions;
        break;
    }
    return flow;
}

const std::vector<std::string>& PermissionSnapshot::onboardingIDs() {
    static const std::vector<std::string> ids = {"fullDiskAccess", "automation", "accessibility",
                                                 "notifications", "loginItem"};
    return ids;
}

std::vector<PermissionItem> PermissionSnapshot::onboardingItems() const {
    std::vector<PermissionItem> result;
    for (const auto& id : onboardingIDs()) {
        const PermissionItem* found = item(id);
        if (!found)
            continue;
        PermissionItem copy = *found;
        if (id == "automation") {
            std::vector<PermissionSubitem> kept;
            std::copy_if(found->subitems.begin(), found->subitems.end(), std::back_inserter(kept),
                         [](const PermissionSubitem& s) {
                             return s.state != PermissionState::optional &&
                                    s.state != PermissionState::notNeeded;
                         });
            std::vector<PermissionState> states;
            for (const auto& s : kept)
                states.push_back(s.state);
            copy.state =
                kept.empty() ? PermissionState::notNeeded : PermissionProbe::aggregateAutomation(states);
            copy.supportsAuthorizationRequest = std::any_of(
                kept.begin(), kept.end(), [](const PermissionSubitem& s) { return s.requestable; });
            copy.subitems = std::move(kept);
        }
        result.push_back(std::move(copy));
    }
    return result;
}

std::vector<PermissionItem> PermissionSnapshot::missingOnboardingRequired() const {
    std::vector<PermissionItem> missing;
    for (auto& i : onboardingItems())
        if (i.required && i.state != PermissionState::granted)
            missing.push_back(std::move(i));
    return missing;
}

} // namespace zentrova::app
