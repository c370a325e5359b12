#pragma once
// The Claude Code mirror engine: keeps the Claude Code sessions running in terminals on this computer
// mirrored into relay sessions. It runs on the engine core, which owns the actor, the loop, stop,
// ending and purging, the account, the state file and the reports; what it adds is its pass (the
// recent transcripts, which sessions run by the session registry and which the daemon owns, only
// complete new lines appended, in order, at least once), the one-second fast passes between full
// passes while sessions run, the daemon's owner claims, live tracking and turn pushes, titles and
// the key checks of relay sessions.

#include "app/Mirror/Engines/DaemonStateGate.hpp"
#include "app/Mirror/Engines/MirrorEngineCore.hpp"
#include "app/Mirror/Engines/MirrorEngineSteps.hpp"
#include "app/Mirror/Engines/MirrorLiveTrack.hpp"
#include "app/Mirror/Engines/TerminalMirrorStatus.hpp"
#include "app/Mirror/Probes/BackgroundDirectoryCache.hpp"
#include "app/Mirror/Probes/ClaudeProcessProbing.hpp"
#include "app/Mirror/Transcripts/PendingSlash.hpp"
#include "app/Mirror/Transcripts/TerminalSessionScanner.hpp"
#include "app/Mirror/Transcripts/TranscriptSubagentTracker.hpp"
#include "app/Sessions/ClaudeSessionRegistryReading.hpp"
#include "app/Sessions/MirrorState.hpp"
#include "app/Sessions/PeltoDaemonListing.hpp"
#include "app/Sessions/TerminalMirrorSettings.hpp"
#include "app/Sessions/UsageAccountContext.hpp"
#include "kit/Inject/TerminalInjectChoice.hpp"
#include "kit/Mirror/MirrorSessionWriter.hpp"
#include "platform/runtime/Clock.hpp"
#include "platform/runtime/Runtime.hpp"
#include "watchkit/PlainPush.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace zentrova::app {

struct MirrorLoopWake;

class TerminalMirrorEngine final : public MirrorEngineCore {
public:
    using Time = WallTime;
    using ChoiceProbe = std::function<platform::Async<std::optional<kit::TerminalInjectChoice>>(
        std::string claudeSessionId, std::optional<std::string> cwd)>;
    using ParentPids = std::function<std::map<std::int32_t, std::int32_t>(const std::set<std::int32_t>&)>;

    /// The published and pending title of one session.
    struct TitleTrack {
        std::optional<std::string> published;
        std::optional<std::string> pending;
        std::optional<Time> pendingSince;
        friend bool operator==(const TitleTrack&, const TitleTrack&) = default;
    };

    /// What only this engine is built with, beside the core's `Shared`.
    struct Collaborators {
        TerminalSessionScanner scanner;
        std::shared_ptr<ClaudeProcessProbing> probe;
        /// Absent: no registry answers.
        std::shared_ptr<ClaudeSessionRegistryReading> registry;
        ChoiceProbe choiceProbe;
        /// The Claude sessions whose prompts the daemon announces itself.
        std::function<platform::Async<std::set<std::string>>()> daemonOwned;
        std::shared_ptr<PeltoDaemonListing> daemonListing;
        std::optional<DaemonStateGate> daemonGate;
        std::shared_ptr<BackgroundDirectoryCache> backgroundDirs;
        /// Required: where the key verdicts are written (the application's `MirrorKeyLog::writer`).
        std::function<void(const std::string&)> keyLog;
        /// Defaults to the process table's parents.
        ParentPids parentPids;
    };

    /// The core's `Shared` (its `watchFolders` watches the projects folder, so a change starts the
    /// next fast pass early) and this engine's collaborators.
    struct Configuration : MirrorEngineCore::Shared, Collaborators {
        /// Required: the executor the actor's strand, its loop and its detached pushes and presence
        /// signals run on (the application's pool, or a test's own).
        std::optional<platform::Executor> executor;
    };

    static constexpr std::size_t candidateLimit = 400;
    static constexpr std::size_t activeLimit = 40;
    static constexpr std::size_t maxTracked = 1000;
    static constexpr std::size_t firstAppendLimit = 500;
    static constexpr int backfillBudget = 4;

    /// Throws `std::invalid_argument` without an executor, a clock, a sleeper or a key log.
    static std::shared_ptr<TerminalMirrorEngine> make(Configuration configuration);
    ~TerminalMirrorEngine() override;

    /// One fast pass over the running mirrored sessions whose transcript grew.
    platform::Async<void> fastTick();
    /// The daemon took the session over: its relay mirror is closed and no pass mirrors it again.
    platform::Async<void> markHandedOff(std::string claudeSessionId);
    /// The wait after a full pass.
    platform::Async<std::chrono::duration<double>> nextDelay();

    /// The sessions of validated registry entries run by one of the daemon's processes or by a direct
    /// child of one; asks the daemon only when there are entries.
    static platform::Async<std::set<std::string>>
    daemonOwnedClaudeIds(std::optional<std::vector<ClaudeRegistryEntry>> entries,
                         std::shared_ptr<PeltoDaemonListing> listing, ParentPids parentPids);
    /// The parents of the live processes among `pids`, from the process table.
    static std::map<std::int32_t, std::int32_t> parentPids(const std::set<std::int32_t>& pids);

private:
    TerminalMirrorEngine(Configuration configuration, platform::Executor executor);

    // --- the core's interface ---

