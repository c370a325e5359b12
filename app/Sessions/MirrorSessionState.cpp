/*
 * Translates one session record to and from JSON, handing the replay and reply tracker to their
 * own encoders and decoders. The four keys that encode() always writes are the ones decode()
 * demands; the others are written only when set and come back as absent when missing. An error in
 * a nested record passes through decode() and fails the session with it.
 */
#include "app/Sessions/MirrorSessionState.hpp"

#include "app/Sessions/MirrorStateJson.hpp"
#include "platform/Json.hpp"

namespace zentrova::app {

namespace {

// Tests whether a value is present, not whether it is true or non-zero: quiet set to false and a
// hintedCount of 0 are both written, which keeps them distinct from unset.
template <typename T>
void put(platform::Json& json, const char* key, const std::optional<T>& value) {
    if (value) {
        json[key] = *value;
    }
}

// Returns a pointer into `json`, valid only while that object lives unchanged. The type is not
// checked here; the nested decode() does that.
const platform::Json* optionalObject(const platform::Json& json, std::string_view key) {
    const auto it = json.find(key);
    if (it == json.end() || it->is_null()) {
        return nullptr;
    }
    return &*it;
}

} // namespace

platform::Json MirrorSessionState::encode() const {
    platform::Json json = {
        {"offset", offset}, {"nextLine", nextLine}, {"managed", managed}, {"ended", ended}};
    put(json, "peltoSessionId", peltoSessionId);
    // Handled apart from put(), because these two need their own encode() first.
    if (replay) {
        json["replay"] = replay->encode();
    }
    if (replyTracker) {
        json["replyTracker"] = replyTracker->encode();
    }
    put(json, "path", path);
    put(json, "firstUuid", firstUuid);
    put(json, "quiet", quiet);
    put(json, "userMessages", userMessages);
    put(json, "background", background);
    put(json, "hintedCount", hintedCount);
    put(json, "hintedBackground", hintedBackground);
    put(json, "shared", shared);
    put(json, "keyCheck", keyCheck);
    return json;
}

MirrorSessionState MirrorSessionState::decode(const platform::Json& json) {
    namespace j = platform::json;
    j::requireObject(json, "session");
    MirrorSessionState state;
    state.peltoSessionId = j::optionalString(json, "peltoSessionId");
    // Read as unsigned, so a negative offset is refused instead of turning into a huge position.
    state.offset = mirrorjson::requiredUnsigned(json, "offset");
    state.nextLine = j::requiredInt(json, "nextLine");
    if (const auto* replay = optionalObject(json, "replay")) {
        state.replay = MirrorReplay::decode(*replay);
    }
    if (const auto* tracker = optionalObject(json, "replyTracker")) {
        state.replyTracker = MirrorReplyTracker::decode(*tracker);
    }
    state.path = j::optionalString(json, "path");
    state.firstUuid = j::optionalString(json, "firstUuid");
    state.managed = j::requiredBool(json, "managed");
    state.ended = j::requiredBool(json, "ended");
    state.quiet = j::optionalBool(json, "quiet");
    state.userMessages = j::optionalInt(json, "userMessages");
    state.background = j::optionalString(json, "background");
    state.hintedCount = j::optionalInt(json, "hintedCount");
    state.hintedBackground = j::optionalString(json, "hintedBackground");
    state.shared = j::optionalBool(json, "shared");
    state.keyCheck = j::optionalString(json, "keyCheck");
    return state;
}

} // namespace zentrova::app
