/*
 * Writes an attachment record as one JSON object and reads it back, with the refs as a list of
 * strings.
 */
#include "kit/Files/TerminalInjectAttachment.hpp"

#include "platform/Json.hpp"

namespace zentrova::kit {

namespace json = platform::json;

void to_json(platform::Json& j, const TerminalInjectAttachment& v) {
    j = platform::Json{{"name", v.name}, {"mime", v.mime}, {"size", v.size}, {"refs", v.refs}};
}

void from_json(const platform::Json& j, TerminalInjectAttachment& v) {
    json::requireObject(j, "terminal inject attachment");
    // No range is set here for the size or the number of refs; TerminalFileTransfer::download
    // tests both before it fetches.
    v = TerminalInjectAttachment{.name = json::requiredString(j, "name"),
                                 .mime = json::requiredString(j, "mime"),
                                 .size = json::requiredInt(j, "size"),
                                 .refs = json::requiredStrings(j, "refs")};
}

} // namespace zentrova::kit
