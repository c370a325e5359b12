/*
 * Stores notification overrides per computer, agent and session, works out which one applies, and
 * converts the whole set to and from JSON. Modes and their optional deadlines live in separate
 * maps under the same keys, and the setters change both together. The resolve methods go from the
 * narrowest level to the widest and ignore deadlines; the live methods read a single level and
 * drop a mode whose deadline has passed. Decoding is strict about the outer object but gives up a
 * malformed section without failing.
 */
#include "kit/Notify/NotifyRules.hpp"

#include "platform/Json.hpp"
#include "platform/text/Text.hpp"

#include <algorithm>

namespace zentrova::kit {

namespace json = platform::json;
namespace text = platform::text;

namespace {

// Returns a copy, so the result stays valid when the map changes later.
template <typename T>
std::optional<T> lookup(const NotifyMap<T>& map, std::string_view key) {
    const auto found = map.find(key);
    return found == map.end() ? std::nullopt : std::optional<T>(found->second);
}

// A missing outer key and a missing inner key give the same empty result.
template <typename T>
std::optional<T> lookup(const NotifyMap<NotifyMap<T>>& map, std::string_view outer, std::string_view inner) {
    const auto found = map.find(outer);
    return found == map.end() ? std::nullopt : lookup(found->second, inner);
}

// No value means removal, so a key is never kept without one; erasing an absent key does nothing.
template <typename T>
void store(NotifyMap<T>& map, const std::string& key, std::optional<T> value) {
    if (value)
        map[key] = *value;
    else
        map.erase(key);
}

/// An object of mode words; nothing when it is not an object of texts. Unknown words are dropped.
std::optional<NotifyMap<NotifyMode>> modesOf(const platform::Json& value) {
    if (!value.is_object())
        return std::nullopt;
    NotifyMap<NotifyMode> out;
    for (const auto& [key, mode] : value.items()) {
        // One value that is not text rejects the whole map, while an unknown word costs only its
        // own entry: {"x":"all","y":3} gives nothing, {"x":"all","y":"loud"} gives just x.
        if (!mode.is_string())
            return std::nullopt;
        if (auto parsed = notifyModeWire.parse(mode.get<std::string>()))
            out.emplace(key, *parsed);
    }
    return out;
}

// All or nothing: a single value that yields no number rejects the whole map, so a caller never
// sees part of the deadlines.
std::optional<NotifyMap<std::int64_t>> deadlinesOf(const platform::Json& value) {
    if (!value.is_object())
        return std::nullopt;
    NotifyMap<std::int64_t> out;
    for (const auto& [key, deadline] : value.items()) {
        const auto number = json::truncatedNumber(deadline);
        if (!number)
            return std::nullopt;
        out.emplace(key, *number);
    }
    return out;
}

// Starts from an explicit object so that an empty map is written as {} and not as null, which
// decoding would not take for an object.
template <typename T, typename Encode>
platform::Json objectOf(const NotifyMap<T>& map, Encode encode) {
    platform::Json out = platform::Json::object();
    for (const auto& [key, value] : map)
        out[key] = encode(value);
    return out;
}

platform::Json modesJson(const NotifyMap<NotifyMode>& map) {
    return objectOf(map, [](NotifyMode mode) { return std::string(notifyModeWire.name(mode)); });
}

platform::Json deadlinesJson(const NotifyMap<std::int64_t>& map) {
    return objectOf(map, [](std::int64_t deadline) { return deadline; });
}

// The deadline itself already counts as passed: with a deadline of 1000 the mode holds at 999 and
// is gone at 1000. Without a deadline the mode holds for good. Both numbers must use the same unit
// and starting point.
std::optional<NotifyMode> beforeDeadline(std::optional<NotifyMode> mode, std::optional<std::int64_t> deadline,
                                         std::int64_t now) {
    if (deadline && now >= *deadline)
        return std::nullopt;
    return mode;
}

} // namespace

// Deadlines

bool NotifyMutedUntil::isEmpty() const {
    // A computer whose inner agent map is empty counts as nothing, because setAgent below can
    // leave such a map behind.
    return machines.empty() && sessions.empty() &&
           std::all_of(agents.begin(), agents.end(), [](const auto& entry) { return entry.second.empty(); });
}

std::optional<std::int64_t> NotifyMutedUntil::machine(std::string_view machineID) const {
    return lookup(machines, machineID);
}
std::optional<std::int64_t> NotifyMutedUntil::agent(std::string_view machineID,
                                                    std::string_view agentName) const {
    return lookup(agents, machineID, agentName);
}
std::optional<std::int64_t> NotifyMutedUntil::session(std::string_view sessionID) const {
    return lookup(sessions, sessionID);
}
void NotifyMutedUntil::setMachine(std::optional<std::int64_t> deadline, const std::string& machineID) {
    store(machines, machineID, deadline);
}
void NotifyMutedUntil::setAgent(std::optional<std::int64_t> deadline, const std::string& machineID,
                                const std::string& agentName) {
    // Only setting a deadline may create the computer's inner map; clearing looks it up with find,
    // since operator[] would insert an empty one.
    if (deadline)
        agents[machineID][agentName] = *deadline;
    else if (auto found = agents.find(machineID); found != agents.end())
        found->second.erase(agentName);
}
void NotifyMutedUntil::setSession(std::optional<std::int64_t> deadline, const std::string& sessionID) {
    store(sessions, sessionID, deadline);
}

// Overrides

std::string NotifyRules::Override::id() const {
    // The prefix keeps the three kinds apart, so a computer and a session with the same id still
    // get different ids. It also decides the order of the list that overrides() returns.
    if (const auto* computer = std::get_if<Computer>(&target))
        return "c:" + computer->machineID;
    if (const auto* agent = std::get_if<Agent>(&target))
        return "a:" + agent->machineID + ":" + agent->agent;
    return "s:" + std::get<Session>(target).sessionID;
}

// Brings agent names to the form used as a key: " Codex " becomes "codex". Blank names and
// "unknown" in any case give nothing, so callers treat them as if no agent were known.
std::optional<std::string> NotifyRules::normalizedAgent(const std::optional<std::string>& agent) {
    if (!agent)
        return std::nullopt;
    std::string normal = text::lowercased(text::trim(*agent, text::isSpaceOrTab));
    if (normal.empty() || normal == "unknown")
        return std::nullopt;
    return normal;
}

std::optional<NotifyMode> NotifyRules::computerMode(std::string_view machineID) const {
    return lookup(machines, machineID);
}
std::optional<NotifyMode> NotifyRules::agentMode(std::string_view machineID, std::string_view agent) const {
    return lookup(agents, machineID, agent);
}
std::optional<NotifyMode> NotifyRules::sessionMode(std::string_view sessionID) const {
    return lookup(sessions, sessionID);
}

// An expired override only reads as absent here; its entries stay in the maps until a setter or
// removal clears them.
std::optional<NotifyMode> NotifyRules::liveMachineMode(std::string_view machineID, std::int64_t now) const {
    return beforeDeadline(computerMode(machineID), mutedUntil ? mutedUntil->machine(machineID) : std::nullopt,
                          now);
}

std::optional<NotifyMode> NotifyRules::liveAgentMode(std::string_view machineID, const std::string& agent,
                                                     std::int64_t now) const {
    // Mode and deadline are looked up under the same normalised name. A name that normalises to
    // nothing, such as "unknown", is used as it was given.
    const std::string name = normalizedAgent(agent).value_or(agent);
    return beforeDeadline(agentMode(machineID, name),
                          mutedUntil ? mutedUntil->agent(machineID, name) : std::nullopt, now);
}

std::optional<NotifyMode> NotifyRules::liveSessionMode(std::string_view sessionID, std::int64_t now) const {
    return beforeDeadline(sessionMode(sessionID), mutedUntil ? mutedUntil->session(sessionID) : std::nullopt,
                          now);
}

NotifyResolution NotifyRules::resolveComputer(std::string_view machineID) const {
    if (auto mode = computerMode(machineID))
        return {mode, NotifyLevel::computer};
    // The end of the chain: no mode at the global level tells the caller to apply its own default.
    return {std::nullopt, NotifyLevel::global};
}

NotifyResolution NotifyRules::resolveAgent(std::string_view machineID, std::string_view agent) const {
    if (auto mode = agentMode(machineID, agent))
        return {mode, NotifyLevel::agent};
    // An agent without its own override inherits the one of its computer, and the level in the
    // result shows where the mode was found.
    return resolveComputer(machineID);
}

NotifyResolution NotifyRules::resolveSession(std::string_view sessionID,
                                             const std::optional<std::string>& machineID,
                                             const std::optional<std::string>& agent) const {
    // The session's own override wins before any computer or agent is considered, so it applies
    // even when neither is known.
    if (auto mode = sessionMode(sessionID))
        return {mode, NotifyLevel::session};
    const auto entry = lookup(index, sessionID);
    // Each argument falls back to the session's index entry on its own, so a given computer can be
    // combined with an agent from the index.
    const std::optional<std::string> machine = machineID ? machineID : (entry ? entry->m : std::nullopt);
    // The fallback is chosen before normalising: an agent passed as "unknown" hides the one in the
    // index and then counts as none, which leads to the computer's mode.
    const std::optional<std::string> agentName =
        normalizedAgent(agent ? agent : (entry ? entry->a : std::nullopt));
    // Agent overrides are stored under a computer, so without one there is nothing further to look
    // up.
    if (!machine)
        return {std::nullopt, NotifyLevel::global};
    if (agentName)
        return resolveAgent(*machine, *agentName);
    return resolveComputer(*machine);
}

bool NotifyRules::isSessionMuted(std::string_view sessionID, const std::optional<std::string>& machineID,
                                 const std::optional<std::string>& agent, NotifyMode globalMode) const {
    // Everything but `all` counts as muted, `approvalOnly` included. The global mode decides only
    // when no override was found.
    return resolveSession(sessionID, machineID, agent).mode.value_or(globalMode) != NotifyMode::all;
}

// Changes

void NotifyRules::setComputer(std::optional<NotifyMode> mode, const std::string& machineID,
                              std::optional<std::int64_t> mutedUntilMs) {
    store(machines, machineID, mode);
    // A deadline is kept only together with a mode. Setting a mode without one therefore also
    // clears the earlier deadline, which would otherwise end the new override too early. The
    // deadline record is created only when there is something to put in it.
    if (mode && mutedUntilMs) {
        if (!mutedUntil)
            mutedUntil.emplace();
        mutedUntil->setMachine(mutedUntilMs, machineID);
    } else if (mutedUntil) {
        mutedUntil->setMachine(std::nullopt, machineID);
    }
}

// The name is stored as given, while liveAgentMode and resolveSession search for the normalised
// one, so callers should pass it trimmed and in lower case.
void NotifyRules::setAgent(std::optional<NotifyMode> mode, const std::string& machineID,
                           const std::string& agent, std::optional<std::int64_t> mutedUntilMs) {
    if (mode) {
        agents[machineID][agent] = *mode;
    } else if (auto found = agents.find(machineID); found != agents.end()) {
        found->second.erase(agent);
        // The computer's entry goes with its last agent, so that no empty object is written for
        // it.
        if (found->second.empty())
            agents.erase(found);
    }
    if (mode && mutedUntilMs) {
        if (!mutedUntil)
            mutedUntil.emplace();
        mutedUntil->setAgent(mutedUntilMs, machineID, agent);
    } else if (mutedUntil) {
        mutedUntil->setAgent(std::nullopt, machineID, agent);
    }
}

void NotifyRules::setSession(std::optional<NotifyMode> mode, const std::string& sessionID,
                             std::optional<std::int64_t> mutedUntilMs) {
    store(sessions, sessionID, mode);
    if (mode && mutedUntilMs) {
        if (!mutedUntil)
            mutedUntil.emplace();
        mutedUntil->setSession(mutedUntilMs, sessionID);
    } else if (mutedUntil) {
        mutedUntil->setSession(std::nullopt, sessionID);
    }
}

// Uses the setters with no mode, which clears the matching deadline along with the override.
// Removing one that is already gone changes nothing.
void NotifyRules::remove(const Override& override) {
    if (const auto* computer = std::get_if<Override::Computer>(&override.target))
        setComputer(std::nullopt, computer->machineID, std::nullopt);
    else if (const auto* agent = std::get_if<Override::Agent>(&override.target))
        setAgent(std::nullopt, agent->machineID, agent->agent, std::nullopt);
    else
        setSession(std::nullopt, std::get<Override::Session>(override.target).sessionID, std::nullopt);
}

// The session index stays, since it records where sessions belong and is not itself an override.
void NotifyRules::removeAll() {
    machines.clear();
    agents.clear();
    sessions.clear();
    mutedUntil.reset();
}

// Looks at modes only; deadlines and index entries do not count as rules.
bool NotifyRules::hasRules() const {
    return !machines.empty() || !sessions.empty() ||
           std::any_of(agents.begin(), agents.end(), [](const auto& entry) { return !entry.second.empty(); });
}

std::vector<NotifyRules::Override> NotifyRules::overrides() const {
    std::vector<Override> out;
    for (const auto& [machine, mode] : machines)
        out.push_back(
            {Override::Computer{machine}, mode, mutedUntil ? mutedUntil->machine(machine) : std::nullopt});
    for (const auto& [machine, inner] : agents)
        for (const auto& [agent, mode] : inner)
            out.push_back({Override::Agent{machine, agent}, mode,
                           mutedUntil ? mutedUntil->agent(machine, agent) : std::nullopt});
    for (const auto& [session, mode] : sessions)
        out.push_back(
            {Override::Session{session}, mode, mutedUntil ? mutedUntil->session(session) : std::nullopt});
    // Sorting by id puts agents first, then computers, then sessions ("a:", "c:", "s:"), and gives
    // the list a fixed order for the same rules.
    std::stable_sort(out.begin(), out.end(),
                     [](const Override& a, const Override& b) { return a.id() < b.id(); });
    return out;
}

// JSON

NotifyRules NotifyRules::decode(const platform::Json& value) {
    json::requireObject(value, "notification rules");
    NotifyRules rules;
    if (const auto* machines = json::tolerantObject(value, "machines"))
        rules.machines = modesOf(*machines).value_or(NotifyMap<NotifyMode>{});
    if (const auto* sessions = json::tolerantObject(value, "sessions"))
        rules.sessions = modesOf(*sessions).value_or(NotifyMap<NotifyMode>{});
    if (const auto* agents = json::tolerantObject(value, "agents")) {
        NotifyMap<NotifyMap<NotifyMode>> read;
        bool wellFormed = true;
        for (const auto& [machine, inner] : agents->items()) {
            auto modes = modesOf(inner);
            // One malformed computer discards the agents of all computers. Results are gathered in
            // `read` and moved over only at the end, so no half-read section gets through.
            if (!modes) {
                wellFormed = false;
                break;
            }
            // A computer left without any known mode is skipped, in line with setAgent, which
            // keeps no empty entries.
            if (!modes->empty())
                read.emplace(machine, std::move(*modes));
        }
        if (wellFormed)
            rules.agents = std::move(read);
    }
    if (const auto* index = json::tolerantObject(value, "index")) {
        NotifyMap<NotifyIndexEntry> read;
        bool wellFormed = true;
        for (const auto& [session, entry] : index->items()) {
            // The contains check must come first, because operator[] on a const object requires
            // the key to exist. A missing key is fine, but null or any other kind spoils the whole
            // index.
            const bool okM = entry.is_object() && (!entry.contains("m") || entry["m"].is_string());
            const bool okA = entry.is_object() && (!entry.contains("a") || entry["a"].is_string());
            if (!okM || !okA) {
                wellFormed = false;
                break;
            }
            read.emplace(session, NotifyIndexEntry(json::tolerantString(entry, "m"),
                                                   json::tolerantString(entry, "a")));
        }
        if (wellFormed)
            rules.index = std::move(read);
    }
    if (const auto* muted = json::tolerantObject(value, "mutedUntil")) {
        const auto* machines = json::tolerantObject(*muted, "machines");
        const auto* agents = json::tolerantObject(*muted, "agents");
        const auto* sessions = json::tolerantObject(*muted, "sessions");
        // All three parts must be there, even if empty; otherwise no deadline is taken over and
        // the overrides read above hold without an end.
        if (machines != nullptr && agents != nullptr && sessions != nullptr) {
            NotifyMutedUntil read;
            auto machineDeadlines = deadlinesOf(*machines);
            auto sessionDeadlines = deadlinesOf(*sessions);
            bool wellFormed = machineDeadlines && sessionDeadlines;
            for (const auto& [machine, inner] : agents->items()) {
                auto deadlines = deadlinesOf(inner);
                if (!deadlines) {
                    wellFormed = false;
                    break;
                }
                read.agents.emplace(machine, std::move(*deadlines));
            }
            if (wellFormed) {
                read.machines = std::move(*machineDeadlines);
                read.sessions = std::move(*sessionDeadlines);
                // A record without a single deadline is treated as absent, so `mutedUntil` stays
                // unset.
                if (!read.isEmpty())
                    rules.mutedUntil = std::move(read);
            }
        }
    }
    return rules;
}

platform::Json NotifyRules::encode() const {
    platform::Json agentsJson = platform::Json::object();
    for (const auto& [machine, inner] : agents)
        agentsJson[machine] = modesJson(inner);
    platform::Json indexJson = platform::Json::object();
    for (const auto& [session, entry] : index) {
        platform::Json item = platform::Json::object();
        if (entry.m)
            item["m"] = *entry.m;
        if (entry.a)
            item["a"] = *entry.a;
        indexJson[session] = std::move(item);
    }
    platform::Json out{{"v", v},
                       {"machines", modesJson(machines)},
                       {"agents", std::move(agentsJson)},
                       {"sessions", modesJson(sessions)},
                       {"index", std::move(indexJson)}};
    // The key is left out when there is no record. When there is one, all three parts are written
    // even if empty, because decode accepts it only when complete.
    if (mutedUntil) {
        platform::Json mutedAgents = platform::Json::object();
        for (const auto& [machine, inner] : mutedUntil->agents)
            mutedAgents[machine] = deadlinesJson(inner);
        out["mutedUntil"] = platform::Json{{"machines", deadlinesJson(mutedUntil->machines)},
                                           {"agents", std::move(mutedAgents)},
                                           {"sessions", deadlinesJson(mutedUntil->sessions)}};
    }
    return out;
}

// The version and the rules are both required here, unlike the sections inside the rules, which
// may be missing or damaged.
NotifyRulesEnvelope NotifyRulesEnvelope::decode(const platform::Json& value) {
    json::requireObject(value, "notification rules envelope");
    NotifyRulesEnvelope envelope;
    envelope.version = json::requiredInt(value, "version");
    envelope.rules = NotifyRules::decode(json::requiredMember(value, "rules"));
    return envelope;
}

platform::Json NotifyRulesEnvelope::encode() const {
    return platform::Json{{"version", version}, {"rules", rules.encode()}};
}

// These overloads let the JSON library convert both types by itself, including inside other
// values; the work stays in encode and decode.
void to_json(platform::Json& j, const NotifyRules& v) {
    j = v.encode();
}
void from_json(const platform::Json& j, NotifyRules& v) {
    v = NotifyRules::decode(j);
}
void to_json(platform::Json& j, const NotifyRulesEnvelope& v) {
    j = v.encode();
}
void from_json(const platform::Json& j, NotifyRulesEnvelope& v) {
    v = NotifyRulesEnvelope::decode(j);
}

} // namespace zentrova::kit
