/*
 * Wraps the session records in one versioned JSON object and reads them back, strictly in decode()
 * and forgivingly in load(), which turns a JSON error into an empty state.
 */
#include "app/Sessions/MirrorState.hpp"

#include "platform/Json.hpp"

namespace zentrova::app {

platform::Json MirrorState::encode() const {
    // Starts as an explicit object so that a state without sessions still writes one, which
    // decode() requires.
    platform::Json records = platform::Json::object();
    for (const auto& [id, session] : sessions) {
        records[id] = session.encode();
    }
    platform::Json json = {{"version", version}, {"sessions", std::move(records)}};
    if (codexRev) {
        json["codexRev"] = *codexRev;
    }
    return json;
}

MirrorState MirrorState::decode(const platform::Json& json) {
    platform::json::requireObject(json, "state");
    MirrorState state;
    state.version = platform::json::requiredInt(json, "version");
    const auto& records = platform::json::requiredMember(json, "sessions");
    platform::json::requireObject(records, "sessions");
    for (const auto& [id, record] : records.items()) {
        // One bad record throws out of the loop, so no partly filled state is returned.
        state.sessions.emplace(id, MirrorSessionState::decode(record));
    }
    state.codexRev = platform::json::optionalInt(json, "codexRev");
    return state;
}

MirrorState MirrorState::load(std::string_view bytes) {
    try {
        auto state = decode(platform::json::parse(bytes));
        // Compared only after the whole file has decoded; a version of 2 falls through to the
        // empty state.
        if (state.version == currentVersion) {
            return state;
        }
    } catch (const platform::JsonError&) {
        // A file that does not decode counts as no state, as one of another version does.
    }
    return {};
}

} // namespace zentrova::app
