#include "kit/Agents/AgentReadinessReport.hpp"

#include "kit/Agents/TolerantFields.hpp"
#include "platform/text/Text.hpp"

namespace zentrova::kit {

using platform::Json;
using platform::OrderedJson;
using F = TolerantFields;

namespace {

AgentReadinessSupport supportFrom(const Json& object, std::string_view key) {
    AgentReadinessSupport support;
    const Json* nested = platform::json::tolerantObject(object, key);
    if (nested == nullptr)
        return support;
    support.level = F::string(*nested, "level", "unknown");
    support.stability = F::string(*nested, "stability", "unknown");
    support.label = F::string(*nested, "label");
    support.note = F::string(*nested, "note");
    return support;
}

AgentReadinessAuth authFrom(const Json& object, std::string_view key) {
    AgentReadinessAuth auth;
    const Json* nested = platform::json::tolerantObject(object, key);
    if (nested == nullptr)
        return auth;
    auth.state = agentAuthStateWire.parse(F::word(*nested, "state")).value_or(AgentAuthState::unknown);
    auth.source = F::string(*nested, "source", "unknown");
    auth.detail = F::string(*nested, "detail");
    return auth;
}

AgentReadinessCapabilities capabilitiesFrom(const Json& object, std::string_view key) {
    AgentReadinessCapabilities capabilities;
    const Json* nested = platform::json::tolerantObject(object, key);
    if (nested == nullptr)
        return capabilities;
    capabilities.acp = F::boolean(*nested, "acp", false);
    capabilities.resume = F::string(*nested, "resume", "none");
    capabilities.skills = F::string(*nested, "skills", "text-only");
    return capabilities;
}

} // namespace

std::optional<std::string> AgentReadinessEntry::reasonAndHint() const {
    auto text = reason();
    if (!text)
        return std::nullopt;
    if (const auto hint = fixHint())
        *text += " \u00B7 " + *hint;
    return text;
}

OrderedJson AgentReadinessEntry::toJson() const {
    OrderedJson out;
    out["id"] = id;
    out["name"] = name;
    out["source"] = source;
    out["support"] = {{"level", support.level},
                      {"stability", support.stability},
                      {"label", support.label},
                      {"note", support.note}};
    out["installed"] = installed;
    if (version)
        out["version"] = *version;
    if (versionError)
        out["versionError"] = *versionError;
    out["auth"] = {{"state", std::string(agentAuthStateWire.name(auth.state))},
                   {"source", auth.source},
                   {"detail", auth.detail}};
    out["launchReady"] = launchReady;
    out["capabilities"] = {
        {"acp", capabilities.acp}, {"resume", capabilities.resume}, {"skills", capabilities.skills}};
    out["status"] = std::string(agentReadinessStatusWire.name(status));
    out["statusLabel"] = statusLabel;
    out["missing"] = missing;
    out["warnings"] = warnings;
    out["checkedAt"] = checkedAt;
    return out;
}

AgentReadinessEntry AgentReadinessEntry::fromJson(const Json& object) {
    platform::json::requireObject(object, "readiness entry");
    AgentReadinessEntry entry;
    entry.id = F::string(object, "id");
    entry.name = F::string(object, "name", entry.id);
    entry.source = F::string(object, "source", "unknown");
    entry.support = supportFrom(object, "support");
    entry.installed = F::boolean(object, "installed", false);
    entry.version = platform::json::tolerantString(object, "version");
    entry.versionError = platform::json::tolerantString(object, "versionError");
    entry.auth = authFrom(object, "auth");
    entry.launchReady = F::boolean(object, "launchReady", false);
    entry.capabilities = capabilitiesFrom(object, "capabilities");
    entry.status = AgentReadiness::decode(F::word(object, "status"));
    entry.statusLabel = F::string(object, "statusLabel");
    entry.missing = F::strings(object, "missing");
    entry.warnings = F::strings(object, "warnings");
    entry.checkedAt = F::integer(object, "checkedAt", 0);
    return entry;
}

std::optional<AgentReadinessEntry> AgentReadinessReport::entry(std::string_view id) const {
    for (const auto& agent : agents)
        if (agent.id == id)
            return agent;
    const std::string wanted = platform::text::lowercased(id);
    for (const auto& agent : agents)
        if (platform::text::lowercased(agent.id) == wanted)
            return agent;
    return std::nullopt;
}

OrderedJson AgentReadinessReport::toJson() const {
    OrderedJson out;
    out["version"] = version;
    out["observedAt"] = observedAt;
    out["cached"] = cached;
    out["ttlMs"] = ttlMs;
    out["agents"] = OrderedJson::array();
    for (const auto& agent : agents)
        out["agents"].push_back(agent.toJson());
    return out;
}

AgentReadinessReport AgentReadinessReport::fromJson(const Json& object) {
    platform::json::requireObject(object, "readiness report");
    AgentReadinessReport report;
    report.version = F::integer(object, "version", 1);
    report.observedAt = F::integer(object, "observedAt", 0);
    report.cached = F::boolean(object, "cached", false);
    report.ttlMs = F::integer(object, "ttlMs", 0);
    report.agents = F::objects<AgentReadinessEntry>(object, "agents", AgentReadinessEntry::fromJson);
    return report;
}

} // namespace zentrova::kit