    platform::Async<bool> syncAll(Pass& pass) override;
    std::size_t stateCap() const override { return maxTracked; }
    bool switchedOn(const TerminalMirrorSettings& settings) const override { return settings.enabled; }
    std::vector<std::string> sessionIdsOnDisk() const override;
    platform::Async<void> backfill(Pass& pass) override;
    void prune(const std::set<std::string>& kept) override;
    /// Writes the hand-offs taken while the pass waited over the pass's copy.
    void stamp(MirrorState& state) const override;
    std::vector<std::pair<std::filesystem::path, int>> watchedFolders() const override;
    void passBegins() override;
    platform::Async<void> beforeVanishedEnds(Pass& pass, const std::string& id,
                                             const MirrorSessionState& entry) override;
    void endingBegins() override;
    platform::Async<void> endRunning(const Account& account, const kit::MirrorSessionWriter& writer,
                                     MirrorState& state) override;
    bool pacesItself() const override { return true; }
    /// With sessions running and no failure, the window of one-second fast passes until the next full
    /// pass (a change under the projects folder starts the next one early); while a new session waits
    /// at the daemon gate, a look at the gate each second; else the plain wait.
    platform::Async<bool> pace(std::shared_ptr<MirrorLoopWake> wake,
                               platform::Clock::MonotonicTime began) override;

    Time now() const;
    std::chrono::duration<double> nextDelayOnStrand() const;
    bool hasRunningSessionsOnStrand() const;
    /// The last full pass left a session unmirrored because the daemon gate was shut, and the gate
    /// has opened since: the next full pass need not wait out the pacing.
    bool gateOpenedOnStrand() const;

    platform::Async<void> fastTickOnStrand();

    platform::Async<void> sync(TerminalSessionCandidate candidate, MirrorSessionState& session,
                               TerminalMirrorSettings settings, UsageAccountContext context,
                               const kit::MirrorSessionWriter& writer, Time reference,
                               std::set<std::string> processDirectories,
                               std::map<std::string, std::string> knownFirstUuids, bool isNewestInProject);
    kit::MirrorSessionWriter::SessionMetadataSender reconcileSender() const;

    platform::Async<bool> retireIfKeyIsStale(MirrorSessionState& session, std::string claudeId,
                                             std::string path, UsageAccountContext context,
                                             const kit::MirrorSessionWriter& writer, bool force);
    platform::Async<bool> takeoverIsUnreadable(MirrorSessionState& session, std::string claudeId,
                                               std::string keyId, UsageAccountContext context,
                                               const kit::MirrorSessionWriter& writer);

    platform::Async<void> publishTitle(std::string claudeId, bool shared, std::string peltoId,
                                       std::string path, const kit::MirrorSessionWriter& writer,
                                       UsageAccountContext context, std::string runningSource,
                                       std::optional<std::string> seen, Time reference);
    platform::Async<void> publishHints(MirrorSessionState& session, std::string claudeId, std::string peltoId,
                                       std::string path, const kit::MirrorSessionWriter& writer,
                                       UsageAccountContext context, std::string runningSource,
                                       std::optional<std::string> firstPrompt, std::optional<Time> date);
    platform::Async<void> backfillHints(MirrorState& state, const kit::MirrorSessionWriter& writer,
                                        UsageAccountContext context, int budget);
    kit::MirrorSessionDescriptor hintsDescriptor(const std::string& claudeId,
                                                 const UsageAccountContext& context, const std::string& path,
                                                 const std::string& name, const std::string& runningSource,
                                                 bool shared) const;

    platform::Async<void> refreshDaemonOwned(Time reference);
    std::set<std::string> probeDirectories(Time at);

    platform::Async<void> flushSubagentStops(const kit::MirrorSessionWriter& writer, std::string claudeId,
                                             std::string keyId, std::string peltoId, std::int64_t nextLine,
                                             std::string machineId);
    platform::Async<void> endOnRelay(const kit::MirrorSessionWriter& writer, std::string claudeId,
                                     std::string peltoId, std::string keyId, std::int64_t nextLine,
                                     std::string machineId);

    platform::Async<void> processLive(std::string claudeId, std::string peltoId,
                                      std::optional<std::string> path);
    void announceError(const std::string& claudeId, const std::string& peltoId);
    void detectCrash(const std::string& claudeId, const std::string& peltoId);
    void emit(const std::string& peltoId, watch::PlainPushKind kind);

    Collaborators config_;
    std::optional<std::set<std::string>> registryRunning_;
    std::set<std::string> daemonOwnedIDs_;
    struct OwnedCache {
        Time at;
        std::set<std::string> prompts;
        std::set<std::string> claude;
    };
    std::optional<OwnedCache> ownedCache_;
    std::map<std::string, MirrorLiveTrack> live_;
    std::map<std::string, TranscriptSubagentTracker> subagents_;
    std::map<std::string, PendingSlash> pendingSlashes_;
    std::map<std::string, TitleTrack> titles_;
    std::map<std::string, TerminalSessionCandidate> knownCandidates_;
    std::optional<std::map<std::string, ClaudeLiveStatus>> registryStatuses_;
    std::set<std::string> daemonOwnedClaudeIds_;
    std::set<std::string> keyVerified_;
    std::set<std::string> takeoverBlocked_;
    /// The latest full pass found a new session while the daemon gate was shut.
    bool heldAtGate_ = false;
    struct ProbeCache {
        Time at;
        std::set<std::string> directories;
    };
    std::optional<ProbeCache> cachedProbe_;
    /// Records of sessions handed off while a pass was in flight.
    std::map<std::string, MirrorSessionState> handOffs_;
};

} // namespace zentrova::app
