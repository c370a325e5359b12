#pragma once
// A page of the relay's session list. A session that does not decode is dropped and the rest of the
// page kept: the relay client's own decoding reports each dropped row to its logger, decoding as part
// of a larger JSON value drops them silently.

#include "kit/Models/Session.hpp"
#include "kit/Wire/PeltoAPILogger.hpp"
#include "platform/JsonFwd.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova::kit {

struct SessionPage {
    /// The rows that decoded, in the relay's order.
    std::vector<Session> sessions;
    std::optional<std::string> nextCursor;
    /// Absent when the relay sends no such field.
    std::optional<bool> hasNext;
    /// Ids of requested sessions that the relay reports as absent; empty when it sends none.
    std::vector<std::string> absent;

    /// The relay client's decoding of a response body. Each skipped row gives exactly one line to
    /// `logger`. Throws JsonError for a body that is not JSON, lacks "sessions" or holds no array
    /// there, or has a paging field of the wrong kind.
    static SessionPage decode(std::string_view body,
                              const PeltoAPILogger& logger = PeltoAPILogger::disabled());

    friend bool operator==(const SessionPage&, const SessionPage&) = default;
};

/// Decoding inside a larger value: bad rows and bad paging fields are dropped silently; throws
/// JsonError only for a value that is not an object or has no "sessions" array.
void from_json(const platform::Json& j, SessionPage& v);

} // namespace zentrova::kit
