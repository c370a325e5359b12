#pragma once
// Mirrors the dsh agent sessions of this computer into relay sessions. An actor built like the Codex
// engine: its loop runs a discovery pass over the dsh session files (every 10 s while sessions run,
// else 30 s, backing off to 120 s after failures, the same wait rule); each pass hands the selected
// sessions to the per-session sync, which reads their complete new Zstandard frames within a byte
// budget, converts the events and appends them, and keeps the relay session's running state, reply
// preview, turn pushes and list hints. Clock, sleeper, scanner, writer factory, presence and push
// sender are injected, so every timing rule runs in virtual time in tests.

#include "app/Mirror/Engines/MirrorEngineCore.hpp"
#include "app/Mirror/Probes/BackgroundDirectoryCache.hpp"
#include "app/Mirror/Probes/BackgroundProbing.hpp"
#include "app/Mirror/Transcripts/DshSessionCandidate.hpp"
#include "app/Mirror/Transcripts/DshSessionScanner.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova::app {

class DshMirrorEngine final : public MirrorEngineCore {
public:
    struct Collaborators : MirrorEngineCore::Shared {
        DshSessionScanner scanner;
        /// Whether dsh mirroring is switched on; read before and during every pass.
        std::function<bool()> dshEnabled;
        std::shared_ptr<BackgroundProbing> backgroundProbe;
    };

    // Limits of a pass.
    static constexpr std::size_t candidateLimit = 1000;
    static constexpr int trackedLimit = 400;
    static constexpr int newMirrorsPerPass = 12;
    static constexpr std::size_t maxTracked = 3000;
    static constexpr int backfillBudget = 4;
    // Limits of a sync.
    static constexpr std::chrono::seconds quietAge{45};
    static constexpr std::size_t firstSightMessageCap = 300;
    static constexpr std::string_view subagentOrigin = "subagent";
    static constexpr std::string_view singleRun = "single-run";

    /// `executor` runs the actor's strand: the application's pool, or a test's own.
    static std::shared_ptr<DshMirrorEngine> make(Collaborators collaborators, platform::Executor executor) {
        return std::shared_ptr<DshMirrorEngine>(
            new DshMirrorEngine(std::move(collaborators), std::move(executor)));
    }
    ~DshMirrorEngine() override;

private:
    DshMirrorEngine(Collaborators collaborators, platform::Executor executor);

    platform::Async<bool> syncAll(Pass& pass) override;
    std::size_t stateCap() const override { return maxTracked; }
    bool switchedOn(const TerminalMirrorSettings& settings) const override;
    std::vector<std::string> sessionIdsOnDisk() const override;
    platform::Async<void> backfill(Pass& pass) override;
    std::vector<std::pair<std::filesystem::path, int>> watchedFolders() const override;

    platform::Async<void> sync(const DshSessionCandidate& candidate, MirrorSessionState& session,
                               const TerminalMirrorSettings& settings, const UsageAccountContext& context,
                               const kit::MirrorSessionWriter& writer, WallTime reference);

    DshSessionScanner scanner_;
    std::function<bool()> dshEnabled_;
    BackgroundDirectoryCache backgroundDirs_;
    /// The listing of the pass in flight, for its hint backfill.
    std::vector<DshSessionCandidate> candidates_;
};

} // namespace zentrova::app
