#pragma once
// The verdict on previewing or saving a received file, with the reason the user sees.

#include <optional>
#include <string>

namespace zentrova::kit {

struct ReceivedFileSafetyDecision {
    enum class Kind { allow, allowWithWarning, deny };

    Kind kind = Kind::allow;
    /// Set for a warning and a denial.
    std::optional<std::string> reason;

    static ReceivedFileSafetyDecision allow() { return {}; }
    static ReceivedFileSafetyDecision allowWithWarning(std::string r) {
        return {Kind::allowWithWarning, std::move(r)};
    }
    static ReceivedFileSafetyDecision deny(std::string r) { return {Kind::deny, std::move(r)}; }

    bool isAllowed() const { return kind != Kind::deny; }

    friend bool operator==(const ReceivedFileSafetyDecision&, const ReceivedFileSafetyDecision&) = default;
};

} // namespace zentrova::kit
