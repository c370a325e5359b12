/*
 * Translates the mirror marker to and from its JSON object, filling in a default for each core
 * field that cannot be read.
 */
#include "kit/Models/TerminalMirrorInfo.hpp"

#include "platform/Json.hpp"

namespace zentrova::kit {

namespace json = platform::json;

void to_json(platform::Json& j, const TerminalMirrorInfo& v) {
    j = platform::Json::object();
    j["source"] = v.source;
    j["claudeSessionId"] = v.claudeSessionId;
    j["readOnly"] = v.readOnly;
    if (v.runningSource)
        j["runningSource"] = *v.runningSource;
    if (v.agent)
        j["agent"] = *v.agent;
    if (v.bridge)
        j["bridge"] = *v.bridge;
}

platform::Json TerminalMirrorInfo::dictionary() const {
    // Goes through to_json above, so this form and the encoded one cannot drift apart.
    return platform::Json(*this);
}

void from_json(const platform::Json& j, TerminalMirrorInfo& v) {
    json::requireObject(j, "zentrovaMirror");
    TerminalMirrorInfo out;
    out.source = json::tolerantString(j, "source").value_or("terminal");
    out.claudeSessionId = json::tolerantString(j, "claudeSessionId").value_or("");
    // Without a usable flag the mirror counts as read-only; only an explicit false makes it
    // writable.
    out.readOnly = json::tolerantBool(j, "readOnly").value_or(true);
    // These three stay absent instead of taking a default.
    out.runningSource = json::tolerantString(j, "runningSource");
    out.agent = json::tolerantString(j, "agent");
    out.bridge = json::tolerantBool(j, "bridge");
    v = std::move(out);
}

} // namespace zentrova::kit
