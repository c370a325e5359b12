#pragma once
// The engine core that the three mirror engines (Claude Code, Codex, dsh) share. An actor: its loop
// runs a discovery pass, then waits 10 s while sessions run, else 30 s, backing off to 120 s after
// failures; a change under the engine's folders (`noteChange`) starts the next pass early, at most one
// pass per 250 ms. The core owns the loop and stop() (which returns once the loop has ended), ending
// and purging the relay copies, the account lookup, the state file, problem and status reports, and
// the steps that the engines' passes and syncs take alike. What differs is the small interface each
// engine implements below: its pass, the sessions it finds on disk, the per-run memory a stop forgets
// and the hint backfill at the end of a pass; and the few hooks with which the Claude Code engine
// paces its own loop (its fast passes) and ends its sessions (their subagent runs first).

#include "app/Mirror/Engines/MirrorEngineSteps.hpp"
#include "app/Mirror/Engines/MirrorTurnNotifier.hpp"
#include "app/Mirror/Engines/TerminalMirrorStatus.hpp"
#include "app/Mirror/Transcripts/MirrorTurnCompletion.hpp"
#include "app/Push/MirrorAgent.hpp"
#include "app/Push/MirrorPushLimiter.hpp"
#include "app/Push/MirrorPushSending.hpp"
#include "app/Sessions/MirrorPresence.hpp"
#include "app/Sessions/MirrorReplySignal.hpp"
#include "app/Sessions/MirrorSessionState.hpp"
#include "app/Sessions/MirrorState.hpp"
#include "app/Sessions/MirrorStateStore.hpp"
#include "app/Sessions/TerminalMirrorSettings.hpp"
#include "app/Sessions/UsageAccountContext.hpp"
#include "kit/Mirror/MirrorSessionWriter.hpp"
#include "platform/runtime/Actor.hpp"
#include "platform/runtime/Clock.hpp"
#include "platform/runtime/OneShotEvent.hpp"
#include "platform/runtime/Runtime.hpp"
#include "platform/runtime/Sleeper.hpp"

#include <chrono>
#include <cstdint>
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

struct MirrorLoopWake;

class MirrorEngineCore : public platform::Actor, public std::enable_shared_from_this<MirrorEngineCore> {
public:
    using WallTime = std::chrono::system_clock::time_point;
    using WriterFactory = std::function<kit::MirrorSessionWriter(const UsageAccountContext& context,
                                                                 const platform::Bytes& keySeed)>;

    /// What every engine is built with; each engine's own collaborators add to it.
    struct Shared {
        std::function<TerminalMirrorSettings()> settings;
        std::function<std::optional<UsageAccountContext>()> context;
        WriterFactory writerFactory;
        std::shared_ptr<MirrorPresence> presence;
        std::shared_ptr<const MirrorPushSending> push;
        std::shared_ptr<MirrorPushLimiter> limiter;
        /// The engine's subfolder of the terminal mirror state folder.
        std::filesystem::path stateDirectory;
        std::string hostName;
        /// Required: the loop's clock and sleeper (the application's; a test's manual ones).
        std::shared_ptr<const platform::Clock> clock;
        std::shared_ptr<platform::Sleeper> sleeper;
        std::function<void(const TerminalMirrorStatus&)> onStatus;
        std::function<void(const std::string&)> onProblem;
        /// Watch the engine's session folders while the loop runs, so a change starts a pass early.
        bool watchFolders = false;
    };

    ~MirrorEngineCore() override;

    /// The loop's wait after a pass.
    static std::chrono::seconds nextWait(int consecutiveFailures, int runningCount);

    /// Starts (or restarts) the loop; the first pass runs after `initialDelay`.
    platform::Async<void> start(std::chrono::milliseconds initialDelay);
    /// Stops the loop and forgets per-run memory; returns once the loop has ended, so nothing of it
    /// (clock, sleeper, writer) runs after this returns. A pass suspended meanwhile stores nothing more.
    platform::Async<void> stop();
    /// Stops, then ends the relay sessions of the running sessions (`endRunning`).
    platform::Async<void> stopAndEndRunning();
    /// Stops, then deletes every relay session that mirrors one of this computer's sessions for the
    /// account (known locally or reported by the relay) and clears the state file.
    platform::Async<MirrorPurgeResult> purgeAll(std::optional<UsageAccountContext> context);
    platform::Async<std::vector<std::string>> runningPeltoSessionIds();
    /// One discovery pass; returns at once while another runs.
    platform::Async<void> tick();
    platform::Async<TerminalMirrorStatus> status();
    /// Something changed under the engine's folders: the loop's next pass starts early (at most one
    /// pass per 250 ms). Callable from any thread.
    void noteChange();

protected:
    struct Account {
        UsageAccountContext context;
        platform::Bytes keySeed;
    };

