#include "app/AppMain/SessionWindowFactory.hpp"

#include "app/AppMain/ShellViews.hpp"
#include "app/AppMain/ZentrovaShellModel.hpp"
#include "app/Inject/Injector/TerminalInjector.hpp"
#include "app/Localization/AppResources.hpp"
#include "app/Sessions/DBMacSessionListProvider.hpp"
#include "app/Sessions/LiveMacSessionListProvider.hpp"
#include "app/Sessions/LiveSessionTranscriptReader.hpp"
#include "app/Sessions/MacDaemonSessionLister.hpp"
#include "app/Sessions/MacDraftPersistence.hpp"
#include "app/Sessions/MacSessionWindowModel.hpp"
#include "app/Sessions/SelectedAccountReply.hpp"
#include "app/Sessions/SelectedAccountTranscript.hpp"
#include "app/Sessions/SelectedConversationChanges.hpp"
#include "app/Sessions/ServerSessionPhoneContinue.hpp"
#include "app/System/TerminalCommandOpener.hpp"
#include "app/ZentrovaModel.hpp"
#include "domain/Security/FileLocationGuard.hpp"
#include "platform/runtime/MainQueue.hpp"

namespace zentrova::app {

namespace {

constexpr std::int64_t transcriptByteLimit = 2'097'152;
constexpr std::int64_t transcriptMessageLimit = 300;

/// The shell's side of the window model; the window shows the placeholder until its views land.
class ShellSessionWindow final : public SessionWindowModel {
public:
    ShellSessionWindow(std::shared_ptr<MacSessionWindowModel> model, const ShellModel* shell)
        : model_(std::move(model))
        , shell_(shell) {}
    void refresh() override { model_->refresh(); }
    void startPolling() override { model_->startPolling(); }
    void stopPolling() override { model_->stopPolling(); }
    void closeAccountDetail() override { model_->closeAccountDetail(); }
    ui::Node body(const ui::Environment& env) override {
        return ShellPlaceholderView{AppResources::tr("会话"), shell_, {}, 900}.body(env);
    }

private:
    std::shared_ptr<MacSessionWindowModel> model_;
    const ShellModel* shell_;
};

} // namespace

std::shared_ptr<SessionWindowModel> SessionWindowFactory::make(ShellModel& shell) {
    auto* central = dynamic_cast<ZentrovaShellModel*>(&shell);
    if (!central)
        return nullptr;
    ZentrovaModel& model = central->model();
    const std::filesystem::path home = model.peltoHomeURL;
    const platform::Url server = model.serverURL;

    MacSessionWindowModel::Collaborators c;
    c.provider = std::make_shared<DBMacSessionListProvider>(
        std::shared_ptr<MacSessionListProviding>(LiveMacSessionListProvider::standard(home, nullptr)),
        model.machineID.peek());
    c.reader = std::make_shared<LiveSessionTranscriptReader>(transcriptByteLimit, transcriptMessageLimit);
    c.injector = std::make_shared<TerminalInjector>(
        TerminalInjector::production(domain::FileLocationGuard::readOnlyHomePath()));
    c.opener = std::make_shared<TerminalCommandOpener>();
    // The daemon's account identity, read afresh from the home data directory at every use.
    const auto identity = [home, server]() { return UsageAccountContext::load(home, server, false); };
    c.phoneContinue = std::make_shared<ServerSessionPhoneContinue>(identity);
    SelectedAccountTranscript transcripts;
    transcripts.context = identity;
    c.accountReader = std::make_shared<SelectedAccountTranscript>(transcripts);
    const MacDaemonSessionLister lister{home / "daemon.state.json", nullptr};
    const auto children = [lister]() { return lister.list(); };
    c.accountSender =
        std::make_shared<SelectedAccountReply>(transcripts, home / "pending-mac-receipts", children);
    c.accountChanges = SelectedConversationChanges::live(identity, children);
    c.drafts = std::make_shared<MacDraftPersistence>();
    c.pollingInterval = std::chrono::seconds(10);
    // The shell's defaults store outlives every sessions window model.
    c.defaults = std::shared_ptr<platform::DefaultsStore>(&shell.defaults(), [](platform::DefaultsStore*) {});
    c.executor = platform::MainQueue::shared().executor();
    return std::make_shared<ShellSessionWindow>(MacSessionWindowModel::make(std::move(c)), &shell);
}

} // namespace zentrova::app
