#pragma once
// The device's switch for live activities, kept in the user-defaults store the caller passes; on
// unless it holds false.

#include "platform/DefaultsStore.hpp"

#include <string_view>

namespace zentrova::activity {

struct LiveActivityPreferences {
    static constexpr std::string_view enabledKey = "zentrova.liveActivities.v1";

    /// True when the key is absent or holds anything but a boolean.
    static bool isEnabled(const platform::DefaultsStore& defaults) {
        const auto value = defaults.value(enabledKey);
        const bool* flag = value ? value->asBool() : nullptr;
        return flag == nullptr || *flag;
    }
    static void setEnabled(bool enabled, platform::DefaultsStore& defaults) {
        defaults.set(enabledKey, enabled);
    }
};

} // namespace zentrova::activity
