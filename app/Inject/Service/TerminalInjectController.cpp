#include "app/Inject/Service/TerminalInjectController.hpp"

#include "app/Inject/Hosts/AppleScriptRunning.hpp"
#include "app/Inject/Hosts/TerminalScriptError.hpp"
#include "app/Inject/Service/TerminalAttachmentInbox.hpp"
#include "app/Inject/Service/TerminalInjectService.hpp"
#include "app/Inject/Service/TerminalInjectServiceHandoffAdapter.hpp"
#include "app/Inject/Service/TerminalInjectServiceInjectorAdapter.hpp"
#include "app/Localization/AppResources.hpp"
#include "app/Push/ServerMirrorPushSender.hpp"
#include "app/Sessions/AccountRelayClient.hpp"
#include "app/Sessions/ClaudeSessionRegistry.hpp"
#include "app/Sessions/ProcessTableInspector.hpp"
#include "app/Sessions/TerminalProcessProbing.hpp"
#include "domain/Security/FileLocationGuard.hpp"
#include "kit/API/PeltoAPI.hpp"
#include "platform/DefaultsStore.hpp"
#include "platform/DiskSpace.hpp"
#include "platform/ui/Alert.hpp"
#include "platform/ui/qt/ModalAlert.hpp"

#include <boost/asio/post.hpp>

#include <stdexcept>

// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace zentrova::app {

using platform::Async;

namespace {

/// The stored value when it is a boolean.
std::optional<bool> storedBool(const platform::DefaultsStore& defaults, std::string_view key) {
    const auto value = defaults.value(key);
    if (!value || !value->asBool())
        return std::nullopt;
    return *value->asBool();
}

/// The controller's view of the inject service.
class InjectServiceControl final : public TerminalInjectController::Service {
public:
    /// Holds the clock the service was given for as long as the service.
    InjectServiceControl(std::shared_ptr<TerminalInjectService> service,
                         std::shared_ptr<const platform::Clock> clock)
        : clock_(std::move(clock))
        , service_(std::move(service)) {}
    Async<void> start() override {
        service_->start();
        co_return;
    }
    Async<void> stop() override {
        service_->stop();
        co_return;
    }
    Async<void> publishCapability(bool enabled) override { co_await service_->publishCapability(enabled); }

private:
    std::shared_ptr<const platform::Clock> clock_;
    std::shared_ptr<TerminalInjectService> service_;
};

} // namespace

std::shared_ptr<TerminalInjectController::Service> TerminalInjectController::makeService(ServiceParts parts) {
    if (!parts.pool)
        throw std::invalid_argument("the inject service needs a pool");
    if (!parts.clock || !parts.sleeper)
        throw std::invalid_argument("the inject service needs a clock and a sleeper");
    if (!parts.processes)
        throw std::invalid_argument("the inject service needs a process listing");
    const auto session = parts.session;
    const auto sleeper = parts.sleeper;
    const auto client = [session, sleeper](const UsageAccountContext& context) {
        return accountRelayClient(context, session, sleeper);
    };
    const std::filesystem::path home = domain::FileLocationGuard::readOnlyHomeURL();
    auto injector = parts.injector;

    TerminalInjectService::Configuration c;
    c.injector = std::make_shared<TerminalInjectServiceInjectorAdapter>(
        injector, std::make_shared<ClaudeSessionRegistry>(home / ".claude" / "sessions",
                                                          std::make_shared<ProcessTableInspector>()));
    c.transportFactory = [client](const UsageAccountContext& context) {
        return TerminalInjectService::Transport(client(context));
    };
    c.context = parts.context;
    c.enabled = std::move(parts.enabled);
    c.stateDirectory = std::move(parts.stateDirectory);
    c.attachmentTransport = [client](const UsageAccountContext& context) {
        return TerminalInjectService::AttachmentTransport(client(context));
    };
    // The phone's fallback folder: "inbox" in the application data directory.
    c.attachmentInbox = TerminalAttachmentInbox();
    c.handoffCommand = std::move(parts.handoffCommand);
    c.handoff = TerminalInjectServiceHandoffAdapter::productionFactory(injector, *parts.sleeper, *parts.pool,
                                                                       parts.processes);
    c.onHandedOff = std::move(parts.onHandedOff);
    c.choicePush = std::make_shared<ServerMirrorPushSender>(
        parts.context, ServerMirrorPushSender::ResultObserver{}, session, sleeper);
    c.daemonOwned = std::move(parts.daemonOwned);
    c.daemonStateFile = std::move(parts.daemonStateFile);
    if (parts.realtime)
        c.keyChanges = TerminalInjectService::realtimeKeyChanges(std::move(parts.realtime));
    c.onWriteProblem = std::move(parts.onWriteProblem);
    c.clock = parts.clock.get();
    c.sleeper = parts.sleeper;
    c.transferClock = std::move(parts.transferClock);
    c.diagnostics = parts.diagnostics;
    c.processes = std::move(parts.processes);
    c.executor = *parts.pool;
    return std::make_shared<InjectServiceControl>(std::make_shared<TerminalInjectService>(std::move(c)),
                                                  std::move(parts.clock));
}

