/*
 * Maps a stamp to one flat JSON object and back, with the hash key present only when a hash is
 * known.
 */
#include "kit/Files/TerminalFileStamp.hpp"

#include "platform/Json.hpp"

namespace zentrova::kit {

namespace json = platform::json;

void to_json(platform::Json& j, const TerminalFileStamp& v) {
    j = platform::Json{{"path", v.path}, {"exists", v.exists}, {"size", v.size}, {"modified", v.modified}};
    if (v.hash)
        j["hash"] = *v.hash;
}

void from_json(const platform::Json& j, TerminalFileStamp& v) {
    json::requireObject(j, "terminal file stamp");
    // The whole stamp is built before the assignment, so a missing or mistyped member throws and
    // leaves v as it was.
    v = TerminalFileStamp{.path = json::requiredString(j, "path"),
                          .exists = json::requiredBool(j, "exists"),
                          .size = json::requiredInt(j, "size"),
                          .modified = json::requiredInt(j, "modified"),
                          .hash = json::optionalString(j, "hash")};
}

} // namespace zentrova::kit
