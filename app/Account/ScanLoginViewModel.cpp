#include "app/Account/ScanLoginViewModel.hpp"

#include "domain/DomainID.hpp"
#include "kit/Auth/AccountAPI.hpp"
#include "kit/Auth/AccountError.hpp"
#include "kit/Auth/AccountSession.hpp"
#include "kit/Auth/LoginMethod.hpp"
#include "kit/Auth/ScanLoginClienting.hpp"
#include "kit/Auth/ScanLoginError.hpp"
#include "kit/Auth/ScanLoginPending.hpp"
#include "kit/Auth/ScanLoginPoll.hpp"
#include "kit/Credentials/Credentials.hpp"
#include "kit/Crypto/SecureSecret.hpp"
#include "platform/runtime/Cancellation.hpp"
#include "platform/runtime/Deadline.hpp"
#include "platform/runtime/Runtime.hpp"
#include "platform/runtime/SharedTask.hpp"
#include "platform/runtime/Sleeper.hpp"

#include <functional>
#include <random>
#include <stdexcept>
#include <utility>

namespace zentrova::app {

namespace {

using ScanCode = kit::ScanLoginError::Code;

std::string randomID() {
    domain::UUID uuid;
    std::random_device random;
    for (auto& byte : uuid.bytes)
        byte = static_cast<std::uint8_t>(random());
    uuid.bytes[6] = static_cast<std::uint8_t>((uuid.bytes[6] & 0x0F) | 0x40);
    uuid.bytes[8] = static_cast<std::uint8_t>((uuid.bytes[8] & 0x3F) | 0x80);
    return uuid.string();
}

std::optional<ScanCode> scanCode(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const kit::ScanLoginError& e) {
        return e.code;
    } catch (...) {
        return std::nullopt;
    }
}

bool isTransient(ScanCode code) {
    return code == ScanCode::http || code == ScanCode::network || code == ScanCode::unavailable;
}

platform::Async<bool> runToTheEnd(std::function<void()> work) {
    co_await platform::Runtime::runBlocking(std::move(work));
    co_return true;
}

/// Runs `work` on `pool` in a task of its own and waits for it `deviceIDWait` at most.
platform::Async<bool> offloadWithDeadline(platform::Executor pool, std::shared_ptr<platform::Sleeper> sleeper,
                                          std::function<void()> work) {
    const auto run =
        platform::SharedTask<bool>::start(pool, [work = std::move(work)] { return runToTheEnd(work); });
    const auto ended =
        co_await platform::withDeadline(*sleeper, ScanLoginViewModel::deviceIDWait, run.result());
    co_return ended.has_value();
}

const LoginScheduling& required(const LoginScheduling& scheduling) {
    if (!scheduling.mainExecutor || !scheduling.pool || !scheduling.sleeper)
        throw std::invalid_argument("the QR login needs its main executor, pool and sleeper");
    return scheduling;
}

} // namespace

ScanLoginViewModel::ScanLoginViewModel()
    : id(randomID())
    , now(registrar, [] { return std::chrono::system_clock::now(); })
    , sleep(registrar, Sleep{})
    , monotonicNow([] { return std::chrono::steady_clock::now(); }) {}

ScanLoginViewModel::ScanLoginViewModel(std::shared_ptr<kit::ScanLoginClienting> client,
                                       std::shared_ptr<kit::AccountAPI> api, platform::Url serverURL,
                                       kit::DeviceIdentity deviceIdentity, std::string deviceName,
                                       std::optional<std::string> appVersion, OnSuccess onSuccess,
                                       LoginScheduling scheduling)
    : id(randomID())
    , now(registrar, [] { return std::chrono::system_clock::now(); })
    , sleep(registrar, [sleeper = required(scheduling).sleeper](
                           std::chrono::nanoseconds duration) { return sleeper->sleep(duration); })
    , monotonicNow([] { return std::chrono::steady_clock::now(); })
    , offload([pool = *scheduling.pool, sleeper = scheduling.sleeper](std::function<void()> work) {
        return offloadWithDeadline(pool, sleeper, std::move(work));
    })
    , client_(std::move(client))
    , api_(std::move(api))
    , serverURL_(std::move(serverURL))
    , deviceIdentity_(std::move(deviceIdentity))
    , deviceName_(std::move(deviceName))
    , appVersion_(std::move(appVersion))
    , onSuccess_(std::move(onSuccess))
    , mainExecutor_(*scheduling.mainExecutor) {}

std::shared_ptr<ScanLoginViewModel> ScanLoginViewModel::make(std::shared_ptr<kit::ScanLoginClienting> client,
                                                             LoginViewModelPreparation preparation,
                                                             OnSuccess onSuccess) {
    return std::make_shared<ScanLoginViewModel>(
        std::move(client), std::move(preparation.api), std::move(preparation.serverURL),
        std::move(preparation.deviceIdentity), std::move(preparation.deviceName),
        std::move(preparation.appVersion), std::move(onSuccess), std::move(preparation.scheduling));
}

