#pragma once
// One one-click install job for one agent tool: preflight and plan, Node.js first when needed, the
// verified install command, locating the tool with a PATH hint, the verified check command and the
// wait for the user's login. Every change is reported as an AgentInstallStatus, every progress line
// goes to the job's log.

#include "app/Agents/AgentCLI.hpp"
#include "app/Agents/AgentLocation.hpp"
#include "app/Agents/InstallLogWriter.hpp"
#include "app/Agents/InstallProbing.hpp"
#include "app/Agents/InstallProcessRunning.hpp"
#include "app/Agents/NodeProvisioning.hpp"
#include "app/Agents/TerminalCommandOpening.hpp"
#include "kit/Agents/AgentInstallDecision.hpp"
#include "kit/Agents/AgentInstallFacts.hpp"
#include "kit/Agents/AgentInstallStatus.hpp"
#include "platform/runtime/Actor.hpp"
#include "platform/runtime/Clock.hpp"
#include "platform/runtime/SharedTask.hpp"
#include "platform/runtime/Sleeper.hpp"

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zentrova::app {

class AgentInstaller final : public platform::Actor, public std::enable_shared_from_this<AgentInstaller> {
public:
    using Environment = std::map<std::string, std::string>;
    using Readiness = std::function<platform::Async<std::optional<bool>>(AgentCLI)>;
    using Observer = std::function<void(const kit::AgentInstallStatus&)>;

    static constexpr std::size_t keptLines = 400;
    static constexpr std::size_t statusLines = 12;
    static constexpr std::chrono::seconds loginWait{600};

    struct Configuration {
        AgentCLI agent = AgentCLI::claude;
        std::string jobId;
        std::string home;
        std::shared_ptr<InstallProbing> probe;
        std::shared_ptr<InstallProcessRunning> runner;
        std::shared_ptr<NodeProvisioning> node;
        std::shared_ptr<TerminalCommandOpening> terminal;
        /// true: logged in; false: login missing; nothing: cannot tell.
        Readiness readiness;
        std::shared_ptr<InstallLogWriter> log;
        bool dryRun = false;
        std::chrono::nanoseconds pollInterval = std::chrono::seconds(3);
        /// Defaults to the augmented tool environment.
        std::function<Environment()> baseEnvironment;
        /// Defaults to the search over the detection entries, vendor paths and running processes.
        std::function<std::optional<AgentLocation>(AgentCLI)> locateInstalled;
        /// Whether the readiness check can tell anything for the tool; the wait for a tool it cannot
        /// tell for only waits for the user, a cancel or the limit. Defaults to Claude Code and Codex.
        std::function<bool(AgentCLI)> readinessKnown;
        /// Preflight's lookups of "node", "npm" and "brew"; defaults to findForEnvironmentCheck.
        std::function<std::optional<std::string>(const std::string&)> commandLookup;
        /// The login shell's PATH for the hint; defaults to LoginShellPath::directories().
        std::function<std::vector<std::string>()> loginShellDirectories;
        /// The planner's decision; defaults to AgentInstallPlanner::decide.
        std::function<kit::AgentInstallDecision(const std::string& agent, const kit::AgentInstallFacts&,
                                                const std::string& home)>
            decide;
        /// The polls' time and waits; both required, and both must outlive the installer's run.
        const platform::Clock* clock = nullptr;
        platform::Sleeper* sleeper = nullptr;
        /// The executor the actor's strand is made on (the pool in production). Required.
        std::optional<platform::Executor> executor;
    };

    /// Throws `std::invalid_argument` without the configuration's executor, clock or sleeper.
    static std::shared_ptr<AgentInstaller> make(Configuration configuration);
    ~AgentInstaller() override;

    static std::vector<kit::AgentInstallStepStatus> initialSteps(AgentCLI agent);

    platform::Async<void> run();
    platform::Async<kit::AgentInstallStatus> status();
    platform::Async<void> setObserver(Observer observer);
    platform::Async<void> cancel();
    platform::Async<void> confirmNode(bool accept);
    platform::Async<void> openLogin();
    platform::Async<void> finishLogin();
    platform::Async<kit::AgentInstallPhase> phase();
    platform::Async<std::optional<std::string>> pathHint();
    platform::Async<void> emitLine(std::string line);

    const std::filesystem::path& logFileURL() const;
    const std::string& jobId() const { return configuration_.jobId; }
    AgentCLI agent() const { return configuration_.agent; }

    /// The PATH line for `directory`, or nothing when the folder's name would be shell code.
    static std::optional<std::string> pathLine(const std::string& directory);

private:
    explicit AgentInstaller(Configuration configuration);

    kit::AgentInstallStatus currentStatus() const;
    void report();
    void emit(const std::string& line);
    void setPhase(kit::AgentInstallPhase phase, const std::string& text);
    void setStep(const std::string& id, kit::AgentInstallStepState state);
    void finishCancelled();
    void resolveNodeDecision(bool accept);
    void reportLogin(std::optional<bool> result);
    platform::Async<bool> isCancelled();

    platform::Async<void> runJob();
    platform::Async<kit::AgentInstallDecision> preflight();
    platform::Async<bool> provisionNode(std::vector<kit::NodeInstallMethod> offers);
    platform::Async<bool> awaitNodeDecision();
    platform::Async<InstallProcessResult> runTable(std::string command, const kit::AgentInstallPlan& plan,
                                                   std::optional<std::string> prependPath);
    platform::Async<std::optional<bool>> waitForLogin();
    platform::Async<void> pause(std::chrono::nanoseconds duration);
    platform::Async<void> flushStrand();

    Configuration configuration_;
    std::string name_;
    Observer onChange_;
    kit::AgentInstallPhase phase_ = kit::AgentInstallPhase::preflight;
    std::vector<kit::AgentInstallStepStatus> steps_;
    std::deque<std::string> logTail_;
    std::string message_;
    std::vector<kit::NodeInstallMethod> nodeOffers_;
    std::optional<platform::SharedTask<bool>> nodeDecision_; ///< while the job waits for the answer
    std::optional<bool> pendingNodeDecision_;
    bool loginFinished_ = false;
    bool cancelRequested_ = false;
    std::optional<kit::AgentInstallPlan> plan_;
    std::optional<AgentLocation> installedLocation_;
    std::optional<std::string> pathHint_;
    std::optional<std::string> engineWarning_;
};

} // namespace zentrova::app
