#pragma once
// The report of one test of a custom agent: the three steps (start the program, the ACP handshake,
// reading its capabilities), a reason and a hint for the user when it failed, and its chips.

#include "kit/Capabilities/CapabilityChip.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zentrova::kit {

enum class CustomAcpStep { launch = 0, handshake = 1, capabilities = 2 };
enum class CustomAcpStepState { done, failed, notReached };

struct CustomAcpSteps {
    static constexpr std::array<CustomAcpStep, 3> allCases{CustomAcpStep::launch, CustomAcpStep::handshake,
                                                           CustomAcpStep::capabilities};
    static std::optional<CustomAcpStep> fromRawValue(int raw);
    static std::string title(CustomAcpStep step);
};

struct CustomAcpVerification {
    bool passed = false;
    std::optional<std::string> reason;
    std::optional<std::string> hint;
    /// Always launch, handshake, capabilities, in that order.
    std::vector<std::pair<CustomAcpStep, CustomAcpStepState>> steps;
    /// Empty when the test failed.
    std::vector<CapabilityChip> chips;
    std::optional<double> elapsedSeconds;

    static CustomAcpVerification success(std::vector<CapabilityChip> chips,
                                         std::optional<double> elapsedSeconds);
    /// The reason, hint and failed step that the computer's error code selects.
    static CustomAcpVerification failure(std::string_view message, const std::optional<std::string>& code,
                                         std::optional<double> elapsedSeconds);
    friend bool operator==(const CustomAcpVerification&, const CustomAcpVerification&) = default;
};

} // namespace zentrova::kit