    /// One pass's account, state, writer and tallies, from `openPass` to `closePass`.
    struct Pass {
        std::uint64_t generation = 0;
        TerminalMirrorSettings settings;
        Account account;
        MirrorStateStore store;
        MirrorState state;
        kit::MirrorSessionWriter writer;
        WallTime now;
        WallTime lastCheckpoint;
        std::set<std::string> candidateIds;
        std::set<std::string> knownProjects;
        std::optional<std::string> error;
        /// Sessions that got their first relay session in this pass.
        int started = 0;
    };

    /// `markerAgent` is the agent the mirror marker of the engine's relay sessions names; `executor`
    /// (the application's pool) runs the strand and the detached turn pushes. Throws
    /// `std::invalid_argument` without a clock or sleeper.
    MirrorEngineCore(Shared shared, MirrorAgent agent, std::string markerAgent, platform::Executor executor);

    // --- what each engine implements ---

    /// A pass's work between `openPass` and `closePass`: lists the session files (into the pass's
    /// candidate ids) and syncs those that need it. False when the pass must end here.
    virtual platform::Async<bool> syncAll(Pass& pass) = 0;
    /// The most sessions the state file keeps (only ended and never-mirrored ones are dropped).
    virtual std::size_t stateCap() const = 0;
    /// Whether mirroring of this engine's sessions is on under `settings`.
    virtual bool switchedOn(const TerminalMirrorSettings& settings) const = 0;
    /// The session ids of every session file on disk, for a purge.
    virtual std::vector<std::string> sessionIdsOnDisk() const = 0;
    /// Publishes missing list hints for a few sessions at the end of a pass (only with a presence).
    virtual platform::Async<void> backfill(Pass& pass) = 0;
    /// Forgets per-run memory beyond the turn notifier's (on stop).
    virtual void forgetRunMemory() {}
    /// Drops per-session memory of the sessions no longer in the state (end of a pass).
    virtual void prune(const std::set<std::string>& kept) { (void)kept; }
    /// Writes over a state, before each save of a pass, what the engine's file carries beyond the pass's
    /// own copy (the Codex revision; the Claude Code engine's hand-offs taken while the pass waited).
    virtual void stamp(MirrorState& state) const { (void)state; }
    /// The engine's folders, each with how many levels below it hold session files.
    virtual std::vector<std::pair<std::filesystem::path, int>> watchedFolders() const = 0;
    /// A pass begins (no other pass runs): forgets what only the previous pass needed.
    virtual void passBegins() {}
    /// Before the relay copy of a running session whose file is gone is archived (end of a pass).
    virtual platform::Async<void> beforeVanishedEnds(Pass& pass, const std::string& id,
                                                     const MirrorSessionState& entry);
    /// Mirroring ends or is purged: after the loop has ended, before the account is looked up.
    virtual void endingBegins() {}
    /// Ends the relay copies of the running sessions when mirroring is switched off, marking each one
    /// ended whose end succeeded (`MirrorRelayCopies::archiveRunning`).
    virtual platform::Async<void> endRunning(const Account& account, const kit::MirrorSessionWriter& writer,
                                             MirrorState& state);
    /// True when the engine paces its loop itself: `pace` replaces the core's wait after each pass.
    virtual bool pacesItself() const { return false; }
    /// The loop's wait after a pass that began at `began`, for an engine that paces itself; false when
    /// the loop must end. Runs on the strand while the loop holds the engine.
    virtual platform::Async<bool> pace(std::shared_ptr<MirrorLoopWake> wake,
                                       platform::Clock::MonotonicTime began);

    // --- the steps every engine's pass takes alike ---

    /// One pass: returns at once while another runs; `openPass`, the engine's `syncAll`, `closePass`.
    platform::Async<void> pass();
    /// Reads the settings and the account, loads the state: nothing when mirroring is off (the status
    /// says so) or no account is bound (the problem says so).
    std::optional<Pass> openPass();
    /// Before each candidate: false when mirroring went off or the engine was stopped.
    bool stillOn(Pass& pass);
    bool current(const Pass& pass) const { return generation_ == pass.generation; }
    /// The stored entry of a session, or a fresh one.
    static MirrorSessionState entryOf(const Pass& pass, const std::string& id);
    /// Awaits one session's sync and folds its outcome into the pass: a session the relay no longer
    /// holds starts over as one not mirrored before, any other failure becomes the pass error. False
    /// when the engine was stopped meanwhile (the pass must end without storing).
    platform::Async<bool> settle(Pass& pass, platform::Async<void> syncing, MirrorSessionState& entry);
    /// Writes the state at most every 5 s during the candidate loop (failures ignored).
    void checkpoint(Pass& pass);
    /// Ends the sessions whose files are gone, backfills hints, prunes, caps, saves and reports the
    /// status. Returns at the first check that finds the engine stopped.
    platform::Async<void> closePass(Pass& pass);
    void saveQuietly(const MirrorStateStore& store, MirrorState state) const;

    // --- the steps the Codex and dsh engines' syncs take alike ---

