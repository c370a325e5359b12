/*
 * Converts a file result to and from JSON, leaving the stamp and the content to their own
 * converters.
 */
#include "kit/Files/TerminalFileResult.hpp"

#include "platform/Json.hpp"

namespace zentrova::kit {

namespace json = platform::json;

void to_json(platform::Json& j, const TerminalFileResult& v) {
    j = platform::Json{{"stamp", v.stamp}};
    if (v.content)
        j["content"] = *v.content;
}

void from_json(const platform::Json& j, TerminalFileResult& v) {
    json::requireObject(j, "terminal file result");
    // Built apart from v, so a bad stamp or content throws before the caller's value changes.
    TerminalFileResult r;
    r.stamp = json::requiredMember(j, "stamp").get<TerminalFileStamp>();
    if (auto it = j.find("content"); it != j.end())
        r.content = it->get<TerminalInjectAttachment>();
    v = std::move(r);
}

} // namespace zentrova::kit