std::shared_ptr<TerminalInjectController> TerminalInjectController::make(Configuration configuration,
                                                                         platform::Executor mainExecutor) {
    auto controller = std::shared_ptr<TerminalInjectController>(
        new TerminalInjectController(std::move(configuration), std::move(mainExecutor)));
    *controller->self_ = controller;
    return controller;
}

TerminalInjectController::TerminalInjectController(Configuration c, platform::Executor mainExecutor)
    : main_(std::move(mainExecutor))
    , pool_(c.pool ? *c.pool : throw std::invalid_argument("TerminalInjectController needs a pool"))
    , defaults_(std::move(c.defaults))
    , credentialsBound_(std::move(c.credentialsBound))
    , runner_(std::move(c.runner))
    , probe_(std::move(c.probe))
    , confirmProvider_(c.confirm ? std::move(c.confirm)
                                 : std::function<void(std::function<void(bool)>)>(askConsent))
    , onStateProblem_(std::move(c.onStateProblem)) {
    if (!defaults_)
        throw std::invalid_argument("TerminalInjectController needs a defaults store");
    // Off until the user turned it on, and on only while the consent stands.
    enabled_ = storedBool(*defaults_, enabledKey).value_or(false) && consented();
    box_ = std::make_shared<InjectEnabledBox>(enabled_);
    std::weak_ptr<InjectEnabledBox> box = box_;
    ServiceParts parts;
    parts.injector = std::move(c.injector);
    parts.context = std::move(c.context);
    parts.enabled = [box] {
        auto strong = box.lock();
        return strong && strong->get();
    };
    parts.stateDirectory = std::move(c.stateDirectory);
    parts.handoffCommand = std::move(c.handoffCommand);
    parts.onHandedOff = std::move(c.onHandedOff);
    parts.daemonOwned = std::move(c.daemonOwned);
    parts.daemonStateFile = std::move(c.daemonStateFile);
    parts.session = std::move(c.session);
    parts.realtime = std::move(c.realtime);
    parts.pool = pool_;
    parts.clock = std::move(c.clock);
    parts.sleeper = std::move(c.sleeper);
    parts.diagnostics = c.diagnostics;
    parts.transferClock = std::move(c.transferClock);
    parts.processes = std::move(c.processes);
    // The disk is asked here, on the service's strand beside its file writes, not on the main queue.
    parts.onWriteProblem = [self = self_, main = main_](const std::optional<StateFileWriteProblem>& problem) {
        std::optional<std::string> text;
        if (problem)
            text = stateProblemText(*problem, platform::DiskSpace::isNearlyFull(problem->file.parent_path()));
        boost::asio::post(main, [self, text] {
            if (auto controller = self->lock())
                controller->setStateProblem(text);
        });
    };
    service_ = c.makeService ? c.makeService(std::move(parts)) : makeService(std::move(parts));
}

bool TerminalInjectController::consented() const {
    return storedBool(*defaults_, consentedKey).value_or(false);
}

void TerminalInjectController::setEnabledValue(bool value) {
    if (enabled_ == value)
        return;
    enabled_ = value;
    if (onChange)
        onChange();
}

void TerminalInjectController::setLastProblem(std::optional<std::string> problem) {
    automationProblem_ = std::move(problem);
    showProblem();
}

void TerminalInjectController::setStateProblem(std::optional<std::string> problem) {
    if (stateProblem_ == problem)
        return;
    stateProblem_ = std::move(problem);
    showProblem();
    if (onStateProblem_)
        onStateProblem_(stateProblem_);
}

void TerminalInjectController::showProblem() {
    auto shown = stateProblem_ ? stateProblem_ : automationProblem_;
    if (lastProblem_ == shown)
        return;
    lastProblem_ = std::move(shown);
    if (onChange)
        onChange();
}

std::string TerminalInjectController::stateProblemText(const StateFileWriteProblem& problem, bool diskFull) {
    if (diskFull)
        return AppResources::tr("磁盘已满：%@ 无法保存，手机发来的消息暂时不会打进终端",
                                {problem.file.string()});
    return AppResources::tr("%@ 无法保存（%@），手机发来的消息暂时不会打进终端",
                            {problem.file.string(), problem.error});
}

void TerminalInjectController::setEnabled(bool on) {
    if (on && !consented()) {
        std::weak_ptr<TerminalInjectController> weak = weak_from_this();
        confirmProvider_([weak](bool allowed) {
            auto self = weak.lock();
            if (!self || !allowed)
                return;
            self->defaults_->set(consentedKey, true);
            self->applyEnabled(true);
        });
        return;
    }
    applyEnabled(on);
}

