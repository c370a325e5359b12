#pragma once
// What the phone wants to do with a received file.

#include <string_view>

namespace zentrova::kit {

enum class ReceivedFileSafetyAction { preview, save };

constexpr std::string_view rawValue(ReceivedFileSafetyAction action) {
    return action == ReceivedFileSafetyAction::preview ? "preview" : "save";
}

} // namespace zentrova::kit
