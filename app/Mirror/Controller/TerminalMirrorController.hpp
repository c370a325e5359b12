#pragma once
// The one object through which the application drives terminal mirroring: the user's choices (on or
// off, decided, excluded projects, dsh on or off) kept in the defaults store, the three engines with
// their start, stop, tick and purge, the owner claim owner-mac.json for the daemon, the notify state
// for the phone, and a 2-second observer that republishes the engines' statuses and condenses them
// into one status line. Lives on the main queue: every operation is called there and its observers
// are told only of real changes. Engine work runs in tasks it starts and does not await, except the
// purge, shutdown and the running-session list.

#include "app/Mirror/Controller/MirrorEngineControl.hpp"
#include "app/Mirror/Controller/MirrorOwnerClaims.hpp"
#include "app/Mirror/Controller/MirrorSettingsBox.hpp"
#include "app/Mirror/Controller/OwnerClaimSchedule.hpp"
#include "app/Mirror/Engines/TerminalMirrorStatus.hpp"
#include "app/Sessions/UsageAccountContext.hpp"
#include "platform/DefaultsStore.hpp"
#include "platform/runtime/Async.hpp"
#include "platform/runtime/Clock.hpp"
#include "platform/runtime/Runtime.hpp"
#include "platform/runtime/Sleeper.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova::app {

class TerminalMirrorController final : public std::enable_shared_from_this<TerminalMirrorController> {
public:
    using WallTime = std::chrono::system_clock::time_point;

    static constexpr std::string_view enabledKey = "terminalMirrorEnabled";
    static constexpr std::string_view excludedKey = "terminalMirrorExcludedProjects";
    static constexpr std::string_view dshEnabledKey = "dshMirrorEnabled";
    static constexpr std::chrono::milliseconds claudeStartDelay{3000};
    static constexpr std::chrono::milliseconds codexStartDelay{5000};
    static constexpr std::chrono::milliseconds dshStartDelay{7000};
    static constexpr std::chrono::seconds observerInterval{2};

    struct Parts {
        std::shared_ptr<platform::DefaultsStore> defaults;
        /// Shared with the engines' settings providers; the controller sets it from the stored choices.
        std::shared_ptr<MirrorSettingsBox> box;
        std::shared_ptr<MirrorEngineControl> claude;
        std::shared_ptr<MirrorEngineControl> codex;
        std::shared_ptr<MirrorEngineControl> dsh;
        std::shared_ptr<MirrorServiceControl> openStatus;
        /// The notify publisher's `publish(enabled:explicitlyOff:)`.
        std::function<platform::Async<void>(bool enabled, bool explicitlyOff)> publishNotify;
        /// The presence's `disconnect()`.
        std::function<platform::Async<void>()> disconnectPresence;
        /// Called on the main queue: whether the application holds account credentials now.
        std::function<bool()> credentialsBound;
        /// The terminal mirror state folder; owner-mac.json lies directly in it.
        std::filesystem::path stateDirectory;
        /// The main queue's executor, where the controller's tasks run.
        platform::Executor mainExecutor;
        /// Required: the claims' clock and the status observer's sleeper (the application's).
        std::shared_ptr<const platform::Clock> clock;
        std::shared_ptr<platform::Sleeper> sleeper;
        /// The process id written into the claim; this process's by default.
        std::optional<std::int32_t> pid;
    };

    /// The stored choices: on (absent is off), decided (any value stored), the exclusions (absent is
    /// none) and dsh (a stored flag, else on).
    struct Choices {
        bool enabled = false;
        bool decided = false;
        std::vector<std::string> excludedProjects;
        bool dshEnabled = true;
    };
    static Choices readChoices(const platform::DefaultsStore& defaults);
    /// The stored "dshMirrorEnabled": its flag, true when absent or not a flag.
    static bool dshEnabledFromDefaults(const platform::DefaultsStore& defaults);