void TerminalInjectController::applyEnabled(bool on) {
    setEnabledValue(on);
    box_->set(on);
    defaults_->set(enabledKey, on);
    sync();
    onMain([on](std::shared_ptr<TerminalInjectController> self) -> Async<void> {
        if (self->service_)
            co_await self->service_->publishCapability(on);
    });
    if (on && probe_ && probe_->isTerminalAppRunning())
        triggerAutomationPrompt();
}

void TerminalInjectController::sync() {
    if (enabled_ && !storedBool(*defaults_, automationAskedKey).value_or(false) && probe_ &&
        probe_->isTerminalAppRunning()) {
        defaults_->set(automationAskedKey, true);
        if (probe_->isTerminalAppRunning())
            triggerAutomationPrompt();
    }
    if (credentialsBound_ && credentialsBound_()) {
        onMain([](std::shared_ptr<TerminalInjectController> self) -> Async<void> {
            if (self->service_)
                co_await self->service_->start();
        });
        onMain([](std::shared_ptr<TerminalInjectController> self) -> Async<void> {
            if (self->service_)
                co_await self->service_->publishCapability(self->enabled_);
        });
    } else {
        onMain([](std::shared_ptr<TerminalInjectController> self) -> Async<void> {
            if (self->service_)
                co_await self->service_->stop();
        });
    }
}

void TerminalInjectController::onMain(
    std::function<Async<void>(std::shared_ptr<TerminalInjectController>)> body) {
    auto self = shared_from_this();
    platform::Runtime::spawn(main_, [self, body = std::move(body)]() -> Async<void> { co_await body(self); });
}

void TerminalInjectController::triggerAutomationPrompt() {
    std::weak_ptr<TerminalInjectController> weak = weak_from_this();
    auto runner = runner_;
    auto main = main_;
    if (!runner)
        return;
    platform::Runtime::spawn(pool_, [weak, runner, main]() -> Async<void> {
        bool refused = false;
        auto running = platform::Runtime::runBlocking([&] {
            try {
                runner->run(std::string(automationScript), {});
            } catch (const TerminalScriptError& error) {
                refused = error.code == TerminalScriptError::Code::notAuthorized;
            } catch (const std::exception&) {
                // Only a refusal has something to tell the user; any other failure leaves the prompt for the
                // next send.
            }
        });
        co_await std::move(running);
        if (!refused)
            co_return;
        platform::Runtime::spawn(main, [weak]() -> Async<void> {
            if (auto self = weak.lock())
                self->setLastProblem(automationRefusedText());
            co_return;
        });
    });
}

std::string_view TerminalInjectController::consentTitleKey() {
    return "允许手机直接发到电脑终端？";
}

std::string_view TerminalInjectController::consentMessageKey() {
    return "开启后，手机上发的文字，或点选的权限确认，会像你自己打字一样，在后台打进这台电脑上正在运行这个会"
           "话的"
           " "
           "tmux 窗格里，不会切换窗口、不会抢焦点，也不会重启 claude。\n\n"
           "· 只在该窗格正在运行 claude "
           "时发送；正忙时消息会排队，等它说完再打进去；窗格里是普通命令行时绝不会发送。\n"
           "· 如果这个会话的终端已经关了，手机发消息时会在后台新开一个 tmux 窗口并用 claude --resume "
           "接着同一个会话，之后一直打进这个窗口，不会再开第二个。\n"
           "· 语音只会作为普通消息，不会代替你点“同意”。\n"
           "· 不需要额外的系统权限，也不会弹出系统授权提示。\n"
           "· 可随时在 Zentrova 面板的“设置 › 手机 › 手机直接和终端对话”里关闭。";
}

std::string_view TerminalInjectController::automationRefusedKey() {
    return "未允许控制“终端”：请在 系统设置 > 隐私与安全性 > 自动化 中允许 Zentrova 控制 终端。";
}

std::string TerminalInjectController::consentTitle() {
    return AppResources::tr(consentTitleKey());
}

std::string TerminalInjectController::consentMessage() {
    return AppResources::tr(consentMessageKey());
}

std::string TerminalInjectController::automationRefusedText() {
    return AppResources::tr(automationRefusedKey());
}

void TerminalInjectController::askConsent(std::function<void(bool)> answered) {
    ui::Alert alert;
    alert.title = consentTitle();
    alert.message = consentMessage();
    alert.buttons = {{AppResources::tr("允许"), ui::ButtonRole::none, {}, std::nullopt},
                     {AppResources::tr("取消"), ui::ButtonRole::cancel, {}, std::nullopt}};
    ui::qt::ModalAlert::begin(alert, [answered = std::move(answered)](std::optional<std::size_t> chosen) {
        answered(chosen == std::optional<std::size_t>(0));
    });
}

} // namespace zentrova::app
