#pragma once
// Mirrors the Codex CLI threads of this computer into relay sessions. An actor: its loop runs a
// discovery pass over the rollout files (every 10 s while threads run, else 30 s, backing off to
// 120 s after failures); each pass hands the selected rollouts to the per-thread sync, which reads
// their complete new lines, converts and appends them, and keeps the relay session's running state,
// reply preview, prompt and turn pushes. Clock, sleeper, scanner, probe, writer factory, presence
// and push sender are injected, so every timing rule runs in virtual time in tests.

#include "app/Mirror/Engines/MirrorEngineCore.hpp"
#include "app/Mirror/Probes/ClaudeProcessProbing.hpp"
#include "app/Mirror/Transcripts/CodexPromptTracker.hpp"
#include "app/Mirror/Transcripts/CodexRolloutCandidate.hpp"
#include "app/Mirror/Transcripts/CodexRolloutScanner.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova::app {

class CodexMirrorEngine final : public MirrorEngineCore {
public:
    struct Collaborators : MirrorEngineCore::Shared {
        CodexRolloutScanner scanner;
        std::shared_ptr<const ClaudeProcessProbing> probe;
        /// The window in days; `windowDaysFromDefault` turns the stored user default into one.
        std::function<int()> windowDays;
    };

    // Limits of a pass and a sync.
    static constexpr std::size_t candidateLimit = 2000;
    static constexpr int newMirrorsPerPass = 12;
    static constexpr std::chrono::seconds probeAge{45};
    static constexpr std::chrono::seconds probeReuse{10};
    static constexpr int backfillBudget = 8;
    static constexpr std::size_t maxTracked = 1000;
    static constexpr std::int64_t stateRevision = 2;
    static constexpr std::uint64_t tailThreshold = 8 * 1024 * 1024;
    static constexpr std::chrono::seconds activeAge{45};
    static constexpr std::chrono::seconds openTurnWindow{900};
    static constexpr std::size_t firstSightMessageCap = 300;
    static constexpr std::string_view execBackground = "exec-mode";

    /// `executor` runs the actor's strand: the application's pool, or a test's own.
    static std::shared_ptr<CodexMirrorEngine> make(Collaborators collaborators, platform::Executor executor) {
        return std::shared_ptr<CodexMirrorEngine>(
            new CodexMirrorEngine(std::move(collaborators), std::move(executor)));
    }
    ~CodexMirrorEngine() override;

    /// The stored "codexMirrorWindowDays": missing, zero or negative gives 30, larger values stop at 365.
    static int windowDaysFromDefault(std::optional<std::int64_t> stored);

private:
    struct ProbeResult {
        WallTime at;
        std::set<std::string> directories;
    };

    CodexMirrorEngine(Collaborators collaborators, platform::Executor executor);

    platform::Async<bool> syncAll(Pass& pass) override;
    std::size_t stateCap() const override { return maxTracked; }
    bool switchedOn(const TerminalMirrorSettings& settings) const override { return settings.enabled; }
    std::vector<std::string> sessionIdsOnDisk() const override;
    platform::Async<void> backfill(Pass& pass) override;
    void forgetRunMemory() override;
    void prune(const std::set<std::string>& kept) override;
    void stamp(MirrorState& state) const override { state.codexRev = stateRevision; }
    std::vector<std::pair<std::filesystem::path, int>> watchedFolders() const override;

    std::set<std::string> probeDirectories(WallTime now);
    platform::Async<void> sync(const CodexRolloutCandidate& candidate, MirrorSessionState& session,
                               const TerminalMirrorSettings& settings, const UsageAccountContext& context,
                               const kit::MirrorSessionWriter& writer, WallTime reference,
                               const std::set<std::string>& processDirectories, bool isNewestInDirectory);

    CodexRolloutScanner scanner_;
    std::shared_ptr<const ClaudeProcessProbing> probe_;
    std::function<int()> windowDays_;
    std::map<std::string, CodexPromptTracker> promptTrackers_;
    std::map<std::string, bool> openTurns_;
    std::optional<ProbeResult> cachedProbe_;
};

} // namespace zentrova::app
