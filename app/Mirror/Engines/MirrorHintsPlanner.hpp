#pragma once
// What, if anything, is new about a mirrored session for the phone's session list: its user message
// count, its background reason and an upgraded title, decided from what was published before.

#include "app/Sessions/MirrorSessionState.hpp"
#include "kit/Mirror/MirrorListHints.hpp"

#include <chrono>
#include <optional>
#include <string>

namespace zentrova::app {

struct MirrorHintsPlanner {
    static std::optional<kit::MirrorListHints>
    next(const MirrorSessionState& state, const std::optional<std::string>& firstPrompt,
         const std::optional<std::string>& path,
         const std::optional<std::chrono::system_clock::time_point>& date);
};

} // namespace zentrova::app
