#pragma once
// Reads the transcript of a session that has a local transcript file.

#include "app/SessionsWindow/SessionTranscriptRef.hpp"
#include "app/SessionsWindow/SessionWindowTranscript.hpp"
#include "platform/runtime/Async.hpp"

namespace zentrova::app {

class SessionTranscriptReading {
public:
    virtual ~SessionTranscriptReading() = default;
    /// Throws what the file system reports when the file cannot be opened.
    virtual platform::Async<SessionWindowTranscript> read(SessionTranscriptRef ref) const = 0;
};

} // namespace zentrova::app
