#pragma once
// Reads a session list entry from its JSON form (the members named as the fields), as the earlier
// application kept them in its archived-session cache. Nested mirror and sub-agent details are not
// read; the conversation writer does not need them for such a session.

#include "kit/Sync/SessionSummary.hpp"
#include "platform/JsonFwd.hpp"

namespace zentrova::kit {

struct SessionSummaryCodec {
    /// Throws JsonError when "id" is missing or a known member has another kind; null reads as absent.
    static SessionSummary decode(const platform::Json& json);
};

} // namespace zentrova::kit
