/*
 * Converts setup guides between JSON and values and fills the gaps a sender leaves. Decoding runs
 * from the snapshot down to its guides and their steps, and each level first requires an object,
 * then reads its fields one by one with a fallback. Some fallbacks depend on fields read earlier,
 * so the order of the reads matters. Encoding walks the same tree and writes the wire words of the
 * enumerations.
 */
#include "kit/Agents/AgentSetupGuide.hpp"

#include "kit/Agents/KitText.hpp"
#include "kit/Localization/KitResources.hpp"
#include "platform/Json.hpp"

namespace zentrova::kit {

using platform::Json;
using platform::OrderedJson;

std::string fallbackTitle(AgentSetupStepKind kind) {
    switch (kind) {
    case AgentSetupStepKind::install:
        return KitResources::tr("安装");
    case AgentSetupStepKind::login:
        return KitResources::tr("登录");
    case AgentSetupStepKind::verify:
        break;
    }
    return KitResources::tr("验证");
}

// Built from content, so two steps with the same kind, title and command share an id, and a
// changed title gives a new one. An install step titled npm with the command "npm i x" gives
// "install|npm|npm i x".
std::string AgentSetupStep::id() const {
    return std::string(agentSetupStepKindWire.name(kind)) + "|" + title + "|" + command;
}

bool AgentSetupStep::hasCommand() const {
    return !KitText::isBlank(command);
}

OrderedJson AgentSetupStep::encode() const {
    OrderedJson out;
    out["kind"] = std::string(agentSetupStepKindWire.name(kind));
    out["title"] = title;
    out["command"] = command;
    // The one optional key: it is left out when absent, while the other fields are written even
    // when empty.
    if (sourceUrl)
        out["sourceUrl"] = *sourceUrl;
    out["note"] = note;
    return out;
}

AgentSetupStep AgentSetupStep::decode(const Json& object) {
    platform::json::requireObject(object, "setup step");
    AgentSetupStep step;
    const std::string word = platform::json::tolerantString(object, "kind").value_or("");
    // The match is exact, so "Install" or an unknown word becomes verify, which is also the
    // default of the field.
    step.kind = word == "install" ? AgentSetupStepKind::install
                : word == "login" ? AgentSetupStepKind::login
                                  : AgentSetupStepKind::verify;
    step.title = platform::json::tolerantString(object, "title").value_or("");
    // An empty title is replaced just like a missing one. The kind must be set by now, because it
    // selects the title.
    if (step.title.empty())
        step.title = fallbackTitle(step.kind);
    step.command = platform::json::tolerantString(object, "command").value_or("");
    step.sourceUrl = platform::json::tolerantString(object, "sourceUrl");
    step.note = platform::json::tolerantString(object, "note").value_or("");
    return step;
}

OrderedJson AgentSetupGuide::encode() const {
    OrderedJson out;
    out["id"] = id;
    out["name"] = name;
    out["ready"] = ready;
    out["status"] = std::string(agentReadinessStatusWire.name(status));
    out["statusLabel"] = statusLabel;
    out["summary"] = summary;
    // Created before the loop so that a guide without steps still encodes an empty array.
    out["steps"] = OrderedJson::array();
    for (const auto& step : steps)
        out["steps"].push_back(step.encode());
    out["missing"] = missing;
    out["warnings"] = warnings;
    out["sourceUrls"] = sourceUrls;
    out["checkedAt"] = checkedAt;
    return out;
}

AgentSetupGuide AgentSetupGuide::decode(const Json& object) {
    platform::json::requireObject(object, "setup guide");
    AgentSetupGuide guide;
    guide.id = platform::json::tolerantString(object, "id").value_or("");
    // Uses the id read just above, so a guide without a name is still labelled.
    guide.name = platform::json::tolerantString(object, "name").value_or(guide.id);
    guide.status = AgentReadiness::decode(platform::json::tolerantString(object, "status").value_or(""));
    // A ready flag that was sent wins even if it disagrees with the status; only without one does
    // the status decide. With status "ready" and no flag the result is true, with "needs_login" it
    // is false.
    guide.ready =
        platform::json::tolerantBool(object, "ready").value_or(AgentReadiness::isReady(guide.status));
    guide.statusLabel = platform::json::tolerantString(object, "statusLabel").value_or("");
    // Without a summary the localised reason of the status stands in, such as 未登录 for needs_login.
    // A ready status has no reason, so its summary ends up empty.
    guide.summary = platform::json::tolerantString(object, "summary")
                        .value_or(AgentReadiness::shortReason(guide.status).value_or(""));
    guide.steps =
        platform::json::tolerantObjectsOrEmpty<AgentSetupStep>(object, "steps", AgentSetupStep::decode);
    guide.missing = platform::json::tolerantStringsOrEmpty(object, "missing");
    guide.warnings = platform::json::tolerantStringsOrEmpty(object, "warnings");
    guide.sourceUrls = platform::json::tolerantStringsOrEmpty(object, "sourceUrls");
    guide.checkedAt = platform::json::tolerantInt(object, "checkedAt").value_or(0);
    return guide;
}

std::string AgentSetupGuideSnapshot::fallbackNotice() {
    return KitResources::tr("以下命令都由你在电脑上手动执行；我们不会自动安装或登录，也不会读取任何凭据。");
}

AgentSetupGuideSnapshot AgentSetupGuideSnapshot::make(std::int64_t version, std::int64_t observedAt,
                                                      bool cached, std::int64_t ttlMs, std::string notice,
                                                      std::vector<AgentSetupGuide> agents) {
    // Decoding also goes through make, so a snapshot with a missing notice gets the same text as
    // one built by hand. The text is in the language of that moment and is stored, not translated
    // again later.
    if (notice.empty())
        notice = fallbackNotice();
    return {version, observedAt, cached, ttlMs, std::move(notice), std::move(agents)};
}

// Two full passes let an exact id win over an earlier one that differs in case. With the ids
// "Codex" and "codex", asking for "codex" gives the second guide, and asking for "CODEX" gives the
// first.
std::optional<AgentSetupGuide> AgentSetupGuideSnapshot::guide(std::string_view id) const {
    for (const auto& guide : agents)
        if (guide.id == id)
            return guide;
    const std::string wanted = KitText::lowercasedASCII(id);
    for (const auto& guide : agents)
        if (KitText::lowercasedASCII(guide.id) == wanted)
            return guide;
    return std::nullopt;
}

OrderedJson AgentSetupGuideSnapshot::encode() const {
    OrderedJson out;
    out["version"] = version;
    out["observedAt"] = observedAt;
    out["cached"] = cached;
    out["ttlMs"] = ttlMs;
    out["notice"] = notice;
    out["agents"] = OrderedJson::array();
    for (const auto& guide : agents)
        out["agents"].push_back(guide.encode());
    return out;
}

AgentSetupGuideSnapshot AgentSetupGuideSnapshot::decode(const Json& object) {
    platform::json::requireObject(object, "setup guide snapshot");
    // The arguments follow the parameter order of make; version and observedAt share a type, so
    // swapping them would still compile.
    return make(
        platform::json::tolerantInt(object, "version").value_or(1),
        platform::json::tolerantInt(object, "observedAt").value_or(0),
        platform::json::tolerantBool(object, "cached").value_or(false),
        platform::json::tolerantInt(object, "ttlMs").value_or(0),
        platform::json::tolerantString(object, "notice").value_or(""),
        platform::json::tolerantObjectsOrEmpty<AgentSetupGuide>(object, "agents", AgentSetupGuide::decode));
}

} // namespace zentrova::kit
