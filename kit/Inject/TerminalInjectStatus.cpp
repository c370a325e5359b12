#include "kit/Inject/TerminalInjectStatus.hpp"

#include "kit/Inject/TerminalInject.hpp"
#include "kit/Inject/TerminalInjectJson.hpp"
#include "platform/text/Text.hpp"

namespace zentrova::kit {

namespace json = platform::json;
using inject_json::putOptional;

std::string TerminalInjectStatus::preview(std::string_view draft) {
    auto flat = TerminalInjectAck::flatDraft(draft);
    if (platform::text::characterCount(flat) <= maxDraftPreview)
        return flat;
    return platform::text::prefixCharacters(flat, maxDraftPreview) + std::string(platform::text::ellipsis);
}

std::optional<std::chrono::milliseconds> TerminalInjectStatus::age(platform::Clock::WallTime now) const {
    return TerminalInject::age(TerminalInject::nowMilliseconds(now), updatedAt);
}

bool TerminalInjectStatus::isFresh(platform::Clock::WallTime now) const {
    auto elapsed = age(now);
    return elapsed && *elapsed < TerminalInject::statusFresh;
}

bool TerminalInjectStatus::isRecentlyStale(platform::Clock::WallTime now) const {
    auto elapsed = age(now);
    return elapsed && *elapsed >= TerminalInject::statusFresh && *elapsed < TerminalInject::staleGrace;
}

const TerminalInjectAck* TerminalInjectStatus::ack(std::string_view requestId) const {
    for (const auto& a : acks)
        if (a.id == requestId && !a.isHeld())
            return &a;
    return nullptr;
}

const TerminalInjectAck* TerminalInjectStatus::heldAck(std::string_view requestId) const {
    if (ack(requestId) != nullptr)
        return nullptr;
    for (const auto& a : acks)
        if (a.id == requestId && a.isHeld())
            return &a;
    return nullptr;
}

void to_json(platform::Json& j, const TerminalInjectStatus& v) {
    j = platform::Json{{"v", v.v},
                       {"state", std::string(terminalInjectStateNames.name(v.state))},
                       {"options", v.options},
                       {"updatedAt", v.updatedAt},
                       {"acks", v.acks}};
    putOptional(j, "draft", v.draft);
    putOptional(j, "handoff", v.handoff);
    putOptional(j, "files", v.files);
    putOptional(j, "choice", v.choice);
    putOptional(j, "reopening", v.reopening);
    putOptional(j, "suggestion", v.suggestion);
    putOptional(j, "backgroundTasks", v.backgroundTasks);
    putOptional(j, "menu", v.menu);
    putOptional(j, "slashCommands", v.slashCommands);
    putOptional(j, "snapshot", v.snapshot);
    putOptional(j, "terminalApp", v.terminalApp);
}

void from_json(const platform::Json& j, TerminalInjectStatus& v) {
    json::requireObject(j, "terminal inject status");
    TerminalInjectStatus out;
    out.v = static_cast<int>(json::requiredInt(j, "v"));
    out.state = inject_json::requiredEnum(j, "state", terminalInjectStateNames);
    out.options = inject_json::decodeList<TerminalInjectOption>(inject_json::requiredArray(j, "options"));
    out.updatedAt = json::requiredInt(j, "updatedAt");
    out.acks = inject_json::decodeList<TerminalInjectAck>(inject_json::requiredArray(j, "acks"));
    out.draft = json::optionalString(j, "draft");
    if (const auto* handoff = inject_json::optionalObject(j, "handoff"))
        out.handoff = handoff->get<TerminalHandoffProgress>();
    if (const auto* files = inject_json::optionalArray(j, "files")) {
        std::vector<TerminalInjectFileRecord> list;
        for (const auto& file : *files)
            list.push_back(TerminalInjectFileRecord::of(file));
        out.files = std::move(list);
    }
    if (const auto* choice = inject_json::optionalObject(j, "choice"))
        out.choice = choice->get<TerminalInjectChoice>();
    out.reopening = json::optionalBool(j, "reopening");
    out.suggestion = json::optionalString(j, "suggestion");
    out.backgroundTasks = json::optionalInt(j, "backgroundTasks");
    if (const auto* menu = inject_json::optionalObject(j, "menu"))
        out.menu = menu->get<TerminalSelectionMenu>();
    if (const auto* commands = inject_json::optionalArray(j, "slashCommands"))
        out.slashCommands = inject_json::decodeList<TerminalSlashCommand>(*commands);
    if (const auto* snapshot = inject_json::optionalObject(j, "snapshot"))
        out.snapshot = snapshot->get<TerminalScreenSnapshot>();
    out.terminalApp = json::optionalString(j, "terminalApp");
    v = std::move(out);
}

} // namespace zentrova::kit
