#pragma once
// The state of one dependency: installed (with its version text), too old or too new, not yet known,
// missing, or installed but not logged in.

#include <string>

namespace zentrova::app {

struct InstallationState {
    enum class Kind { available, upgradeRequired, checking, missing, loginMissing };
    Kind kind = Kind::checking;
    /// The version text for available and upgradeRequired (for the developer tools, their folder).
    std::string payload;

    static InstallationState available(std::string version = {}) {
        return {Kind::available, std::move(version)};
    }
    static InstallationState upgradeRequired(std::string version) {
        return {Kind::upgradeRequired, std::move(version)};
    }
    static InstallationState checking() { return {Kind::checking, {}}; }
    static InstallationState missing() { return {Kind::missing, {}}; }
    static InstallationState loginMissing() { return {Kind::loginMissing, {}}; }

    bool isAvailable() const { return kind == Kind::available; }
    friend bool operator==(const InstallationState&, const InstallationState&) = default;
};

} // namespace zentrova::app
