#include "kit/Inject/TerminalInjectCapability.hpp"

#include "kit/Inject/TerminalInjectJson.hpp"

namespace zentrova::kit {

namespace json = platform::json;
using inject_json::putOptional;

TerminalInjectCapability::TerminalInjectCapability(
    bool enabledFlag, std::int64_t updatedAtFlag, std::optional<bool> handoffFlag,
    std::optional<bool> attachmentsFlag, std::optional<bool> filesFlag, std::optional<bool> directFlag,
    std::optional<bool> choiceFlag, std::optional<bool> snapshotFlag, std::optional<bool> noteAckFlag)
    : enabled(enabledFlag)
    , updatedAt(updatedAtFlag)
    , handoff(handoffFlag)
    , attachments(attachmentsFlag)
    , files(filesFlag)
    , direct(directFlag)
    , choice(choiceFlag)
    , snapshot(snapshotFlag)
    , noteAck(noteAckFlag) {}

void to_json(platform::Json& j, const TerminalInjectCapability& v) {
    j = platform::Json{{"v", v.v}, {"enabled", v.enabled}, {"updatedAt", v.updatedAt}};
    putOptional(j, "handoff", v.handoff);
    putOptional(j, "attachments", v.attachments);
    putOptional(j, "files", v.files);
    putOptional(j, "direct", v.direct);
    putOptional(j, "choice", v.choice);
    putOptional(j, "snapshot", v.snapshot);
    putOptional(j, "noteAck", v.noteAck);
}

void from_json(const platform::Json& j, TerminalInjectCapability& v) {
    json::requireObject(j, "terminal inject capability");
    TerminalInjectCapability out;
    out.v = static_cast<int>(json::requiredInt(j, "v"));
    out.enabled = json::requiredBool(j, "enabled");
    out.updatedAt = json::requiredInt(j, "updatedAt");
    out.handoff = json::optionalBool(j, "handoff");
    out.attachments = json::optionalBool(j, "attachments");
    out.files = json::optionalBool(j, "files");
    out.direct = json::optionalBool(j, "direct");
    out.choice = json::optionalBool(j, "choice");
    out.snapshot = json::optionalBool(j, "snapshot");
    out.noteAck = json::optionalBool(j, "noteAck");
    v = out;
}

} // namespace zentrova::kit
