#include "app/UI/Agents/AgentInstallOverlay.hpp"

#include "app/Agents/AgentInstallCentering.hpp"
#include "app/Agents/UserShell.hpp"
#include "domain/Security/FileLocationGuard.hpp"
#include "platform/ui/Task.hpp"
#include "platform/ui/Views.hpp"

#include <stdexcept>

namespace zentrova::app {

using namespace ui;

AgentInstallSheetView AgentInstallOverlay::sheet(const kit::AgentInstallStatus& status) const {
    if (!executor)
        throw std::invalid_argument("AgentInstallOverlay: no main executor");
    const auto main = *executor;
    auto c = center;
    const auto a = agent;
    // Each awaited operation is a task of its own that runs to its end; what it returns reaches the
    // screen through the center's published status.
    auto later = [main](std::function<platform::Async<void>()> body) {
        platform::Runtime::spawn(main, std::move(body));
    };
    AgentInstallSheetView view;
    view.status = status;
    view.palette = palette;
    view.logPath = logPath.get();
    view.profileName = profileName.empty() ? AgentInstallSheetView::loginProfileName(
                                                 UserShell::path(), domain::FileLocationGuard::homePath())
                                           : profileName;
    view.showsLog = showsLog;
    view.onCancel = [later, c, a] { later([c, a]() -> platform::Async<void> { co_await c->cancel(a); }); };
    view.onConfirmNode = [later, c, a](bool accept) {
        later([c, a, accept]() -> platform::Async<void> { co_await c->confirmNode(a, accept); });
    };
    view.onLogin = [later, c, a] { later([c, a]() -> platform::Async<void> { co_await c->openLogin(a); }); };
    view.onFinish = [later, c, a] {
        later([c, a]() -> platform::Async<void> { co_await c->finishLogin(a); });
    };
    view.onRetry = [c, a] {
        c->dismiss(a);
        c->start(a);
    };
    auto hostClose = onClose;
    view.onClose = [c, a, hostClose] {
        c->dismiss(a);
        if (hostClose)
            hostClose();
    };
    view.onAddPath = [c, a] { c->addPathLine(a); };
    return view;
}

namespace {

// Everything by value: the task may outlive the tree it was started from.
platform::Async<void> fetchInstallLogPath(std::shared_ptr<AgentInstallCentering> center, AgentCLI agent,
                                          std::string jobId, State<std::optional<std::string>> path,
                                          State<std::string> job, Action redraw) {
    // Once per job: a path known for this job is not asked again.
    if (job.get() == jobId)
        co_return;
    auto url = co_await center->logFileURL(agent);
    path.set(url ? std::optional<std::string>(url->string()) : std::nullopt);
    job.set(jobId);
    if (redraw)
        redraw();
}

} // namespace

platform::Async<void> AgentInstallOverlay::fetchLogPath(std::string jobId) const {
    return fetchInstallLogPath(center, agent, std::move(jobId), logPath, logPathJob, redraw);
}

Node AgentInstallOverlay::body(const Environment&) const {
    auto status = center ? center->status(agent) : std::nullopt;
    if (!status) {
        // A sheet shown anew starts folded.
        showsLog.set(false);
        return Group({});
    }
    auto self = *this;
    const std::string jobId = status->jobId;
    return Node(sheet(*status)).task(KeyedTask{jobId, [self, jobId]() { return self.fetchLogPath(jobId); }});
}

} // namespace zentrova::app
