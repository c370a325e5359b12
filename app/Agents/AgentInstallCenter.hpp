#pragma once
// The one owner of one-click install jobs, on the main queue: at most one running job per agent, its
// installer and task, and the latest status of each agent's job, relayed from the installer.

#include "app/Agents/AgentInstallCentering.hpp"
#include "app/Agents/AgentInstaller.hpp"
#include "platform/runtime/Runtime.hpp"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace zentrova::app {

class AgentInstallCenter final : public AgentInstallCentering,
                                 public std::enable_shared_from_this<AgentInstallCenter> {
public:
    using Factory = std::function<std::shared_ptr<AgentInstaller>(AgentCLI)>;

    /// What the production installer takes from app/System, which builds on this folder: the
    /// composition root passes a LiveNodeProvisioner that waits 600 s for node, and a
    /// TerminalCommandOpener.
    struct LiveParts {
        /// The Node.js provisioner of one job, over that job's runner and probe.
        std::function<std::shared_ptr<NodeProvisioning>(std::shared_ptr<InstallProcessRunning>,
                                                        std::shared_ptr<InstallProbing>)>
            node;
        std::function<std::shared_ptr<TerminalCommandOpening>()> terminal;
        /// Where each installer's strand runs (the pool) and its polls' time and waits; required,
        /// and the clock and sleeper must outlive every job.
        std::optional<platform::Executor> executor;
        const platform::Clock* clock = nullptr;
        platform::Sleeper* sleeper = nullptr;
    };

    /// `mainExecutor` is the main queue's; `makeInstaller` makes each job's installer (in production
    /// `liveInstaller` over the composition's `LiveParts`) and must not be empty.
    static std::shared_ptr<AgentInstallCenter> make(platform::Executor mainExecutor, Factory makeInstaller);

    std::optional<kit::AgentInstallStatus> status(AgentCLI agent) const override;
    kit::AgentInstallStatus start(AgentCLI agent) override;
    platform::Async<std::optional<kit::AgentInstallStatus>> cancel(AgentCLI agent) override;
    platform::Async<std::optional<kit::AgentInstallStatus>> confirmNode(AgentCLI agent, bool accept) override;
    platform::Async<std::optional<kit::AgentInstallStatus>> openLogin(AgentCLI agent) override;
    platform::Async<std::optional<kit::AgentInstallStatus>> finishLogin(AgentCLI agent) override;
    platform::Async<std::optional<std::filesystem::path>> logFileURL(AgentCLI agent) override;
    /// Appends the job's PATH hint to the login shell's profile; true when the line is there now.
    bool addPathLine(AgentCLI agent) override;
    /// Forgets a finished job; a running one stays.
    void dismiss(AgentCLI agent) override;

    const std::map<std::string, kit::AgentInstallStatus>& statuses() const { return statuses_; }
    /// Called after each write of `statuses`.
    std::function<void()> onChange;
    /// Called after each job's run has returned.
    std::function<void()> onFinished;

    /// The production installer: live probe, managed runner, the Node.js provisioner and terminal
    /// opener of `parts`, the readiness check, a new log in the logs folder, a 3-second poll.
    static std::shared_ptr<AgentInstaller> liveInstaller(AgentCLI agent, const LiveParts& parts);
    /// The login check: one fresh snapshot for Claude Code and Codex; for the other tools, whose login
    /// cannot be told, nothing without probing.
    static platform::Async<std::optional<bool>> liveReadiness(AgentCLI agent);

private:
    AgentInstallCenter(platform::Executor mainExecutor, Factory makeInstaller);
    void store(const std::string& id, kit::AgentInstallStatus status);
    void relay(const std::string& id, const kit::AgentInstallStatus& report);
    std::shared_ptr<AgentInstaller> installer(AgentCLI agent) const;

    platform::Executor main_;
    Factory makeInstaller_;
    std::map<std::string, kit::AgentInstallStatus> statuses_;
    std::map<std::string, std::shared_ptr<AgentInstaller>> installers_;
    std::map<std::string, platform::TaskHandle> tasks_;
};

} // namespace zentrova::app
