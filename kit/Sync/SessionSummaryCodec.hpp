#pragma once
// The stored JSON form of a session summary, as the list cache writes it and the earlier application
// kept it in its archived-session cache: every key is the field's name, the fourteen non-optional
// fields are required, optional ones are written only when present (never null) and read as absent
// when missing or null. Keys that name no field are ignored and not written back.

#include "kit/Sync/SessionSummary.hpp"
#include "platform/JsonFwd.hpp"

#include <optional>
#include <string_view>

namespace zentrova::kit {

struct SessionSummaryCodec {
    /// Throws JsonError at the first field that is missing or null where required, of another kind,
    /// or an unknown agent or reason word; a nested value that fails fails the summary. Never yields
    /// a partial summary.
    static SessionSummary decode(const platform::Json& json);
    /// One object: the required fields always, each optional field only when present.
    static platform::Json encode(const SessionSummary& summary);
    /// The summary of JSON text; nothing for text that is not JSON or does not decode.
    static std::optional<SessionSummary> decodeText(std::string_view text);
};

} // namespace zentrova::kit
