#include "app/Agents/AgentCLI.hpp"
#include "app/Daemon/DaemonSupervisor.hpp"
#include "app/Daemon/SignOutTeardown.hpp"
#include "app/Localization/AppResources.hpp"
#include "app/MCP/McpServerController.hpp"
#include "app/Mirror/Controller/TerminalMirrorController.hpp"
#include "app/Transfers/PhoneInboxController.hpp"
#include "app/Usage/CCUsageRunner.hpp"
#include "app/Usage/UsageCollector.hpp"
#include "app/ZentrovaModel.hpp"
#include "platform/HostName.hpp"
#include "platform/runtime/MainQueue.hpp"
#include "platform/text/Pattern.hpp"

#include <cctype>
#include <ctime>

namespace zentrova::app {

using namespace std::chrono_literals;

void ZentrovaModel::selectScreen(Screen value) {
    screen_.set(value);
    if (value == Screen::permissions) {
        panelPage_.set(PanelPage(PanelPage::Case::permissions));
        refreshPermissions(false);
    }
}

void ZentrovaModel::clearError() {
    errorMessage_.set(std::nullopt);
}

void ZentrovaModel::setOnDaemonNeedsAttention(std::function<void()> callback) {
    onDaemonNeedsAttention_ = std::move(callback);
}

void ZentrovaModel::setOnConversationAccountChange(std::function<void()> callback) {
    onConversationAccountChange_ = std::move(callback);
}

void ZentrovaModel::setOnMenuBarUsageChanged(std::function<void()> callback) {
    onMenuBarUsageChanged_ = std::move(callback);
}

void ZentrovaModel::applyQAHook(const std::string& page) {
    if (!hasIsolatedPeltoHome())
        return;
    if (page == "permissions")
        selectScreen(Screen::permissions);
    else if (page == "settings")
        panelPage_.set(PanelPage(PanelPage::Case::settings));
    else if (page == "sendfiles")
        panelPage_.set(PanelPage(PanelPage::Case::sendFiles));
}

std::string ZentrovaModel::statusTitle() const {
    if (needsSetup())
        return AppResources::tr("需要完成设置");
    if (!credentialsExist_.get())
        return AppResources::tr("尚未绑定手机");
    switch (daemonState_.get().kind) {
    case DaemonState::Kind::running:
    case DaemonState::Kind::external:
        return AppResources::tr("已绑定 · 在线");
    case DaemonState::Kind::restarting:
    case DaemonState::Kind::starting:
    case DaemonState::Kind::disconnected:
        return AppResources::tr("已绑定 · 正在重新连接…");
    case DaemonState::Kind::failed:
    case DaemonState::Kind::stopped:
    case DaemonState::Kind::stopping:
        break;
    }
    return AppResources::tr("已绑定 · 服务离线");
}

std::string ZentrovaModel::menuBarComputerName() {
    // Computed once per model: a later rename of the computer is not followed.
    if (!cachedComputerName_)
        cachedComputerName_ = platform::HostName::computerName();
    return *cachedComputerName_;
}

std::string ZentrovaModel::redactingAddresses(const std::string& text) {
    // The agents' guide pages are public pages the interface itself links to: a line that names one
    // (a link nothing could open) keeps it where it stands alone, after white space or a Chinese
    // character (not inside another address) and up to white space or the end. Any other address is
    // withheld, the guide's own with anything after it included.
    const auto alone = [&text](std::size_t at, std::size_t end) {
        const auto before = at == 0 ? ' ' : static_cast<unsigned char>(text[at - 1]);
        const auto after = end == text.size() ? ' ' : static_cast<unsigned char>(text[end]);
        return (std::isspace(before) || before >= 0x80) && std::isspace(after);
    };
    for (const AgentCLI agent : AgentCLIs::all()) {
        const auto guide = AgentCLIs::guideURL(agent);
        const auto at = guide ? text.find(*guide) : std::string::npos;
        if (at != std::string::npos && alone(at, at + guide->size()))
            return redactingAddresses(text.substr(0, at)) + *guide +
                   redactingAddresses(text.substr(at + guide->size()));
    }
    // A word boundary counts ASCII letters and digits only, so an address right beside Chinese text
    // is still found; a URL runs to the next white space, whatever it holds, since any part of it may
    // carry a token. Never destroyed, as texts may still be redacted while statics are torn down.
    static const platform::text::Pattern& addresses = *new platform::text::Pattern(
        [] {
            const std::string b = "(?:(?<![A-Za-z0-9])(?=[A-Za-z0-9])|(?<=[A-Za-z0-9])(?![A-Za-z0-9]))";
            return b + R"([a-z][a-z0-9+.\-]*://\S+)" + "|" + b + R"(127\.0\.0\.1(?::[0-9]+)?)" + "|" + b +
                   R"(localhost(?::[0-9]+)?)" + "|" + b +
                   R"([a-z0-9\-]+(?:\.[a-z0-9\-]+)*\.(?:top|com|net|org|io|cn))" + b + R"((?::[0-9]+)?)";
        }(),
        true);
    const std::string server = AppResources::tr("服务器");
    // A text the matcher could not search to its end may still hold an address: it is withheld.
    return addresses.replaceAllChecked(text, server).value_or(server);
}

void ZentrovaModel::appendActivity(const std::string& text) {
    platform::MainQueue::assertCurrent(modelExecutor());
    const std::time_t now = std::chrono::system_clock::to_time_t(modelClock().now());
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[16];
    std::strftime(stamp, sizeof stamp, "%H:%M:%S", &local);
    std::string line = std::string(stamp) + " · " + redactingAddresses(text);
    recentActivity_.update([&](std::vector<std::string>& lines) {
        lines.insert(lines.begin(), std::move(line));
        if (lines.size() >= 9)
            lines.pop_back();
    });
}

void ZentrovaModel::stopForApplicationTermination(std::chrono::milliseconds timeout,
                                                  std::chrono::milliseconds settleTimeout,
                                                  std::function<void()> completion) {
    platform::MainQueue::assertCurrent(modelExecutor());
    daemonOwned_.set(false);
    auto supervisor = daemon_.peek();
    auto self = shared_from_this();
    platform::Runtime::spawn(
        modelExecutor(),
        [self, supervisor, timeout, settleTimeout,
         completion = std::move(completion)]() -> platform::Async<void> {
            try {
                if (auto inbox = self->phoneInbox_.peek()) {
                    inbox->pollTask.cancel();
                    inbox->pollTask = {};
                }
                // The server's stop waits (briefly) for its listeners to close: blocking work, kept
                // off the main queue.
                if (auto server = self->mcpServer_.peek())
                    co_await platform::Runtime::runBlocking([server] { server->stop(); });
                // A usage tool still running would outlive the application, its folder left behind.
                if (auto usage = self->usageCollector_.peek())
                    co_await usage->stopAndSettle(CCUsageRunner::killDelay + 1s);
                if (auto mirror = self->terminalMirror_.peek()) {
                    std::function<platform::Async<void>()> shutdown = [mirror] { return mirror->shutdown(); };
                    co_await runWithTimeout(3s, shutdown, *self->parts_.sleeper);
                }
                co_await self->signOutTeardown().waitUntilSettled(settleTimeout);
                std::function<platform::Async<void>()> stop = self->parts_.terminationStopper;
                if (!stop && supervisor)
                    stop = [supervisor] { return supervisor->stop(false, "app quit", std::nullopt); };
                if (stop)
                    co_await runWithTimeout(timeout, stop, *self->parts_.sleeper);
            } catch (...) {
                // The stop never fails: whatever overran or broke, the application still quits.
            }
            if (completion)
                completion();
        });
}

const platform::Clock& ZentrovaModel::modelClock() const {
    return *parts_.clock;
}

platform::Executor ZentrovaModel::modelExecutor() const {
    return *parts_.mainExecutor;
}

} // namespace zentrova::app
