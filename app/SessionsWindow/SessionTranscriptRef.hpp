#pragma once
// The agent's own transcript file of a session on this computer, with the agent's session id.

#include "app/SessionsWindow/SessionTranscriptKind.hpp"

#include <filesystem>
#include <string>

namespace zentrova::app {

struct SessionTranscriptRef {
    SessionTranscriptKind kind = SessionTranscriptKind::claude;
    std::filesystem::path url;
    std::string sessionId;
    friend bool operator==(const SessionTranscriptRef&, const SessionTranscriptRef&) = default;
};

} // namespace zentrova::app
