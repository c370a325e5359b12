#pragma once
// Publishes a session's planned list hints into its relay metadata over the realtime presence and
// records what was published; a failure records nothing, so the next pass plans the same again.

#include "app/Sessions/MirrorSessionState.hpp"
#include "kit/Mirror/MirrorSessionDescriptor.hpp"
#include "platform/runtime/Async.hpp"

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace zentrova::kit {
class MirrorSessionWriter;
}

namespace zentrova::app {

class MirrorPresence;

struct MirrorHintsPublisher {
    /// `state` must stay alive until the call returns. Never fails.
    static platform::Async<void>
    publish(MirrorSessionState& state, std::string peltoId, kit::MirrorSessionDescriptor descriptor,
            std::optional<std::string> firstPrompt, std::optional<std::chrono::system_clock::time_point> date,
            std::shared_ptr<MirrorPresence> presence, const kit::MirrorSessionWriter& writer,
            std::chrono::system_clock::time_point now = std::chrono::system_clock::now());
};

} // namespace zentrova::app
