/*
 * Builds computer summaries, converts them to and from their stored JSON form, and answers whether
 * an agent is installed. Decoding reads each field under the same key that encoding writes, so a
 * renamed key or a new field has to change on both sides. Optional fields stay absent through a
 * round trip, because encoding leaves them out and decoding takes a missing key as absent. The
 * small helpers in the middle read the two agent maps strictly: one entry of the wrong kind fails
 * the whole summary.
 */
#include "kit/Sync/MachineSummary.hpp"

#include "platform/Json.hpp"

#include <exception>
#include <utility>

namespace zentrova::kit {

using platform::Json;
using platform::JsonError;
namespace json = platform::json;

// The parameters do not follow the order of the fields: inIsReconnecting, for one, comes after
// inMetadataVersion. Neighbours such as inHomeDir and inPeltoHomeDir share a type, so swapping
// them at a call would still compile.
MachineSummary::MachineSummary(
    std::string inId, std::optional<std::string> inHost, std::optional<std::string> inDisplayName,
    std::optional<std::string> inPlatform, bool inIsOnline, std::int64_t inActiveAt,
    bool inResumeRPCAvailable, std::optional<std::string> inCliVersion, std::optional<bool> inClaudeAvailable,
    std::optional<bool> inCodexAvailable, std::optional<std::map<std::string, bool>> inAgentAvailability,
    std::optional<std::map<std::string, std::string>> inAgentVersions, std::optional<std::string> inHomeDir,
    std::optional<std::string> inPeltoHomeDir, std::int64_t inMetadataVersion, bool inIsReconnecting,
    std::optional<std::int64_t> inMcpPort, std::optional<domain::ZentMachineState> inZent)
    : id(std::move(inId))
    , host(std::move(inHost))
    , displayName(std::move(inDisplayName))
    , platform(std::move(inPlatform))
    , isOnline(inIsOnline)
    , isReconnecting(inIsReconnecting)
    , activeAt(inActiveAt)
    , resumeRPCAvailable(inResumeRPCAvailable)
    , cliVersion(std::move(inCliVersion))
    , claudeAvailable(inClaudeAvailable)
    , codexAvailable(inCodexAvailable)
    , agentAvailability(std::move(inAgentAvailability))
    , agentVersions(std::move(inAgentVersions))
    , homeDir(std::move(inHomeDir))
    , peltoHomeDir(std::move(inPeltoHomeDir))
    , metadataVersion(inMetadataVersion)
    , activeAtDate(inActiveAt)
    , mcpPort(inMcpPort)
    , zent(std::move(inZent)) {}

// Overrides both presence flags whatever the cache held, so a computer stored as offline also
// comes back online and reconnecting. Everything else is kept, activeAt included.
MachineSummary MachineSummary::restoredFromCache() const {
    MachineSummary copy = *this;
    copy.isOnline = true;
    copy.isReconnecting = true;
    return copy;
}

// Claude and Codex are answered from their own fields alone; an entry for either in
// agentAvailability is not consulted. The remaining agents are looked up in that map by their wire
// name.
std::optional<bool> MachineSummary::isInstalled(SyncAgent agent) const {
    switch (agent) {
    case SyncAgent::claude:
        return claudeAvailable;
    case SyncAgent::codex:
        return codexAvailable;
    case SyncAgent::unknown:
        return std::nullopt;
    default:
        break;
    }
    if (!agentAvailability)
        return std::nullopt;
    const auto found = agentAvailability->find(std::string(syncAgentWire.name(agent)));
    // An agent missing from the map was not reported on, which differs from a stored false,
    // reported as not installed.
    if (found == agentAvailability->end())
        return std::nullopt;
    return found->second;
}

namespace {

// Treats a null value like a missing key. The pointer refers into `object` and is valid only while
// that object lives unchanged.
const Json* presentMachineValue(const Json& object, const char* key) {
    auto found = object.find(key);
    return found == object.end() || found->is_null() ? nullptr : &*found;
}

// Reads an optional object into a map, passing each value through `read`. A missing or null key
// gives nothing, while an empty object gives an empty map, so the two stay distinguishable. Errors
// name the map's key, not the entry that failed.
template <typename V, typename Read>
std::optional<std::map<std::string, V>> machineMap(const Json& object, const char* key, Read&& read) {
    const Json* value = presentMachineValue(object, key);
    if (!value)
        return std::nullopt;
    if (!value->is_object())
        throw JsonError(JsonError::Code::wrongType, key, "expected an object");
    std::map<std::string, V> out;
    for (const auto& [name, entry] : value->items())
        out.emplace(name, read(entry, key));
    return out;
}

// Strict on purpose of the stored form: a 0 or 1 in place of false or true is refused, not
// converted.
bool machineBool(const Json& value, const char* key) {
    if (!value.is_boolean())
        throw JsonError(JsonError::Code::wrongType, key, "expected booleans");
    return value.get<bool>();
}

std::string machineText(const Json& value, const char* key) {
    if (!value.is_string())
        throw JsonError(JsonError::Code::wrongType, key, "expected strings");
    return value.get<std::string>();
}

} // namespace

// Fills a local value and returns it only at the end, so a throw on the way leaves the caller with
// no half-read summary.
MachineSummary MachineSummary::decode(const Json& object) {
    if (!object.is_object())
        throw JsonError(JsonError::Code::wrongType, "", "a machine summary is an object");
    MachineSummary m;
    m.id = json::requiredString(object, "id");
    m.host = json::optionalString(object, "host");
    m.displayName = json::optionalString(object, "displayName");
    m.platform = json::optionalString(object, "platform");
    m.isOnline = json::requiredBool(object, "isOnline");
    m.isReconnecting = json::requiredBool(object, "isReconnecting");
    m.activeAt = json::requiredInt(object, "activeAt");
    m.resumeRPCAvailable = json::requiredBool(object, "resumeRPCAvailable");
    m.cliVersion = json::optionalString(object, "cliVersion");
    m.claudeAvailable = json::optionalBool(object, "claudeAvailable");
    m.codexAvailable = json::optionalBool(object, "codexAvailable");
    m.agentAvailability = machineMap<bool>(object, "agentAvailability", machineBool);
    m.agentVersions = machineMap<std::string>(object, "agentVersions", machineText);
    m.homeDir = json::optionalString(object, "homeDir");
    m.peltoHomeDir = json::optionalString(object, "peltoHomeDir");
    m.metadataVersion = json::requiredInt(object, "metadataVersion");
    // Read from its own key instead of copied from activeAt, so a stored summary whose two times
    // differ keeps both.
    m.activeAtDate = json::requiredInt(object, "activeAtDate");
    m.mcpPort = json::optionalInt(object, "mcpPort");
    if (const Json* zent = presentMachineValue(object, "zent")) {
        // Callers are promised a JsonError. One thrown by the assistant state passes through
        // unchanged, which is why its handler stands first; another standard exception is
        // rewrapped under the key "zent" with its text kept.
        try {
            m.zent = domain::ZentMachineState::decode(*zent);
        } catch (const JsonError&) {
            throw;
        } catch (const std::exception& e) {
            throw JsonError(JsonError::Code::invalidValue, "zent", e.what());
        }
    }
    m.nameUnsynced = json::optionalBool(object, "nameUnsynced");
    return m;
}

// The required fields are written even at their defaults, since decoding would refuse a summary
// without them: activeAt 0 is stored as 0, not left out.
Json MachineSummary::encode() const {
    Json out = Json::object();
    out["id"] = id;
    if (host)
        out["host"] = *host;
    if (displayName)
        out["displayName"] = *displayName;
    if (platform)
        out["platform"] = *platform;
    out["isOnline"] = isOnline;
    out["isReconnecting"] = isReconnecting;
    out["activeAt"] = activeAt;
    out["resumeRPCAvailable"] = resumeRPCAvailable;
    if (cliVersion)
        out["cliVersion"] = *cliVersion;
    if (claudeAvailable)
        out["claudeAvailable"] = *claudeAvailable;
    if (codexAvailable)
        out["codexAvailable"] = *codexAvailable;
    if (agentAvailability)
        out["agentAvailability"] = *agentAvailability;
    if (agentVersions)
        out["agentVersions"] = *agentVersions;
    if (homeDir)
        out["homeDir"] = *homeDir;
    if (peltoHomeDir)
        out["peltoHomeDir"] = *peltoHomeDir;
    out["metadataVersion"] = metadataVersion;
    out["activeAtDate"] = activeAtDate;
    if (mcpPort)
        out["mcpPort"] = *mcpPort;
    if (zent)
        out["zent"] = zent->encode();
    // Tests presence, not the flag's value, so a stored false survives as false and does not turn
    // into absent.
    if (nameUnsynced)
        out["nameUnsynced"] = *nameUnsynced;
    return out;
}

} // namespace zentrova::kit
