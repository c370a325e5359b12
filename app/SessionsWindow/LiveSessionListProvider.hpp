#pragma once
// The agent sessions on this computer now: the daemon's children, the Claude Code, Codex and dsh
// transcript files changed lately and the Claude Code session registry, merged into one list (a
// daemon session whose file was found is listed once, as the daemon's), with background runs marked.
// Nothing is cached between calls; the work of one call is bounded by the scan limits.

#include "app/Mirror/Probes/BackgroundProbing.hpp"
#include "app/Mirror/Transcripts/CodexRolloutCandidate.hpp"
#include "app/Mirror/Transcripts/CodexRolloutScanner.hpp"
#include "app/Mirror/Transcripts/DshSessionCandidate.hpp"
#include "app/Mirror/Transcripts/DshSessionScanner.hpp"
#include "app/Mirror/Transcripts/TerminalSessionCandidate.hpp"
#include "app/Mirror/Transcripts/TerminalSessionHead.hpp"
#include "app/Mirror/Transcripts/TerminalSessionScanner.hpp"
#include "app/Sessions/ClaudeLiveStatus.hpp"
#include "app/Sessions/ClaudeSessionRegistryReading.hpp"
#include "app/Sessions/DaemonSessionChild.hpp"
#include "app/Sessions/DaemonSessionLister.hpp"
#include "app/SessionsWindow/SessionListProviding.hpp"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace zentrova::platform {
class ProcessListing;
}

namespace zentrova::app {

class LiveSessionListProvider final : public SessionListProviding {
public:
    /// What the first lines of a Codex or dsh file tell.
    struct FileHead {
        std::optional<std::string> cwd;
        std::optional<std::string> firstUserText;
        friend bool operator==(const FileHead&, const FileHead&) = default;
    };
    struct TerminalScan {
        TerminalSessionCandidate candidate;
        TerminalSessionHead head;
    };
    struct CodexScan {
        CodexRolloutCandidate candidate;
        FileHead head;
        bool hasFollowUp = false;
    };
    struct DshScan {
        DshSessionCandidate candidate;
        FileHead head;
        bool hasFollowUp = false;
    };
    /// Each list newest file first, as its scanner found them.
    struct Scan {
        std::vector<TerminalScan> terminal;
        std::vector<CodexScan> codex;
        std::vector<DshScan> dsh;
    };

    static constexpr std::size_t claudeHeadBytes = 262'144;
    static constexpr std::size_t claudeHeadLines = 200;
    static constexpr std::size_t codexHeadBytes = 131'072;
    static constexpr std::size_t dshHeadFrames = 8;

    struct Options {
        DaemonSessionLister lister;
        TerminalSessionScanner scanner;
        std::shared_ptr<ClaudeSessionRegistryReading> registry;
        CodexRolloutScanner codexScanner;
        DshSessionScanner dshScanner;
        std::chrono::duration<double> terminalWindow{604'800};
        int codexWindowDays = 30;
        int dshWindowDays = 30;
        std::size_t candidateLimit = 80;
        /// A file changed at most this long ago counts as running when nothing better is known.
        double hotWindow = 90;
        /// Required: a fresh probe for every call (`standard` gives the background probe over the
        /// application's process table).
        std::function<std::unique_ptr<BackgroundProbing>()> makeBackgroundProbe;
        /// Required: the application's pool, where the daemon's list is asked.
        std::optional<platform::Executor> pool;
    };

    /// Throws `std::invalid_argument` without a pool or a background probe.
    explicit LiveSessionListProvider(Options options);
    /// The provider over this user's agent homes (below the read-only home path) and the daemon's
    /// state file in `homeDataDirectory`, asking the daemon on `pool` and reading background runs
    /// from `processes` (required); a null `transport` is the process's control transport.
    static std::unique_ptr<LiveSessionListProvider>
    standard(const std::filesystem::path& homeDataDirectory,
             std::shared_ptr<DaemonControlTransport> transport, platform::Executor pool,
             std::shared_ptr<const platform::ProcessListing> processes);

    const Options& options() const { return options_; }

    platform::Async<Listing> listSessions(Date now) override;
    /// Always empty: archived sessions come only from the database.
    platform::Async<std::vector<SessionItem>> archivedItems(Date now) override;

    /// The local files, read in the calling thread.
    Scan scanFiles(Date now) const;
    /// At most the first 128 KiB of the rollout, converted; an unreadable file tells nothing.
    static CodexScan codexScan(const CodexRolloutCandidate& candidate);

    /// Pure: one item per daemon child, then the unclaimed Claude Code, Codex and dsh files.
    static std::vector<SessionItem> merge(const std::vector<DaemonSessionChild>& daemon, const Scan& scan,
                                          const std::map<std::string, ClaudeLiveStatus>& registryStatuses,
                                          const std::set<std::string>& registryRunning, Date now,
                                          double hotWindow);
    static std::string daemonTitle(const std::string& label, const std::string& project, const Scan& scan,
                                   const std::optional<SessionTranscriptRef>& transcript);

private:
    Options options_;
};

} // namespace zentrova::app
