#include "app/AppMain/SessionWindowFactory.hpp"

#include "app/AppMain/ShellViews.hpp"
#include "app/AppMain/ZentrovaShellModel.hpp"
#include "app/Inject/Injector/TerminalInjector.hpp"
#include "app/Localization/AppResources.hpp"
#include "app/Sessions/DaemonSessionLister.hpp"
#include "app/SessionsWindow/DBSessionListProvider.hpp"
#include "app/SessionsWindow/DraftPersistence.hpp"
#include "app/SessionsWindow/LiveSessionListProvider.hpp"
#include "app/SessionsWindow/LiveSessionTranscriptReader.hpp"
#include "app/SessionsWindow/SelectedAccountReply.hpp"
#include "app/SessionsWindow/SelectedAccountTranscript.hpp"
#include "app/SessionsWindow/SelectedConversationChanges.hpp"
#include "app/SessionsWindow/ServerSessionPhoneContinue.hpp"
#include "app/SessionsWindow/SessionsWindowModel.hpp"
#include "app/System/TerminalCommandOpener.hpp"
#include "app/UI/SessionsWindow/SessionWindowView.hpp"
#include "app/ZentrovaModel.hpp"
#include "domain/Security/FileLocationGuard.hpp"
#include "kit/Realtime/PeltoRealtime.hpp"
#include "store/Conversation/KXStoreProvider.hpp"

namespace zentrova::app {

namespace {

constexpr std::int64_t transcriptByteLimit = 2'097'152;
constexpr std::int64_t transcriptMessageLimit = 300;

/// The shell's side of the window model: each new window gets a new view (its state starts anew)
/// that is drawn again whenever the model changes.
class ShellSessionWindow final : public SessionWindowModel {
public:
    ShellSessionWindow(std::shared_ptr<SessionsWindowModel> model, const ShellModel* shell)
        : model_(std::move(model))
        , shell_(shell) {}
    ~ShellSessionWindow() override { stopObserving(); }
    void refresh() override { model_->refresh(); }
    void startPolling() override { model_->startPolling(); }
    void stopPolling() override { model_->stopPolling(); }
    void closeAccountDetail() override { model_->closeAccountDetail(); }
    void windowOpened(std::function<void()> needsUpdate) override {
        stopObserving();
        SessionWindowView::Options options;
        options.executor = model_->executor();
        options.sleeper = &model_->sleeper();
        options.robot.enabled = AgentBotEnvironment::isEnabled();
        options.redraw = needsUpdate;
        view_.emplace(model_, options);
        observer_ = model_->registrar().observe(std::move(needsUpdate));
    }
    void windowClosed() override {
        // The host does not run the view's disappear action for a window it destroys.
        model_->flushDraft();
        stopObserving();
        view_.reset();
    }
    ui::Node body(const ui::Environment& env) override {
        if (view_)
            return view_->body(env);
        return ShellPlaceholderView{AppResources::tr("会话"), shell_, {}, 900}.body(env);
    }

private:
    void stopObserving() {
        if (observer_)
            model_->registrar().cancel(*observer_);
        observer_.reset();
    }

    std::shared_ptr<SessionsWindowModel> model_;
    const ShellModel* shell_;
    std::optional<SessionWindowView> view_;
    std::optional<ObservationRegistrar::Token> observer_;
};

} // namespace

std::shared_ptr<SessionWindowModel> SessionWindowFactory::make(ShellModel& shell) {
    auto* central = dynamic_cast<ZentrovaShellModel*>(&shell);
    if (!central)
        return nullptr;
    SessionsWindowModel::Collaborators c = collaborators(central->model());
    // The shell's defaults store outlives every sessions window model.
    c.defaults = std::shared_ptr<platform::DefaultsStore>(&shell.defaults(), [](platform::DefaultsStore*) {});
    return shellWindow(SessionsWindowModel::make(std::move(c)), &shell);
}

SessionsWindowModel::Collaborators SessionWindowFactory::collaborators(ZentrovaModel& model) {
    const std::filesystem::path home = model.peltoHomeURL();
    const platform::Url server = model.serverURL();

    // The account's database is the one the model opens through the process's store provider.
    store::KXStoreProvider* const storeProvider = &model.storeProvider();
    const auto database = [storeProvider] { return storeProvider->current(); };

    SessionsWindowModel::Collaborators c;
    c.provider = std::make_shared<DBSessionListProvider>(
        std::shared_ptr<SessionListProviding>(LiveSessionListProvider::standard(
            home, nullptr, model.backgroundPool(), model.parts().processListing)),
        model.machineID().peek(), database);
    c.reader = std::make_shared<LiveSessionTranscriptReader>(transcriptByteLimit, transcriptMessageLimit);
    // The window types and reopens through the application's own injector and launcher.
    c.injector = model.parts().terminalInjector;
    c.opener = model.parts().terminalCommandOpener;
    // Continue-on-phone hands the session over whichever server the daemon is bound to; the account
    // reads, replies and read marks act only on this model's server.
    c.phoneContinue = std::make_shared<ServerSessionPhoneContinue>(
        [home, server, keys = model.parts().accountKeys]() {
            return UsageAccountContext::load(home, server, false, keys.get());
        },
        model.parts().relaySession, model.parts().sleeper);
    const SelectedAccountTranscript transcripts = model.selectedAccountTranscript();
    c.accountReader = std::make_shared<SelectedAccountTranscript>(transcripts);
    const DaemonSessionLister lister{home / "daemon.state.json", nullptr};
    const auto children = [lister]() { return lister.list(); };
    c.accountSender =
        std::make_shared<SelectedAccountReply>(transcripts, home / "pending-mac-receipts", children);
    kit::PeltoRealtimeEnvironment realtime;
    realtime.clock = model.parts().clock;
    realtime.sleeper = model.parts().sleeper;
    realtime.executor = model.backgroundPool();
    c.accountChanges =
        SelectedConversationChanges::live(transcripts.context, children, model.backgroundPool(),
                                          kit::PeltoRealtime::factory(realtime), *model.parts().diagnostics);
    c.drafts = std::make_shared<DraftPersistence>(database);
    c.pollingInterval = std::chrono::seconds(10);
    c.trashDatabaseProvider = database;
    c.executor = *model.parts().mainExecutor;
    c.pool = model.backgroundPool();
    c.sleeper = model.parts().sleeper.get();
    return c;
}

std::shared_ptr<SessionWindowModel>
SessionWindowFactory::shellWindow(std::shared_ptr<SessionsWindowModel> model, const ShellModel* shell) {
    return std::make_shared<ShellSessionWindow>(std::move(model), shell);
}

} // namespace zentrova::app
