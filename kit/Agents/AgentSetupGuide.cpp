#include "kit/Agents/AgentSetupGuide.hpp"

#include "kit/Agents/TolerantFields.hpp"
#include "kit/Localization/KitResources.hpp"
#include "platform/text/Text.hpp"

namespace zentrova::kit {

using platform::Json;
using platform::OrderedJson;
using F = TolerantFields;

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

std::string AgentSetupStep::id() const {
    return std::string(agentSetupStepKindWire.name(kind)) + "|" + title + "|" + command;
}

bool AgentSetupStep::hasCommand() const {
    return !platform::text::isBlank(command);
}

OrderedJson AgentSetupStep::toJson() const {
    OrderedJson out;
    out["kind"] = std::string(agentSetupStepKindWire.name(kind));
    out["title"] = title;
    out["command"] = command;
    if (sourceUrl)
        out["sourceUrl"] = *sourceUrl;
    out["note"] = note;
    return out;
}

AgentSetupStep AgentSetupStep::fromJson(const Json& object) {
    platform::json::requireObject(object, "setup step");
    AgentSetupStep step;
    const std::string word = F::word(object, "kind");
    step.kind = word == "install" ? AgentSetupStepKind::install
                : word == "login" ? AgentSetupStepKind::login
                                  : AgentSetupStepKind::verify;
    step.title = F::string(object, "title");
    if (step.title.empty())
        step.title = fallbackTitle(step.kind);
    step.command = F::string(object, "command");
    step.sourceUrl = platform::json::tolerantString(object, "sourceUrl");
    step.note = F::string(object, "note");
    return step;
}

OrderedJson AgentSetupGuide::toJson() const {
    OrderedJson out;
    out["id"] = id;
    out["name"] = name;
    out["ready"] = ready;
    out["status"] = std::string(agentReadinessStatusWire.name(status));
    out["statusLabel"] = statusLabel;
    out["summary"] = summary;
    out["steps"] = OrderedJson::array();
    for (const auto& step : steps)
        out["steps"].push_back(step.toJson());
    out["missing"] = missing;
    out["warnings"] = warnings;
    out["sourceUrls"] = sourceUrls;
    out["checkedAt"] = checkedAt;
    return out;
}

AgentSetupGuide AgentSetupGuide::fromJson(const Json& object) {
    platform::json::requireObject(object, "setup guide");
    AgentSetupGuide guide;
    guide.id = F::string(object, "id");
    guide.name = F::string(object, "name", guide.id);
    guide.status = AgentReadiness::decode(F::word(object, "status"));
    guide.ready = F::boolean(object, "ready", AgentReadiness::isReady(guide.status));
    guide.statusLabel = F::string(object, "statusLabel");
    guide.summary = F::string(object, "summary", AgentReadiness::shortReason(guide.status).value_or(""));
    guide.steps = F::objects<AgentSetupStep>(object, "steps", AgentSetupStep::fromJson);
    guide.missing = F::strings(object, "missing");
    guide.warnings = F::strings(object, "warnings");
    guide.sourceUrls = F::strings(object, "sourceUrls");
    guide.checkedAt = F::integer(object, "checkedAt", 0);
    return guide;
}

std::string AgentSetupGuideSnapshot::fallbackNotice() {
    return KitResources::tr("以下命令都由你在电脑上手动执行；我们不会自动安装或登录，也不会读取任何凭据。");
}

AgentSetupGuideSnapshot AgentSetupGuideSnapshot::make(std::int64_t version, std::int64_t observedAt,
                                                      bool cached, std::int64_t ttlMs, std::string notice,
                                                      std::vector<AgentSetupGuide> agents) {
    if (notice.empty())
        notice = fallbackNotice();
    return {version, observedAt, cached, ttlMs, std::move(notice), std::move(agents)};
}

std::optional<AgentSetupGuide> AgentSetupGuideSnapshot::guide(std::string_view id) const {
    for (const auto& guide : agents)
        if (guide.id == id)
            return guide;
    const std::string wanted = platform::text::lowercased(id);
    for (const auto& guide : agents)
        if (platform::text::lowercased(guide.id) == wanted)
            return guide;
    return std::nullopt;
}

OrderedJson AgentSetupGuideSnapshot::toJson() const {
    OrderedJson out;
    out["version"] = version;
    out["observedAt"] = observedAt;
    out["cached"] = cached;
    out["ttlMs"] = ttlMs;
    out["notice"] = notice;
    out["agents"] = OrderedJson::array();
    for (const auto& guide : agents)
        out["agents"].push_back(guide.toJson());
    return out;
}

AgentSetupGuideSnapshot AgentSetupGuideSnapshot::fromJson(const Json& object) {
    platform::json::requireObject(object, "setup guide snapshot");
    return make(F::integer(object, "version", 1), F::integer(object, "observedAt", 0),
                F::boolean(object, "cached", false), F::integer(object, "ttlMs", 0),
                F::string(object, "notice"),
                F::objects<AgentSetupGuide>(object, "agents", AgentSetupGuide::fromJson));
}

} // namespace zentrova::kit
