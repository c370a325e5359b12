#pragma once
// The Claude Code mirror engine: an actor that keeps the Claude Code sessions running in terminals on
// this computer mirrored into relay sessions. Its loop paces full passes (10 s while sessions run,
// 30 s otherwise, back-off after failures) with one-second fast passes in between; each pass finds the
// recent transcripts, learns from the session registry and the daemon which sessions run and which the
// daemon owns, appends only complete new lines (in order, at least once) and announces turns.

#include "app/Mirror/Engines/DaemonStateGate.hpp"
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
#include "platform/runtime/Actor.hpp"
#include "platform/runtime/Clock.hpp"
#include "platform/runtime/OneShotEvent.hpp"
#include "platform/runtime/Runtime.hpp"
#include "platform/runtime/Sleeper.hpp"
#include "watchkit/PlainPush.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace zentrova::platform {
class FolderWatch;
}

namespace zentrova::app {

class MirrorPresence;
class MirrorPushSending;
class MirrorStateStore;
struct MirrorLoopWake;

class TerminalMirrorEngine final : public platform::Actor,
                                   public std::enable_shared_from_this<TerminalMirrorEngine> {
public:
    using Time = std::chrono::system_clock::time_point;
    using ChoiceProbe = std::function<platform::Async<std::optional<kit::TerminalInjectChoice>>(
        std::string claudeSessionId, std::optional<std::string> cwd)>;
    using WriterFactory =
        std::function<kit::MirrorSessionWriter(const UsageAccountContext&, const platform::Bytes&)>;
    using ParentPids = std::function<std::map<std::int32_t, std::int32_t>(const std::set<std::int32_t>&)>;

    /// The published and pending title of one session.
    struct TitleTrack {
        std::optional<std::string> published;
        std::optional<std::string> pending;
        std::optional<Time> pendingSince;
        friend bool operator==(const TitleTrack&, const TitleTrack&) = default;
    };

    struct Configuration {
        TerminalSessionScanner scanner;
        std::shared_ptr<ClaudeProcessProbing> probe;
        /// Absent: no registry answers.
        std::shared_ptr<ClaudeSessionRegistryReading> registry;
        std::function<TerminalMirrorSettings()> settings;
        std::function<std::optional<UsageAccountContext>()> context;
        WriterFactory writerFactory;
        std::shared_ptr<MirrorPresence> presence;
        std::shared_ptr<MirrorPushSending> push;
        ChoiceProbe choiceProbe;
        /// The Claude sessions whose prompts the daemon announces itself.
        std::function<platform::Async<std::set<std::string>>()> daemonOwned;
        std::filesystem::path stateDirectory;
        std::shared_ptr<PeltoDaemonListing> daemonListing;
        std::optional<DaemonStateGate> daemonGate;
        std::shared_ptr<BackgroundDirectoryCache> backgroundDirs;
        std::string hostName;
        /// Required: the application's clock and sleeper (a test's manual ones); both must outlive the
        /// engine.
        const platform::Clock* clock = nullptr;
        platform::Sleeper* sleeper = nullptr;
        std::function<void(const TerminalMirrorStatus&)> onStatus;
        std::function<void(const std::string&)> onProblem;
        /// Required: where the key verdicts are written (the application's `MirrorKeyLog::writer`).
        std::function<void(const std::string&)> keyLog;
        /// Defaults to the process table's parents.
        ParentPids parentPids;
        /// Required: the executor the actor's strand, its loop and its detached pushes and presence
        /// signals run on (the application's pool, or a test's own).
        std::optional<platform::Executor> executor;
        /// Watch the projects folder while the loop runs, so a change starts the next fast pass early.
        bool watchFolders = false;
    };

    static constexpr std::size_t candidateLimit = 400;
    static constexpr std::size_t activeLimit = 40;
    static constexpr std::size_t maxTracked = 1000;
    static constexpr std::size_t firstAppendLimit = 500;
    static constexpr int backfillBudget = 4;

    static std::shared_ptr<TerminalMirrorEngine> make(Configuration configuration);
    ~TerminalMirrorEngine() override;

    /// Starts or restarts the loop; the first full pass runs after `initialDelay`.
    platform::Async<void> start(std::chrono::duration<double> initialDelay);
    /// Stops the loop and returns once it has ended: a pass in flight ends at its next check without
    /// saving or reporting, and nothing of the loop (clock, sleeper, writer) runs after this returns.
    platform::Async<void> stop();
    /// One full pass; returns at once while another pass runs.
    platform::Async<void> tick();
    /// One fast pass over the running mirrored sessions whose transcript grew.
    platform::Async<void> fastTick();
    /// Stops, then archives every mirrored session not yet ended and marks it ended.
    platform::Async<void> stopAndEndRunning();
    /// Stops, deletes every relay session that mirrors a Claude Code session of this computer
    /// (relay-only copies too) and clears the local state.
    platform::Async<MirrorPurgeResult> purgeAll(std::optional<UsageAccountContext> context);
    /// The daemon took the session over: its relay mirror is closed and no pass mirrors it again.
    platform::Async<void> markHandedOff(std::string claudeSessionId);
    /// Relay session ids of the sessions the state file marks running.
    platform::Async<std::vector<std::string>> runningPeltoSessionIds();
    platform::Async<TerminalMirrorStatus> status();
    /// The wait after a full pass.
    platform::Async<std::chrono::duration<double>> nextDelay();

    /// The sessions of validated registry entries run by one of the daemon's processes or by a direct
    /// child of one; asks the daemon only when there are entries.
    static platform::Async<std::set<std::string>>
    daemonOwnedClaudeIds(std::optional<std::vector<ClaudeRegistryEntry>> entries,
                         std::shared_ptr<PeltoDaemonListing> listing, ParentPids parentPids);
    /// The parents of the live processes among `pids`, from the process table.
    static std::map<std::int32_t, std::int32_t> parentPids(const std::set<std::int32_t>& pids);

    /// Something changed under the projects folder: in the loop's fast window the next fast pass
    /// starts early (at most one pass per 250 ms). Callable from any thread.
    void noteChange();

private:
    struct Credentials {
        UsageAccountContext context;
        platform::Bytes keySeed;
    };

    explicit TerminalMirrorEngine(Configuration configuration);

    static platform::Async<void> runLoop(std::weak_ptr<TerminalMirrorEngine> weak,
                                         std::shared_ptr<MirrorLoopWake> wake,
                                         std::chrono::duration<double> initialDelay,
                                         platform::Sleeper* sleeper, const platform::Clock* clock);

    Time now() const;
    std::optional<Credentials> credentials(const std::optional<UsageAccountContext>& override) const;
    MirrorStateStore storeFor(const UsageAccountContext& context) const;
    void setProblem(const std::string& text);
    void reportStatus();
    std::chrono::duration<double> nextDelayOnStrand() const;
    bool hasRunningSessionsOnStrand() const;
    /// The last full pass left a session unmirrored because the daemon gate was shut, and the gate
    /// has opened since: the next full pass need not wait out the pacing.
    bool gateOpenedOnStrand() const;
    void stopOnStrand();
    /// stopOnStrand, then waits until every loop started has ended.
    platform::Async<void> stopAndWaitOnStrand();

    platform::Async<void> tickOnStrand();
    platform::Async<void> fastTickOnStrand();
    /// Entries written by a hand-off while a pass was in flight win over the pass's copy.
    void applyHandOffs(MirrorState& state) const;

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
    void pruneEphemerals(const std::set<std::string>& keeping, const std::set<std::string>& candidates);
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

    Configuration config_;
    const platform::Clock& clock_;
    platform::Sleeper& sleeper_;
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
    std::optional<Time> startedAt_;
    std::optional<platform::TaskHandle> loop_;
    /// The end of each loop task started, which stop() waits for (a restart leaves the old loop to end).
    std::vector<platform::OneShotEvent> loopEnds_;
    std::shared_ptr<MirrorLoopWake> wake_;
    std::shared_ptr<platform::FolderWatch> watch_;
    std::map<std::string, int> quietTicks_;
    std::map<std::string, Time> lastAlive_;
    std::set<std::string> keyVerified_;
    std::set<std::string> takeoverBlocked_;
    std::optional<std::string> lastProblem_;
    bool polling_ = false;
    /// The latest full pass found a new session while the daemon gate was shut.
    bool heldAtGate_ = false;
    std::uint64_t generation_ = 0;
    int consecutiveFailures_ = 0;
    struct ProbeCache {
        Time at;
        std::set<std::string> directories;
    };
    std::optional<ProbeCache> cachedProbe_;
    /// Records of sessions handed off while a pass was in flight.
    std::map<std::string, MirrorSessionState> handOffs_;
    TerminalMirrorStatus status_;
};

} // namespace zentrova::app
