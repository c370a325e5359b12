#pragma once
// Mirrors the Codex CLI threads of this computer into relay sessions. An actor: its loop runs a
// discovery pass over the rollout files (every 10 s while threads run, else 30 s, backing off to
// 120 s after failures); each pass hands the selected rollouts to the per-thread sync, which reads
// their complete new lines, converts and appends them, and keeps the relay session's running state,
// reply preview, prompt and turn pushes. Clock, sleeper, scanner, probe, writer factory, presence
// and push sender are injected, so every timing rule runs in virtual time in tests.

#include "app/Daemon/UsageAccountContext.hpp"
#include "app/Mirror/ClaudeProcessProbing.hpp"
#include "app/Mirror/CodexPromptTracker.hpp"
#include "app/Mirror/CodexRolloutCandidate.hpp"
#include "app/Mirror/CodexRolloutScanner.hpp"
#include "app/Mirror/MirrorPresence.hpp"
#include "app/Mirror/MirrorPushLimiter.hpp"
#include "app/Mirror/MirrorPushSending.hpp"
#include "app/Mirror/MirrorSessionState.hpp"
#include "app/Mirror/MirrorState.hpp"
#include "app/Mirror/MirrorStateStore.hpp"
#include "app/Mirror/MirrorTurnNotifier.hpp"
#include "app/Mirror/TerminalMirrorEngine.hpp"
#include "app/Mirror/TerminalMirrorSettings.hpp"
#include "app/Mirror/TerminalMirrorStatus.hpp"
#include "kit/Mirror/MirrorSessionWriter.hpp"
#include "platform/runtime/Actor.hpp"
#include "platform/runtime/Clock.hpp"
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
#include <utility>
#include <vector>

namespace zentrova::app {

class CodexMirrorEngine final : public platform::Actor,
                                public std::enable_shared_from_this<CodexMirrorEngine> {
public:
    using WallTime = std::chrono::system_clock::time_point;
    using WriterFactory = std::function<kit::MirrorSessionWriter(const UsageAccountContext& context,
                                                                 const platform::Bytes& keySeed)>;

    struct Collaborators {
        CodexRolloutScanner scanner;
        std::shared_ptr<const ClaudeProcessProbing> probe;
        std::function<TerminalMirrorSettings()> settings;
        /// The window in days; `windowDaysFromDefault` turns the stored user default into one.
        std::function<int()> windowDays;
        std::function<std::optional<UsageAccountContext>()> context;
        WriterFactory writerFactory;
        std::shared_ptr<MirrorPresence> presence;
        std::shared_ptr<const MirrorPushSending> push;
        std::shared_ptr<MirrorPushLimiter> limiter;
        /// The terminal mirror state folder's "codex" subfolder.
        std::filesystem::path stateDirectory;
        std::string hostName;
        std::shared_ptr<platform::Clock> clock;
        std::shared_ptr<platform::Sleeper> sleeper;
        std::function<void(const TerminalMirrorStatus&)> onStatus;
        std::function<void(const std::string&)> onProblem;
    };

    // Limits of a pass and a sync.
    static constexpr std::size_t candidateLimit = 2000;
    static constexpr int newMirrorsPerPass = 12;
    static constexpr std::chrono::seconds probeAge{45};
    static constexpr std::chrono::seconds probeReuse{10};
    static constexpr std::chrono::seconds checkpointInterval{5};
    static constexpr int backfillBudget = 8;
    static constexpr std::size_t maxTracked = 1000;
    static constexpr std::int64_t stateRevision = 2;
    static constexpr std::uint64_t tailThreshold = 8 * 1024 * 1024;
    static constexpr std::chrono::seconds readyAge{60};
    static constexpr std::chrono::seconds activeAge{45};
    static constexpr std::chrono::seconds openTurnWindow{900};
    static constexpr std::size_t firstSightMessageCap = 300;
    static constexpr std::chrono::seconds aliveInterval{25};
    static constexpr std::string_view execBackground = "exec-mode";

    /// `executor` runs the actor's strand (the shared pool unless a test gives its own).
    static std::shared_ptr<CodexMirrorEngine> make(Collaborators collaborators,
                                                   std::optional<platform::Executor> executor = std::nullopt);
    ~CodexMirrorEngine() override;

    /// The stored "codexMirrorWindowDays": missing, zero or negative gives 30, larger values stop at 365.
    static int windowDaysFromDefault(std::optional<std::int64_t> stored);
    /// The loop's wait after a pass.
    static std::chrono::seconds nextWait(int consecutiveFailures, int runningCount);

    /// Starts (or restarts) the loop; the first pass runs after `initialDelay`.
    platform::Async<void> start(std::chrono::milliseconds initialDelay);
    /// Stops the loop and forgets per-run memory; a pass suspended meanwhile stores nothing more.
    platform::Async<void> stop();
    /// Stops, then archives the relay sessions of the running threads.
    platform::Async<void> stopAndEndRunning();
    /// Stops, then deletes every relay session that mirrors one of this computer's Codex threads for
    /// the account (known locally or reported by the relay) and clears the state file.
    platform::Async<MirrorPurgeResult> purgeAll(std::optional<UsageAccountContext> context);
    platform::Async<std::vector<std::string>> runningPeltoSessionIds();
    /// One discovery pass; returns at once while another runs.
    platform::Async<void> tick();
    platform::Async<TerminalMirrorStatus> status();

private:
    friend struct MirrorPassLoop;

    struct Account {
        UsageAccountContext context;
        platform::Bytes keySeed;
    };
    struct ProbeResult {
        WallTime at;
        std::set<std::string> directories;
    };

    CodexMirrorEngine(Collaborators collaborators, std::optional<platform::Executor> executor);

    std::optional<Account> credentials(const std::optional<UsageAccountContext>& override) const;
    MirrorStateStore store(const UsageAccountContext& context) const;
    void stopOnStrand();
    void setProblem(const std::string& text);
    void publishStatus();
    std::set<std::string> probeDirectories(WallTime now);
    platform::Async<void> pass();
    platform::Async<void> backfillBackground(MirrorState& state, const kit::MirrorSessionWriter& writer,
                                             const UsageAccountContext& context, int budget);
    platform::Async<void> sync(const CodexRolloutCandidate& candidate, MirrorSessionState& session,
                               const TerminalMirrorSettings& settings, const UsageAccountContext& context,
                               const kit::MirrorSessionWriter& writer, WallTime reference,
                               const std::set<std::string>& processDirectories, bool isNewestInDirectory);
    kit::MirrorSessionDescriptor descriptor(const std::string& threadId, const UsageAccountContext& context,
                                            const std::string& path, std::string name) const;
    void writeCheckpoint(const MirrorStateStore& store, const MirrorState& state) const;

    Collaborators c_;
    MirrorTurnNotifier notifier_;
    std::map<std::string, CodexPromptTracker> promptTrackers_;
    platform::TaskHandle loop_;
    std::map<std::string, int> quietTicks_;
    std::map<std::string, WallTime> lastAlive_;
    std::map<std::string, bool> openTurns_;
    std::optional<std::string> lastProblem_;
    bool polling_ = false;
    std::uint64_t generation_ = 0;
    int consecutiveFailures_ = 0;
    std::optional<ProbeResult> cachedProbe_;
    TerminalMirrorStatus status_;
};

} // namespace zentrova::app
