/*
 * Turns a file request into JSON and back. An optional member that is not set gets no key at all,
 * rather than a null.
 */
#include "kit/Files/TerminalFileRequest.hpp"

#include "platform/Json.hpp"

namespace zentrova::kit {

namespace json = platform::json;

void to_json(platform::Json& j, const TerminalFileRequest& v) {
    j = platform::Json{{"path", v.path}};
    if (v.expectedHash)
        j["expectedHash"] = *v.expectedHash;
    if (v.content)
        j["content"] = *v.content;
}

void from_json(const platform::Json& j, TerminalFileRequest& v) {
    json::requireObject(j, "terminal file request");
    // Filled apart from v and moved in last, so a member that throws leaves the caller's value
    // untouched.
    TerminalFileRequest r;
    r.path = json::requiredString(j, "path");
    r.expectedHash = json::optionalString(j, "expectedHash");
    if (auto it = j.find("content"); it != j.end())
        r.content = it->get<TerminalInjectAttachment>();
    v = std::move(r);
}

} // namespace zentrova::kit