    /// An excluded project: deletes the relay copy (a failure is thrown), resets the entry keeping its
    /// path and returns true.
    static platform::Async<bool> leaveIfExcluded(const TerminalMirrorSettings& settings,
                                                 const std::string& directory, MirrorSessionState& session,
                                                 const kit::MirrorSessionWriter& writer);
    /// The daemon drives the session and mirrors it itself: the relay copy goes (a failure ignored) and
    /// the entry is reset, keeping its path, and marked managed.
    static platform::Async<void> leaveToDaemon(const std::string& directory, MirrorSessionState& session,
                                               const kit::MirrorSessionWriter& writer);
    /// A first sight without an agent answer within the ready age waits (a head read in this call is
    /// forgotten with the path, so the next call reads it afresh): true when it must wait.
    static bool waitsForAnswer(MirrorSessionState& session, bool sawAnswer, WallTime::duration age,
                               bool readHead);
    /// Opens (or, for an ended one, reopens) the relay session `described` names and notes the hints it
    /// carried as published.
    static platform::Async<void> open(MirrorSessionState& session, const kit::MirrorSessionWriter& writer,
                                      kit::MirrorSessionDescriptor described);
    /// The messages of converted items that carry a record, under the local ids of their lines; at first
    /// sight only the newest `cap`.
    template <class Items, class LineOf>
    static std::vector<kit::MirrorOutgoingMessage> outgoing(const std::string& id, const Items& items,
                                                            LineOf lineOf, bool firstSight, std::size_t cap);
    /// Appends the messages (nothing when `any` is false) and follows the reply preview.
    platform::Async<void> appendAndPreview(MirrorSessionState& session, const std::string& id, bool any,
                                           std::vector<kit::MirrorOutgoingMessage> messages,
                                           const std::vector<MirrorReplySignal>& signals,
                                           const UsageAccountContext& context,
                                           const kit::MirrorSessionWriter& writer, WallTime now);
    /// Pushes the turn the completions announce, in a task of its own.
    void announce(const std::vector<MirrorTurnCompletion>& completions, const std::string& id,
                  const std::string& relayId, WallTime now);
    /// A running session is kept alive every 25 s; one quiet for two calls (or at first sight) is
    /// archived and marked ended: true when this call ended it.
    platform::Async<bool> keepAliveOrEnd(MirrorSessionState& session, const std::string& id,
                                         const std::string& relayId, bool running, bool firstSight,
                                         WallTime now, const kit::MirrorSessionWriter& writer);
    /// A descriptor of one of this engine's sessions.
    kit::MirrorSessionDescriptor descriptor(const std::string& id, const UsageAccountContext& context,
                                            const std::string& path, std::string name) const;
    /// `key`'s text in the interface language.
    static std::string localized(const std::string& key);

    std::optional<Account> credentials(const std::optional<UsageAccountContext>& override) const;
    MirrorStateStore store(const UsageAccountContext& context) const;
    void setProblem(const std::string& text);
    void publishStatus();

    Shared s_;
    /// The executor the strand was made on, for work detached from the strand.
    platform::Executor executor_;
    MirrorAgent agent_;
    std::string markerAgent_;
    MirrorTurnNotifier notifier_;
    std::map<std::string, int> quietTicks_;
    std::map<std::string, WallTime> lastAlive_;
    std::uint64_t generation_ = 0;
    int consecutiveFailures_ = 0;
    TerminalMirrorStatus status_;
    /// The latest start of the loop.
    std::optional<WallTime> startedAt_;
    /// A pass is in progress (the Claude Code engine's fast passes take it too).
    bool polling_ = false;

private:
    static platform::Async<void> runLoop(std::weak_ptr<MirrorEngineCore> weak,
                                         std::shared_ptr<MirrorLoopWake> wake,
                                         std::chrono::milliseconds initialDelay);
    void stopOnStrand();

    std::optional<std::string> lastProblem_;
    platform::TaskHandle loop_;
    std::vector<platform::OneShotEvent> loopEnds_;
    std::shared_ptr<MirrorLoopWake> wake_;
    std::shared_ptr<platform::FolderWatch> watch_;
};

template <class Items, class LineOf>
std::vector<kit::MirrorOutgoingMessage> MirrorEngineCore::outgoing(const std::string& id, const Items& items,
                                                                   LineOf lineOf, bool firstSight,
                                                                   std::size_t cap) {
    std::vector<kit::MirrorOutgoingMessage> messages;
    for (const auto& item : items) {
        if (!item.output.record)
            continue;
        const auto& record = *item.output.record;
        messages.push_back({kit::MirrorSessionWriter::localId(id, lineOf(item)),
                            platform::Bytes(record.begin(), record.end())});
    }
    if (firstSight && messages.size() > cap)
        messages.erase(messages.begin(), messages.end() - std::ptrdiff_t(cap));
    return messages;
}

} // namespace zentrova::app