    /// Builds the controller over its parts; nothing starts until `sync()`. Throws
    /// `std::invalid_argument` without a clock or sleeper.
    static std::shared_ptr<TerminalMirrorController> make(Parts parts);

    // Observed state.
    bool enabled() const { return enabled_; }
    bool decided() const { return decided_; }
    const std::vector<std::string>& excludedProjects() const { return excludedProjects_; }
    bool dshEnabled() const { return dshEnabled_; }
    /// The engines' statuses as last read. Of a status's `lastSyncAt` only whether there was a pass
    /// is observed: a later pass's time alone changes nothing the controller shows.
    const TerminalMirrorStatus& status() const { return status_; }
    const TerminalMirrorStatus& codexStatus() const { return codexStatus_; }
    const TerminalMirrorStatus& dshStatus() const { return dshStatus_; }
    /// `observer` is called on the main queue after each change of the observed state (every view of
    /// the model is drawn again then).
    void addObserver(std::function<void()> observer);

    // Derived values.
    std::string statusText() const;
    bool statusIsProblem() const;
    std::vector<std::string> projectChoices() const;
    std::map<std::string, std::string> knownProjectAgents() const;
    /// "Claude Code、Codex 和 dsh" as the settings pages name what is mirrored.
    static std::string mirroredAgentNames();
    static std::string dshMirrorLabel();

    // Operations (main queue).
    void sync();
    void setEnabled(bool on);
    void setExcluded(const std::string& path, bool excluded);
    void setDshEnabled(bool on);
    void turnOffLocally();
    platform::Async<MirrorPurgeResult> purgeServerCopies(std::optional<UsageAccountContext> context);
    platform::Async<void> shutdown();
    platform::Async<std::vector<std::string>> runningSessionIds();
    void attachStatusObserver();
    void publishOwnerClaim();

    const OwnerClaimSchedule& claimSchedule() const { return claimSchedule_; }
    /// Claims still being read or written off the main queue.
    int claimWritesPending() const { return claimWriter_->pending; }

private:
    /// Orders claim writes: a claim whose ids are still being read never lands after a newer one.
    struct ClaimWriter {
        std::mutex lock;
        std::uint64_t written = 0;
        /// Whether the state folder was there at the last claim written; under `lock`.
        bool folderSeen = false;
        /// Touched on the main queue only.
        int pending = 0;

        /// Writes claim `sequence` into `directory`, with `lock` held. A failure is left to the next
        /// due claim, and so is a folder that went since the last claim: a removal of the data
        /// folder may be under way (rm -r empties a folder before it removes it), and the folder
        /// made again in it now would fail the user's removal.
        void write(const std::filesystem::path& directory, const MirrorOwnerClaims::File& file,
                   std::uint64_t sequence);
    };

    explicit TerminalMirrorController(Parts parts);

    void publishNotifyState();
    void writeOffClaim();
    void spawn(std::function<platform::Async<void>()> body);
    template <class T>
    void assign(T& field, T value);
    /// Stores an engine's status, and notifies when it changed more than its last pass's time.
    void assignStatus(TerminalMirrorStatus& field, TerminalMirrorStatus value);
    void notify();
    static platform::Async<void> observe(std::weak_ptr<TerminalMirrorController> weak,
                                         std::shared_ptr<platform::Sleeper> sleeper);
    platform::Async<void> refreshStatuses();

    Parts p_;
    bool enabled_ = false;
    bool decided_ = false;
    std::vector<std::string> excludedProjects_;
    bool dshEnabled_ = true;
    TerminalMirrorStatus status_;
    TerminalMirrorStatus codexStatus_;
    TerminalMirrorStatus dshStatus_;
    std::vector<std::function<void()>> observers_;
    std::optional<platform::TaskHandle> observer_;
    OwnerClaimSchedule claimSchedule_;
    std::shared_ptr<ClaimWriter> claimWriter_ = std::make_shared<ClaimWriter>();
    std::uint64_t claimsIssued_ = 0;
};

} // namespace zentrova::app
