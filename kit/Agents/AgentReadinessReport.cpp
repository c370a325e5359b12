/*
 * Converts readiness reports about agents between JSON and structs, and looks up one agent in a
 * report. Decoding is lenient: after the check for an object, a field without a usable value gets
 * a fallback, so a sender that leaves fields out still yields a complete entry. The nested
 * support, auth and capabilities objects have their own readers above the entry code. A report
 * hands its list to the entry decoder and encodes by calling each entry in turn, so a new field
 * needs a change in both directions.
 */
#include "kit/Agents/AgentReadinessReport.hpp"

#include "kit/Agents/KitText.hpp"
#include "platform/Json.hpp"

namespace zentrova::kit {

using platform::Json;
using platform::OrderedJson;

namespace {

// Two sets of fallbacks apply: without the nested object the struct keeps its own initial values,
// and with it each missing field gets the value given here. Change them together if both cases
// should look alike. authFrom and capabilitiesFrom work the same way.
AgentReadinessSupport supportFrom(const Json& object, std::string_view key) {
    AgentReadinessSupport support;
    const Json* nested = platform::json::tolerantObject(object, key);
    if (nested == nullptr)
        return support;
    support.level = platform::json::tolerantString(*nested, "level").value_or("unknown");
    support.stability = platform::json::tolerantString(*nested, "stability").value_or("unknown");
    support.label = platform::json::tolerantString(*nested, "label").value_or("");
    support.note = platform::json::tolerantString(*nested, "note").value_or("");
    return support;
}

AgentReadinessAuth authFrom(const Json& object, std::string_view key) {
    AgentReadinessAuth auth;
    const Json* nested = platform::json::tolerantObject(object, key);
    if (nested == nullptr)
        return auth;
    // A missing state is parsed as empty text, and a text the wire table does not recognise
    // becomes unknown, so a state added by a newer sender does not make the entry fail.
    auth.state = agentAuthStateWire.parse(platform::json::tolerantString(*nested, "state").value_or(""))
                     .value_or(AgentAuthState::unknown);
    auth.source = platform::json::tolerantString(*nested, "source").value_or("unknown");
    auth.detail = platform::json::tolerantString(*nested, "detail").value_or("");
    return auth;
}

AgentReadinessCapabilities capabilitiesFrom(const Json& object, std::string_view key) {
    AgentReadinessCapabilities capabilities;
    const Json* nested = platform::json::tolerantObject(object, key);
    if (nested == nullptr)
        return capabilities;
    // The fallbacks claim the least: no acp, no resume and text-only skills.
    capabilities.acp = platform::json::tolerantBool(*nested, "acp").value_or(false);
    capabilities.resume = platform::json::tolerantString(*nested, "resume").value_or("none");
    capabilities.skills = platform::json::tolerantString(*nested, "skills").value_or("text-only");
    return capabilities;
}

} // namespace

// A hint never appears alone: without a reason the result is empty and fixHint is not asked. With
// both, they are joined by a middle dot, as in "reason · hint".
std::optional<std::string> AgentReadinessEntry::reasonAndHint() const {
    auto text = reason();
    if (!text)
        return std::nullopt;
    if (const auto hint = fixHint())
        *text += " \u00B7 " + *hint;
    return text;
}

OrderedJson AgentReadinessEntry::encode() const {
    OrderedJson out;
    out["id"] = id;
    out["name"] = name;
    out["source"] = source;
    out["support"] = {{"level", support.level},
                      {"stability", support.stability},
                      {"label", support.label},
                      {"note", support.note}};
    out["installed"] = installed;
    // version and versionError are left out when absent, so decode returns them as absent again.
    // The other fields are written even when empty or zero.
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

AgentReadinessEntry AgentReadinessEntry::decode(const Json& object) {
    platform::json::requireObject(object, "readiness entry");
    AgentReadinessEntry entry;
    entry.id = platform::json::tolerantString(object, "id").value_or("");
    // Uses the id read just before it, so the order of these two lines matters. Without either
    // field, both end up empty.
    entry.name = platform::json::tolerantString(object, "name").value_or(entry.id);
    entry.source = platform::json::tolerantString(object, "source").value_or("unknown");
    entry.support = supportFrom(object, "support");
    entry.installed = platform::json::tolerantBool(object, "installed").value_or(false);
    // These two stay optional instead of getting a fallback, so an absent version remains distinct
    // from an empty one.
    entry.version = platform::json::tolerantString(object, "version");
    entry.versionError = platform::json::tolerantString(object, "versionError");
    entry.auth = authFrom(object, "auth");
    entry.launchReady = platform::json::tolerantBool(object, "launchReady").value_or(false);
    entry.capabilities = capabilitiesFrom(object, "capabilities");
    entry.status = AgentReadiness::decode(platform::json::tolerantString(object, "status").value_or(""));
    entry.statusLabel = platform::json::tolerantString(object, "statusLabel").value_or("");
    entry.missing = platform::json::tolerantStringsOrEmpty(object, "missing");
    entry.warnings = platform::json::tolerantStringsOrEmpty(object, "warnings");
    // Zero stands for a time that was not given; observedAt in the report follows the same rule.
    entry.checkedAt = platform::json::tolerantInt(object, "checkedAt").value_or(0);
    return entry;
}

// Returns a copy of the first match, or nothing.
std::optional<AgentReadinessEntry> AgentReadinessReport::entry(std::string_view id) const {
    // The exact match gets a full pass before letter case is ignored. With the ids "Codex" and
    // "codex" in that order, asking for "codex" returns the second; a single pass ignoring case
    // would return the first.
    for (const auto& agent : agents)
        if (agent.id == id)
            return agent;
    // Folds ASCII letters only, so ids that differ in the case of other letters stay different.
    const std::string wanted = KitText::lowercasedASCII(id);
    for (const auto& agent : agents)
        if (KitText::lowercasedASCII(agent.id) == wanted)
            return agent;
    return std::nullopt;
}

OrderedJson AgentReadinessReport::encode() const {
    OrderedJson out;
    out["version"] = version;
    out["observedAt"] = observedAt;
    out["cached"] = cached;
    out["ttlMs"] = ttlMs;
    // Set before the loop so that a report without agents still writes an empty array.
    out["agents"] = OrderedJson::array();
    for (const auto& agent : agents)
        out["agents"].push_back(agent.encode());
    return out;
}

AgentReadinessReport AgentReadinessReport::decode(const Json& object) {
    platform::json::requireObject(object, "readiness report");
    AgentReadinessReport report;
    // A report without a version number counts as version 1, while the other numbers fall back on
    // 0.
    report.version = platform::json::tolerantInt(object, "version").value_or(1);
    report.observedAt = platform::json::tolerantInt(object, "observedAt").value_or(0);
    report.cached = platform::json::tolerantBool(object, "cached").value_or(false);
    report.ttlMs = platform::json::tolerantInt(object, "ttlMs").value_or(0);
    report.agents = platform::json::tolerantObjectsOrEmpty<AgentReadinessEntry>(object, "agents",
                                                                                AgentReadinessEntry::decode);
    return report;
}

} // namespace zentrova::kit
