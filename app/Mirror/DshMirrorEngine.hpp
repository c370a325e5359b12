#pragma once
// Mirrors the dsh agent sessions of this computer into relay sessions. An actor built like the Codex
// engine: its loop runs a discovery pass over the dsh session files (every 10 s while sessions run,
// else 30 s, backing off to 120 s after failures, the same wait rule); each pass hands the selected
// sessions to the per-session sync, which reads their complete new Zstandard frames within a byte
// budget, converts the events and appends them, and keeps the relay session's running state, reply
// preview, turn pushes and list hints. Clock, sleeper, scanner, writer factory, presence and push
// sender are injected, so every timing rule runs in virtual time in tests.

#include "app/Daemon/UsageAccountContext.hpp"
#include "app/Mirror/BackgroundDirectoryCache.hpp"
#include "app/Mirror/BackgroundProbing.hpp"
#include "app/Mirror/DshSessionCandidate.hpp"
#include "app/Mirror/DshSessionScanner.hpp"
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
#include <string>
#include <string_view>
#include <vector>

namespace zentrova::app {

class DshMirrorEngine final : public platform::Actor, public std::enable_shared_from_this<DshMirrorEngine> {
public:
    using WallTime = std::chrono::system_clock::time_point;
    using WriterFactory = std::function<kit::MirrorSessionWriter(const UsageAccountContext& context,
                                                                 const platform::Bytes& keySeed)>;

    struct Collaborators {
        DshSessionScanner scanner;
        std::function<TerminalMirrorSettings()> settings;
        /// Whether dsh mirroring is switched on; read before and during every pass.
        std::function<bool()> dshEnabled;
        std::function<std::optional<UsageAccountContext>()> context;
        WriterFactory writerFactory;
        std::shared_ptr<MirrorPresence> presence;
        std::shared_ptr<const MirrorPushSending> push;
        std::shared_ptr<MirrorPushLimiter> limiter;
        /// The terminal mirror state folder's "dsh" subfolder.
        std::filesystem::path stateDirectory;
        std::shared_ptr<BackgroundProbing> backgroundProbe;
        std::string hostName;
        std::shared_ptr<platform::Clock> clock;
        std::shared_ptr<platform::Sleeper> sleeper;
        std::function<void(const TerminalMirrorStatus&)> onStatus;
        std::function<void(const std::string&)> onProblem;
    };

    // Limits of a pass.
    static constexpr std::size_t candidateLimit = 1000;
    static constexpr int trackedLimit = 400;
    static constexpr int newMirrorsPerPass = 12;
    static constexpr std::chrono::seconds checkpointInterval{5};
    static constexpr std::size_t maxTracked = 3000;
    static constexpr int backfillBudget = 4;
    // Limits of a sync.
    static constexpr std::chrono::seconds readyAge{60};
    static constexpr std::chrono::seconds quietAge{45};
    static constexpr std::chrono::seconds aliveInterval{25};
    static constexpr std::size_t firstSightMessageCap = 300;
    static constexpr std::string_view subagentOrigin = "subagent";
    static constexpr std::string_view singleRun = "single-run";

    /// `executor` runs the actor's strand (the shared pool unless a test gives its own).
    static std::shared_ptr<DshMirrorEngine> make(Collaborators collaborators,
                                                 std::optional<platform::Executor> executor = std::nullopt);
    ~DshMirrorEngine() override;

    /// Starts (or restarts) the loop; the first pass runs after `initialDelay`.
    platform::Async<void> start(std::chrono::milliseconds initialDelay);
    /// Stops the loop and forgets per-run memory; a pass suspended meanwhile stores nothing more.
    platform::Async<void> stop();
    /// Stops, then archives the relay sessions of the running dsh sessions.
    platform::Async<void> stopAndEndRunning();
    /// Stops, then deletes every relay session that mirrors one of this computer's dsh sessions for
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

    DshMirrorEngine(Collaborators collaborators, std::optional<platform::Executor> executor);

    std::optional<Account> credentials(const std::optional<UsageAccountContext>& override) const;
    MirrorStateStore store(const UsageAccountContext& context) const;
    bool switchedOn(const TerminalMirrorSettings& settings) const;
    void stopOnStrand();
    void setProblem(const std::string& text);
    void publishStatus();
    platform::Async<void> pass();
    platform::Async<void> backfillHints(MirrorState& state, const kit::MirrorSessionWriter& writer,
                                        const UsageAccountContext& context,
                                        const std::vector<DshSessionCandidate>& candidates, int budget);
    platform::Async<void> sync(const DshSessionCandidate& candidate, MirrorSessionState& session,
                               const TerminalMirrorSettings& settings, const UsageAccountContext& context,
                               const kit::MirrorSessionWriter& writer, WallTime reference);
    kit::MirrorSessionDescriptor descriptor(const std::string& sessionId, const UsageAccountContext& context,
                                            const std::string& path, std::string name) const;
    static void save(const MirrorStateStore& store, const MirrorState& state);

    Collaborators c_;
    MirrorTurnNotifier notifier_;
    BackgroundDirectoryCache backgroundDirs_;
    platform::TaskHandle loop_;
    std::map<std::string, int> quietTicks_;
    std::map<std::string, WallTime> lastAlive_;
    std::optional<std::string> lastProblem_;
    bool polling_ = false;
    std::uint64_t generation_ = 0;
    int consecutiveFailures_ = 0;
    TerminalMirrorStatus status_;
};

} // namespace zentrova::app
