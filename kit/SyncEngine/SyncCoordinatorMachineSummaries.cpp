// The phone's computer list with each computer's shown presence and its grace windows, and the hint
// whether a session can be resumed on its computer.

#include "kit/Agents/AgentCatalog.hpp"
#include "kit/SyncEngine/SyncCoordinator.hpp"

#include <algorithm>

namespace zentrova::kit {

namespace {

/// An inactive computer seen online shows online this long after its offline time...
constexpr std::int64_t onlineGraceMs = 9'000;
/// ...and online and reconnecting until this long after it.
constexpr std::int64_t reconnectingGraceMs = 45'000;

} // namespace

// Maps the time since a computer went offline to the online and reconnecting flags. Both limits
// are exclusive at the top: with an offline time of 100000, a clock at 108999 gives online only,
// 109000 gives online and reconnecting, and 145000 gives offline.
SyncCoordinator::MachinePresence
SyncCoordinator::machinePresence(bool active, std::optional<std::int64_t> offlineSince, std::int64_t now) {
    if (active)
        return {true, false};
    // Without an offline time there is no grace window, so an inactive computer that was not seen
    // online shows offline straight away.
    if (!offlineSince)
        return {false, false};
    const std::int64_t since = now - *offlineSince;
    // A negative span means the clock now reads earlier than the stored offline time. It counts as
    // offline, because otherwise the computer would stay online until the clock caught up.
    if (since < 0 || since >= reconnectingGraceMs)
        return {false, false};
    return {true, since >= onlineGraceMs};
}

void SyncCoordinator::rebuildMachines() {
    assertOnStrand();
    // The override must be the one applyMachineActivity uses too, so that both measure on the same
    // clock.
    const std::int64_t now =
        machineClockOverride
            ? *machineClockOverride
            : std::chrono::duration_cast<std::chrono::milliseconds>(clock.now().time_since_epoch()).count();
    std::vector<MachineSummary> summaries;
    summaries.reserve(machineRecords.size());
    for (const auto& [id, record] : machineRecords) {
        // Being active drops the old offline time, so the next disconnect opens a full new grace
        // window.
        if (record.active) {
            machineOfflineSince.erase(id);
            machineWasOnline.insert(id);
        } else if (!machineOfflineSince.contains(id) && machineWasOnline.contains(id)) {
            // The time is set only once per disconnect. Setting it on every rebuild would restart
            // the window each time, and the computer would never reach offline.
            machineOfflineSince[id] = now;
        }
        auto since = machineOfflineSince.find(id);
        summaries.push_back(
            machineSummary(record, machinePresence(record.active,
                                                   since == machineOfflineSince.end()
                                                       ? std::nullopt
                                                       : std::optional<std::int64_t>(since->second),
                                                   now)));
    }
    // Most recently active first. The sort is stable, so computers with equal activity keep the
    // order of the walk above and do not swap places between rebuilds.
    std::stable_sort(
        summaries.begin(), summaries.end(),
        [](const MachineSummary& a, const MachineSummary& b) { return a.activeAt > b.activeAt; });
    snapshot.machines = std::move(summaries);
    publish();
}

// Builds one row from the record, its decrypted metadata and the presence worked out by the
// caller. Metadata that is absent leaves the host, version and agent fields at their defaults, but
// the row is still made.
MachineSummary SyncCoordinator::machineSummary(const Machine& record, MachinePresence presence) {
    assertOnStrand();
    auto metaIt = machineMetadata.find(record.id);
    // Both pointers lead into the machineMetadata entry, so that entry must not be replaced while
    // the row is being filled.
    const MachineMetadata* m = metaIt == machineMetadata.end() ? nullptr : &metaIt->second;
    const CLIAvailability* cli = m && m->cliAvailability ? &*m->cliAvailability : nullptr;
    MachineSummary s;
    s.id = record.id;
    if (m) {
        s.host = m->host;
        s.platform = m->platform;
        s.cliVersion = m->peltoCliVersion;
        s.homeDir = m->homeDir;
        s.peltoHomeDir = m->peltoHomeDir;
        s.mcpPort = m->mcpPort;
        s.resumeRPCAvailable = m->resumeSupportRPCAvailable.value_or(false);
    }
    // A name still pending is handed over beside the stored metadata, so that overlaidName sees
    // both.
    auto pending = pendingMachineNames.find(record.id);
    s.displayName = overlaidName(
        pending == pendingMachineNames.end() ? std::nullopt : std::optional<std::string>(pending->second),
        m ? std::optional<MachineMetadata>(*m) : std::nullopt);
    s.isOnline = presence.online;
    s.isReconnecting = presence.reconnecting;
    s.activeAt = record.activeAt;
    s.activeAtDate = record.activeAt;
    std::map<std::string, bool> agents;
    if (cli) {
        s.claudeAvailable = cli->claude;
        s.codexAvailable = cli->codex;
        if (cli->agents)
            agents = *cli->agents;
        // A named flag outranks the same key in the agents map.
        const std::pair<const char*, const std::optional<bool>*> named[] = {{"openclaw", &cli->openclaw},
                                                                            {"opencode", &cli->opencode},
                                                                            {"hermes", &cli->hermes},
                                                                            {"dsh", &cli->dsh}};
        // An unset flag leaves the map alone. With hermes true in the map, a flag of false makes
        // it false, while a missing flag keeps it true.
        for (const auto& [key, flag] : named)
            if (*flag)
                agents[key] = **flag;
    }
    s.agentAvailability = std::move(agents);
    s.agentVersions = cli && cli->versions ? *cli->versions : std::map<std::string, std::string>{};
    s.metadataVersion = record.metadataVersion;
    if (auto zent = machineZent.find(record.id); zent != machineZent.end())
        s.zent = zent->second;
    // Marks a name whose sending was given up, so the list can show that the computer does not
    // have it yet.
    if (machineNameGaveUp.contains(record.id))
        s.nameUnsynced = true;
    return s;
}

// Returns the first reason that prevents a resume, or nothing when none does. The order of the
// checks decides which reason is shown when several apply.
std::optional<ResumeUnavailableReason>
SyncCoordinator::resumeAvailability(const Session& record, const std::optional<SessionMetadata>& metadata,
                                    bool machineOnline, std::optional<bool> resumeRPCAvailable) {
    assertOnStrand();
    if (record.active)
        return std::nullopt;
    if (!metadata || !metadata->machineId)
        return ResumeUnavailableReason::missingMachineID;
    // Worked out early but reported late: reasons that lie in the session itself outrank an
    // offline computer. An offline computer with an ACP session that cannot resume yields
    // agentNotResumable, not machineOffline.
    const bool reachable = machineOnline && machineRecords.contains(*metadata->machineId);
    if (!metadata->hasBackendResumeID()) {
        if (metadata->acpSession && !metadata->acpSession->resumeSupported)
            return ResumeUnavailableReason::agentNotResumable;
        return ResumeUnavailableReason::missingBackendID;
    }
    const std::string flavor = metadata->flavor.value_or("");
    // A session with one of these identifiers, a custom: flavor or gemini passes without a catalog
    // lookup. Other flavors, including a missing one read as an empty string, pass only if the
    // catalog launches them over ACP.
    if (!metadata->claudeSessionId && !metadata->codexThreadId && !metadata->piSessionId &&
        !metadata->hasDshResumeID() && !flavor.starts_with("custom:") && flavor != "gemini") {
        auto entry = AgentCatalog::entry(flavor);
        if (!entry || entry->launch.kind != AgentCatalogEntry::Launch::Kind::acp)
            return ResumeUnavailableReason::agentNotResumable;
    }
    if (!reachable)
        return ResumeUnavailableReason::machineOffline;
    // An unset flag counts as no support, the same reading machineSummary gives it.
    if (resumeRPCAvailable.value_or(false))
        return std::nullopt;
    return ResumeUnavailableReason::machineUnsupported;
}

} // namespace zentrova::kit
