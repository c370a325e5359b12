#include "kit/Inject/TerminalInjectAck.hpp"

#include "kit/Inject/TerminalInjectJson.hpp"
#include "platform/text/Text.hpp"

namespace zentrova::kit {

namespace json = platform::json;
using inject_json::putOptional;

namespace {

bool isDraftSeparator(char32_t c) {
    return c == 0x00A0 || platform::text::isWhiteSpace(c);
}

} // namespace

std::string TerminalInjectAck::flatDraft(std::string_view text) {
    return platform::text::collapse(text, isDraftSeparator);
}

std::optional<std::string> TerminalInjectAck::boundedReplacedDraft(std::string_view draft) {
    auto flat = flatDraft(draft);
    if (flat.empty())
        return std::nullopt;
    return flat;
}

bool TerminalInjectAck::replacedDraftFits(std::string_view draft) {
    return platform::text::characterCount(flatDraft(draft)) <= maxReplacedDraft;
}

void to_json(platform::Json& j, const TerminalInjectAck& v) {
    j = platform::Json{
        {"id", v.id}, {"result", std::string(terminalInjectAckResultNames.name(v.result))}, {"at", v.at}};
    putOptional(j, "reason", v.reason);
    putOptional(j, "sessionId", v.sessionId);
    putOptional(j, "restored", v.restored);
    putOptional(j, "file", v.file);
    putOptional(j, "replacedDraft", v.replacedDraft);
}

void from_json(const platform::Json& j, TerminalInjectAck& v) {
    json::requireObject(j, "terminal inject ack");
    TerminalInjectAck out;
    out.id = json::requiredString(j, "id");
    out.result = inject_json::requiredEnum(j, "result", terminalInjectAckResultNames);
    out.at = json::requiredInt(j, "at");
    out.reason = json::optionalString(j, "reason");
    out.sessionId = json::optionalString(j, "sessionId");
    out.restored = json::optionalBool(j, "restored");
    if (const auto* file = inject_json::optionalObject(j, "file"))
        out.file = TerminalInjectFileRecord::of(*file);
    out.replacedDraft = json::optionalString(j, "replacedDraft");
    v = std::move(out);
}

} // namespace zentrova::kit