ScanLoginViewModel::~ScanLoginViewModel() = default;

std::string ScanLoginViewModel::description() const {
    return "MacScanLoginViewModel(<fields redacted>)";
}

bool ScanLoginViewModel::isRunning() const {
    return task_.get().isValid();
}

void ScanLoginViewModel::start() {
    if (task_.peek().isValid() || !client_ || ended_.peek())
        return;
    task_.set(platform::Runtime::spawn(mainExecutor_, [weak = weak_from_this()]() -> platform::Async<void> {
        // The loop holds the model while it runs; a model already gone runs nothing.
        auto self = weak.lock();
        if (!self)
            co_return;
        co_await self->run();
    }));
}

void ScanLoginViewModel::cancel() {
    if (task_.peek().isValid())
        task_.peek().cancel();
    task_.set(platform::TaskHandle());
    pending_.reset();
}

void ScanLoginViewModel::refresh() {
    if (phase.peek() != Phase::failed || ended_.peek())
        return;
    if (task_.peek().isValid())
        task_.peek().cancel();
    task_.set(platform::TaskHandle());
    pending_.reset();
    errorMessage.set(std::nullopt);
    offersRetry.set(false);
    // The spinner shows from the press on, while the new request is asked for, not the code that
    // failed before it.
    qrURL.set(std::nullopt);
    shortCode.set(std::nullopt);
    if (client_) {
        phase.set(Phase::loading);
        retriedAt_ = monotonicNow();
    }
    start();
}

/// One sheet's hold on a scan model, shared by the copies of the pointer `forSheet` made: it counts
/// from its making until its sheet lets go or the last copy goes.
class ScanLoginViewModel::SheetHold {
public:
    explicit SheetHold(std::shared_ptr<ScanLoginViewModel> model)
        : model_(std::move(model)) {
        ++model_->sheetHolds_;
    }
    SheetHold(const SheetHold&) = delete;
    SheetHold& operator=(const SheetHold&) = delete;
    ~SheetHold() { letGo(); }

    ScanLoginViewModel& model() const { return *model_; }
    void letGo() {
        if (!counts_)
            return;
        counts_ = false;
        if (--model_->sheetHolds_ == 0)
            model_->end();
    }

private:
    std::shared_ptr<ScanLoginViewModel> model_;
    bool counts_ = true;
};

std::shared_ptr<ScanLoginViewModel> ScanLoginViewModel::forSheet(std::shared_ptr<ScanLoginViewModel> model) {
    if (!model)
        return nullptr;
    auto& sheets = model->sheets_;
    std::erase_if(sheets, [](const auto& hold) { return hold.expired(); });
    auto hold = std::make_shared<SheetHold>(std::move(model));
    sheets.push_back(hold);
    auto* raw = &hold->model();
    return std::shared_ptr<ScanLoginViewModel>(std::move(hold), raw);
}

void ScanLoginViewModel::letGo(const std::shared_ptr<ScanLoginViewModel>& sheet) {
    if (!sheet)
        return;
    // A pointer from `forSheet` (or a copy) shares its hold's ownership, which is how it is found.
    for (const auto& weak : sheet->sheets_)
        if (!weak.owner_before(sheet) && !sheet.owner_before(weak))
            if (const auto hold = weak.lock()) {
                hold->letGo();
                return;
            }
    // A sheet shown over a pointer of its own: no other sheet on screen holds the model.
    if (sheet->sheetHolds_ == 0)
        sheet->end();
}

int ScanLoginViewModel::sheetHolds() const {
    return sheetHolds_;
}

void ScanLoginViewModel::end() {
    cancel();
    onSuccess_ = nullptr;
    keepsFailure_.set(false);
    ended_.set(true);
}

bool ScanLoginViewModel::hasEnded() const {
    return ended_.get();
}

bool ScanLoginViewModel::wantsSheet() const {
    return !ended_.get() || keepsFailure_.get();
}

platform::Async<kit::DeviceDescriptor> ScanLoginViewModel::device() {
    if (!deviceID_) {
        auto read = std::make_shared<std::string>();
        bool ended = false;
        if (deviceIdentity_) {
            std::exception_ptr failure;
            try {
                // Named, not a temporary inside the co_await: g++ 12 frees such a temporary early.
                std::function<void()> readID = [identity = *deviceIdentity_, read] {
                    *read = identity.deviceID();
                };
                ended = co_await offload(std::move(readID));
            } catch (...) {
                failure = std::current_exception();
            }
            // A device id that cannot be read (or not soon enough) does not stop the login; a
            // cancelled loop ends here.
            if (failure && platform::isCancellation(failure))
                std::rethrow_exception(failure);
            ended = ended && !failure;
        }
        deviceID_ = ended ? *read : std::string("unknown");
    }
    co_return kit::DeviceDescriptor(*deviceID_, kit::DeviceDescriptor::Kind::macApp, deviceName_,
                                    appVersion_);
}

