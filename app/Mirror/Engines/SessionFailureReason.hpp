#pragma once
// Whether an API error of a mirrored session is one the phone is told about: a fixed list of codes,
// compared exactly.

#include "app/Mirror/Transcripts/TranscriptApiError.hpp"

#include <chrono>
#include <optional>
#include <string>

namespace zentrova::app {

struct SessionFailureReason {
    /// The announced code; nothing reads more of a reason than that it exists.
    std::string code;

    /// A reason exactly when the error's code is announced; the message, the time and the zone never
    /// change the answer.
    static std::optional<SessionFailureReason> reason(const TranscriptApiError& error,
                                                      std::chrono::system_clock::time_point now,
                                                      const std::string& timeZone);
    friend bool operator==(const SessionFailureReason&, const SessionFailureReason&) = default;
};

} // namespace zentrova::app
