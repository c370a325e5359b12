/*
 * Decides which screen to show and which computer hosts the assistant, from the list of computers,
 * the probe results and a saved choice. `probeTargets` and `rpcTargets` say whom to ask; `resolve`
 * then reads the collected probes, reduces each to `ZentFacts` and maps one host's facts to a
 * screen through `state`. Without a usable host it looks for the most telling reason across the
 * computers. The functions work only on their arguments, so `resolve` can be run again whenever a
 * probe arrives.
 */
#include "zent/ZentHostResolver.hpp"

#include "domain/Zent/ZentRPC.hpp"

#include <unordered_map>

namespace zentrova::zent {

namespace {

// Disabled counts as active, so a computer where the assistant is merely switched off remains a
// possible host.
bool zentIsActive(domain::ZentState state) {
    return state == domain::ZentState::disabled || state == domain::ZentState::starting ||
           state == domain::ZentState::healthy || state == domain::ZentState::asleep;
}

// Returns a pointer into `computers`, valid only while that vector is unchanged. If an id occurs
// twice, the first entry wins.
const ZentComputer* zentComputerWithID(const std::vector<ZentComputer>& computers, const std::string& id) {
    for (const auto& computer : computers)
        if (computer.id == id)
            return &computer;
    return nullptr;
}

// Null means no probe has been recorded yet, which callers treat differently from a probe without
// facts.
const ZentProbe* zentProbeOf(const ZentHostResolver::Probes& probes, const std::string& id) {
    auto it = probes.find(id);
    return it == probes.end() ? nullptr : &it->second;
}

} // namespace

// Different alternatives are unequal at once, which also keeps the `std::get` below from throwing.
// The branches go from special to general: states with `info` or `alternatives` also have a
// `host`, so testing `host` earlier would ignore their other fields. A new alternative with fields
// not named here would compare equal to any other of its kind.
bool operator==(const ZentScreenState& a, const ZentScreenState& b) {
    if (a.value.index() != b.value.index())
        return false;
    return std::visit(
        [&](const auto& left) {
            using T = std::decay_t<decltype(left)>;
            const auto& right = std::get<T>(b.value);
            if constexpr (requires { left.info; })
                return left.host == right.host && left.info == right.info;
            else if constexpr (requires { left.alternatives; })
                return left.host == right.host && left.alternatives == right.alternatives;
            else if constexpr (requires { left.host; })
                return left.host == right.host;
            else if constexpr (requires { left.choices; })
                return left.choices == right.choices;
            else if constexpr (requires { left.required; })
                return left.version == right.version && left.required == right.required;
            else
                return true;
        },
        a.value);
}

// Picks out `host` at compile time from the alternatives that have one, so a new alternative with
// such a field is covered without a change here.
std::optional<ZentHostRef> ZentScreenState::host() const {
    return std::visit(
        [](const auto& v) -> std::optional<ZentHostRef> {
            if constexpr (requires { v.host; })
                return v.host;
            else
                return std::nullopt;
        },
        value);
}

// Brings two kinds of probe value, a full status and a machine state, to one form. Any other value
// yields nothing, which `resolve` reads as an offline host when that computer is the saved one.
std::optional<ZentFacts> ZentProbe::facts() const {
    if (const auto* status = std::get_if<ZentStatus>(&value)) {
        ZentFacts f;
        f.state = status->state;
        f.enabled = status->enabled;
        f.version = status->hermes.version;
        f.required = status->hermes.requiredVersion;
        f.avatar = status->avatar;
        // Only the first default assistant supplies the main session. Without one, `mainSessionId`
        // is not set.
        for (const auto& assistant : status->assistants)
            if (assistant.isDefault) {
                f.mainSessionId = assistant.mainSessionId;
                break;
            }
        f.autonomy = status->autonomy;
        f.displaySupported = status->display.supported;
        f.needsDaemonUpdate = status->needsDaemonUpdate();
        return f;
    }
    if (const auto* machine = std::get_if<domain::ZentMachineState>(&value)) {
        ZentFacts f;
        f.state = machine->state;
        f.enabled = machine->enabled;
        f.version = machine->hermesVersion;
        // The machine state supplies no required version here, so the constant built into the
        // client is used. `mainSessionId` and `needsDaemonUpdate` are not set on this path.
        f.required = std::string(domain::ZentRPC::requiredHermesVersion);
        f.avatar = machine->avatar;
        f.autonomy = machine->autonomy;
        f.displaySupported = machine->displaySupported;
        return f;
    }
    return std::nullopt;
}

// A saved host that is still listed is the only candidate: online it is the single target, offline
// there is none, and other computers are not asked. A saved id no longer in the list is ignored
// and the general search applies.
std::vector<std::string> ZentHostResolver::probeTargets(const std::vector<ZentComputer>& computers,
                                                        const std::optional<std::string>& savedHostID) {
    if (savedHostID)
        if (const auto* saved = zentComputerWithID(computers, *savedHostID)) {
            if (saved->isOnline)
                return {saved->id};
            return {};
        }
    std::vector<std::string> targets;
    // An unknown `hermesInstalled` counts as installed; only a definite false rules an online
    // computer out.
    for (const auto& computer : computers)
        if (computer.isOnline && computer.hermesInstalled.value_or(true))
            targets.push_back(computer.id);
    return targets;
}

// Narrows the probe targets to computers that carry no `zent` value of their own. With targets A
// and B, where A has one, only B is returned.
std::vector<std::string> ZentHostResolver::rpcTargets(const std::vector<ZentComputer>& computers,
                                                      const std::optional<std::string>& savedHostID) {
    std::unordered_map<std::string, const ZentComputer*> byID;
    for (const auto& computer : computers)
        byID.emplace(computer.id, &computer);
    std::vector<std::string> targets;
    for (const auto& id : probeTargets(computers, savedHostID)) {
        auto it = byID.find(id);
        if (it == byID.end() || !it->second->zent)
            targets.push_back(id);
    }
    return targets;
}

// Keeps the order of `computers`. An offline computer is skipped even if `probes` still holds an
// earlier result for it.
std::vector<ZentHostChoice> ZentHostResolver::capable(const std::vector<ZentComputer>& computers,
                                                      const Probes& probes) {
    std::vector<ZentHostChoice> choices;
    for (const auto& computer : computers) {
        if (!computer.isOnline)
            continue;
        const auto* probe = zentProbeOf(probes, computer.id);
        if (!probe)
            continue;
        auto facts = probe->facts();
        if (facts && zentIsActive(facts->state))
            choices.push_back({computer.id, computer.name, facts->enabled});
    }
    return choices;
}

ZentScreenState ZentHostResolver::state(const ZentFacts& facts, const ZentHostRef& host,
                                        std::vector<ZentHostChoice> alternatives) {
    using S = ZentScreenState;
    // Comes before the switch so that it overrides the active states only. A host that is too old
    // still shows `Outdated`, even if its daemon needs an update as well.
    if (facts.needsDaemonUpdate && zentIsActive(facts.state))
        return {S::DaemonOutdated{host}};
    switch (facts.state) {
    case domain::ZentState::unsupportedPlatform:
        return {S::UnsupportedPlatform{}};
    case domain::ZentState::notInstalled:
        return {S::NotInstalled{}};
    case domain::ZentState::tooOld:
        return {S::Outdated{facts.version, facts.required}};
    case domain::ZentState::unavailable:
        return {S::Unavailable{}};
    case domain::ZentState::disabled:
        return {S::Disabled{host, std::move(alternatives)}};
    case domain::ZentState::starting:
        return {S::Starting{host}};
    case domain::ZentState::healthy:
        return {S::Ready{
            host, ZentHostInfo{facts.avatar, facts.mainSessionId, facts.autonomy, facts.displaySupported}}};
    case domain::ZentState::asleep:
        return {S::Asleep{host}};
    }
    // Reached only for a value outside the cases above. With no default label, compilers that warn
    // about unhandled enumerators can point out a new state.
    return {S::Unavailable{}};
}

ZentResolution ZentHostResolver::resolve(const std::vector<ZentComputer>& computers, const Probes& probes,
                                         const std::optional<std::string>& savedHostID) {
    using S = ZentScreenState;
    if (computers.empty())
        return {{S::NoComputer{}}, std::nullopt, {}};

    // A saved host that is still listed settles the result here, whatever its condition; the
    // search below runs only without one.
    if (savedHostID)
        if (const auto* host = zentComputerWithID(computers, *savedHostID)) {
            const ZentHostRef ref{host->id, host->name};
            auto choices = capable(computers, probes);
            // The saved host is left out of the alternatives but stays in `choices`, which is
            // returned whole.
            std::vector<ZentHostChoice> alternatives;
            for (const auto& choice : choices)
                if (choice.id != host->id)
                    alternatives.push_back(choice);
            const auto* probe = zentProbeOf(probes, host->id);
            // An online host without a probe is still loading, while one whose probe gave no facts
            // is shown as offline.
            S screen{S::Loading{}};
            if (!host->isOnline)
                screen = {S::HostOffline{ref}};
            else if (!probe)
                screen = {S::Loading{}};
            else if (auto facts = probe->facts())
                screen = state(*facts, ref, std::move(alternatives));
            else
                screen = {S::HostOffline{ref}};
            return {std::move(screen), host->id, std::move(choices)};
        }

    auto choices = capable(computers, probes);
    // Enabled hosts take precedence. With A and B enabled and C disabled, the pool is A and B and
    // the user picks between them, while the returned choices still list all three.
    std::vector<ZentHostChoice> pool;
    for (const auto& choice : choices)
        if (choice.isEnabled)
            pool.push_back(choice);
    // With nothing enabled, the disabled candidates are offered instead, so that one can still be
    // picked.
    if (pool.empty())
        pool = choices;
    if (pool.size() >= 2)
        return {{S::ChooseHost{pool}}, std::nullopt, std::move(choices)};
    // A single candidate is taken without asking, and its id is returned as the host.
    if (pool.size() == 1) {
        const auto* computer = zentComputerWithID(computers, pool.front().id);
        const auto* probe = computer ? zentProbeOf(probes, computer->id) : nullptr;
        if (auto facts = probe ? probe->facts() : std::nullopt)
            return {state(*facts, {computer->id, computer->name}, {}), pool.front().id, std::move(choices)};
    }

    bool anyOnline = false;
    for (const auto& computer : computers)
        anyOnline = anyOnline || computer.isOnline;
    if (!anyOnline)
        return {{S::ComputersOffline{}}, std::nullopt, {}};

    const auto targets = probeTargets(computers, std::nullopt);
    // One unanswered target is enough to keep loading, because a reason given now could be
    // overturned by the probe still to come.
    for (const auto& id : targets)
        if (!zentProbeOf(probes, id))
            return {{S::Loading{}}, std::nullopt, {}};
    std::vector<ZentFacts> facts;
    // The lookup needs no null check, since the loop above has returned if any target lacked a
    // probe.
    for (const auto& id : targets)
        if (auto f = zentProbeOf(probes, id)->facts())
            facts.push_back(std::move(*f));
    // Also covers an empty target list, as when each online computer is known not to have it
    // installed.
    if (facts.empty())
        return {{S::NotInstalled{}}, std::nullopt, {}};
    // From here one reason speaks for all computers, in the order too old, unavailable, not
    // installed, unsupported. With one computer unavailable and another too old the screen is
    // `Outdated`, whichever comes first in the list.
    for (const auto& f : facts)
        if (f.state == domain::ZentState::tooOld)
            return {{S::Outdated{f.version, f.required}}, std::nullopt, {}};
    for (const auto& f : facts)
        if (f.state == domain::ZentState::unavailable)
            return {{S::Unavailable{}}, std::nullopt, {}};
    for (const auto& f : facts)
        if (f.state != domain::ZentState::unsupportedPlatform)
            return {{S::NotInstalled{}}, std::nullopt, {}};
    // Reached only when each set of facts reports an unsupported platform.
    return {{S::UnsupportedPlatform{}}, std::nullopt, {}};
}

} // namespace zentrova::zent