platform::Async<void> ScanLoginViewModel::newRequest() {
    phase.set(Phase::loading);
    lastAttempt.set(now.peek()());
    kit::ScanLoginPending started = co_await client_->begin(co_await device());
    if (co_await platform::taskCancelled())
        co_return;
    pending_ = std::make_shared<kit::ScanLoginPending>(started);
    qrURL.set(started.qrURL());
    shortCode.set(started.code);
    expiresAt.set(started.expiresAt);
    errorMessage.set(std::nullopt);
    offersRetry.set(false);
    retriedAt_.reset();
    phase.set(Phase::ready);
}

platform::Async<void> ScanLoginViewModel::run() {
    std::exception_ptr failure;
    try {
        co_await newRequest();
        int transientFailures = 0;
        while (true) {
            if (co_await platform::taskCancelled() || !pending_)
                co_return;
            if (now.peek()() >= pending_->expiresAt) {
                co_await newRequest();
                continue;
            }
            const kit::ScanLoginPending asked = *pending_;
            std::exception_ptr pollFailure;
            std::optional<kit::ScanLoginPoll> answer;
            try {
                answer = co_await client_->poll(asked, co_await device());
            } catch (...) {
                pollFailure = std::current_exception();
            }
            // An answer that comes after the loop was cancelled (a poll in flight at the cancel or
            // the end) belongs to a request that no longer exists.
            if (co_await platform::taskCancelled())
                co_return;
            if (answer && answer->isAuthorized()) {
                auto secret = std::make_shared<kit::SecureSecret>(*answer->secret());
                co_await finish(answer->token(), std::move(secret));
                co_return;
            }
            if (answer) {
                transientFailures = 0;
                co_await sleep.peek()(pollInterval.peek());
                continue;
            }
            const auto code = scanCode(pollFailure);
            if (code == ScanCode::requestConsumed) {
                co_await newRequest();
                continue;
            }
            if (code && isTransient(*code) && transientFailures < transientRetries) {
                ++transientFailures;
                co_await sleep.peek()(pollInterval.peek());
                continue;
            }
            std::rethrow_exception(pollFailure);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    co_await handleFailure(failure);
}

platform::Async<void> ScanLoginViewModel::handleFailure(std::exception_ptr error) {
    if (platform::isCancellation(error) || co_await platform::taskCancelled())
        co_return;
    // A retry that failed at once still shows it asked before its outcome, for as long as it really
    // asked: the wall clock set back or forward meanwhile does not lengthen or shorten the spinner.
    if (const auto pressed = std::exchange(retriedAt_, std::nullopt); pressed && sleep.peek()) {
        const auto since = monotonicNow() - *pressed;
        if (since < retryShowsWorking)
            co_await sleep.peek()(retryShowsWorking - since);
        if (co_await platform::taskCancelled())
            co_return;
    }
    errorMessage.set(message(error));
    const auto code = scanCode(error);
    offersRetry.set(!(code == ScanCode::tooManyDevices || code == ScanCode::deviceRevoked));
    phase.set(Phase::failed);
    task_.set(platform::TaskHandle());
    // Failed for good: no retry can help, so the request ends (its sheets keep the message).
    if (!offersRetry.peek()) {
        end();
        keepsFailure_.set(true);
    }
}

platform::Async<void> ScanLoginViewModel::finish(std::string token,
                                                 std::shared_ptr<kit::SecureSecret> secret) {
    std::optional<kit::AccountProfile> profile;
    try {
        profile = co_await api_->me(token);
    } catch (...) {
        // Without a profile the login is stored without masked address and device id.
    }
    // A cancelled loop or an ended request stores nothing, whatever the relay answered.
    if (co_await platform::taskCancelled() || ended_.peek()) {
        secret->wipe();
        co_return;
    }
    kit::Credentials credentials;
    credentials.token = std::move(token);
    const platform::Bytes bytes = secret->data();
    credentials.secret.assign(bytes.begin(), bytes.end());
    credentials.serverURL = serverURL_;
    credentials.loginMethod = "scan";
    credentials.deviceID = profile ? profile->deviceId : std::nullopt;
    phase.set(Phase::succeeded);
    task_.set(platform::TaskHandle());
    // The callback runs once; the request ends with it, so nothing can complete it a second time.
    auto success = std::exchange(onSuccess_, nullptr);
    end();
    if (success)
        success(credentials, std::move(secret), profile ? profile->emailMasked : std::nullopt);
    else
        secret->wipe();
}

std::string ScanLoginViewModel::message(const std::exception_ptr& error) {
    using kit::AccountError;
    const auto code = scanCode(error);
    if (code == ScanCode::network)
        return kit::AccountSession::message(AccountError::network(-1));
    if (code == ScanCode::tooManyDevices)
        return kit::AccountSession::message(AccountError(AccountError::Code::tooManyDevices));
    if (code == ScanCode::deviceRevoked)
        return kit::AccountSession::message(AccountError(AccountError::Code::deviceRevoked));
    return kit::AccountSession::message(AccountError(AccountError::Code::unavailable));
}

} // namespace zentrova::app
