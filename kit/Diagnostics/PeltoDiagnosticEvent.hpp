#pragma once
// One recorded network or connection event: an HTTP exchange, a pairing step, an attachment stage, a
// realtime event or a slow tick of the terminal inject service. Stored redacted.

#include "platform/JsonFwd.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace zentrova::kit {

struct PeltoDiagnosticEvent {
    std::string id; ///< upper-case UUID text
    std::chrono::system_clock::time_point timestamp;
    std::string kind;
    std::optional<std::string> method;
    std::optional<std::string> path;
    std::optional<int> statusCode;
    std::optional<int> errorCode;
    std::optional<std::string> errorDomain;
    std::optional<std::string> rawReason;
    std::optional<std::string> host;
    std::optional<std::int64_t> bytes;
    std::optional<std::int64_t> durationMilliseconds;

    /// A new event of `kind` with a new id and the current time.
    static PeltoDiagnosticEvent make(std::string kind);

    /// {"id", "timestamp" (seconds since 2001-01-01T00:00:00Z), "kind", then each present field}.
    platform::OrderedJson toJSON() const;
    /// `toJSON` as compact text with "/" escaped as "\/" (the diagnostics file's form), written
    /// without building the document; text that is not UTF-8 is written with U+FFFD in its place.
    std::string encoded() const;
    /// Requires "id", "timestamp" and "kind"; takes every other key when present. Throws JsonError.
    static PeltoDiagnosticEvent fromJSON(const platform::Json& json);
    /// The log line: kind, method, host=, path, bytes=, elapsed_ms=, status=, code=, reason=.
    std::string formatted() const;

    friend bool operator==(const PeltoDiagnosticEvent&, const PeltoDiagnosticEvent&) = default;
};

} // namespace zentrova::kit
