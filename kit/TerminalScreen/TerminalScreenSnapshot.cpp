/*
 * Converts a terminal screen snapshot to and from JSON, with the state translated through
 * terminalInjectStateNames in both directions.
 */
#include "kit/TerminalScreen/TerminalScreenSnapshot.hpp"

#include "platform/Json.hpp"

namespace zentrova::kit {

namespace json = platform::json;

void to_json(platform::Json& j, const TerminalScreenSnapshot& v) {
    j = platform::Json{{"text", v.text}, {"capturedAt", v.capturedAt}, {"truncated", v.truncated}};
    if (v.state)
        j["state"] = std::string(terminalInjectStateNames.name(*v.state));
}

void from_json(const platform::Json& j, TerminalScreenSnapshot& v) {
    json::requireObject(j, "terminal screen snapshot");
    // Filled apart from v and moved over at the end, so a throw halfway leaves the caller's
    // snapshot as it was.
    TerminalScreenSnapshot out{.text = json::requiredString(j, "text"),
                               .capturedAt = json::requiredInt(j, "capturedAt"),
                               .truncated = json::requiredBool(j, "truncated"),
                               .state = std::nullopt};
    if (const auto raw = json::optionalString(j, "state")) {
        // The table knows wire names only: "waiting-approval" parses, "waitingApproval" does not
        // and throws.
        out.state = terminalInjectStateNames.parse(*raw);
        if (!out.state)
            throw platform::JsonError(platform::JsonError::Code::invalidValue, "state",
                                      "unknown terminal state \"" + *raw + "\"");
    }
    v = std::move(out);
}

} // namespace zentrova::kit
