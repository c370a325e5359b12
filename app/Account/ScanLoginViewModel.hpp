#pragma once
// The QR login sheet's model: it opens a login request at the relay, shows its QR text and short
// code, and polls until the signed-in phone approves, then hands the credentials and the account
// secret to its callback (which stores them). One login loop at a time runs on the main queue: it
// renews a request that expired or was spent, retries short network trouble up to nine times in a
// row, and stops with one line for the user on a hard failure, offering a retry where one can help.
// The running loop keeps the model alive. Several sheets may show one model (one sign-in request
// for the whole application): each presenter holds it for its sheet through a pointer of its own
// from `forSheet`, a hold that counts while that sheet is on screen; when the last sheet on screen
// lets go (`letGo`, on every way a sheet leaves the screen, or its pointer gone) the request ends. An
// ended model (its login handed over, failed for good, left by every sheet, or ended by a login
// elsewhere) never polls again: its loop is cancelled, its key pair and its callback are dropped,
// and `start()` and `refresh()` do nothing. Clock and wait are the model's own, so tests run the loop
// in virtual time. The device id is read once, off the main queue, so the sheet keeps drawing
// whatever the keychain does.

#include "app/Account/LoginViewModelPreparation.hpp"
#include "app/Observation/ModelObservation.hpp"
#include "platform/runtime/Async.hpp"
#include "platform/runtime/Clock.hpp"
#include "platform/runtime/Runtime.hpp"

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zentrova::kit {
struct Credentials;
struct DeviceDescriptor;
class ScanLoginClienting;
struct ScanLoginPending;
class SecureSecret;
} // namespace zentrova::kit

namespace zentrova::app {

class ScanLoginViewModel : public std::enable_shared_from_this<ScanLoginViewModel> {
public:
    /// Called once the phone approved, with the credentials, the account secret it sealed to this
    /// computer (the callback owns it from then on and wipes it) and the masked e-mail, if told.
    using OnSuccess = std::function<void(const kit::Credentials&, std::shared_ptr<kit::SecureSecret> secret,
                                         const std::optional<std::string>& maskedEmail)>;
    using Factory = std::function<std::shared_ptr<ScanLoginViewModel>(
        std::shared_ptr<kit::ScanLoginClienting>, LoginViewModelPreparation, OnSuccess)>;
    using WallTime = std::chrono::system_clock::time_point;
    using Now = std::function<WallTime()>;
    using MonotonicNow = std::function<platform::Clock::MonotonicTime()>;
    /// Waits that long; throws CancellationError when the waiting task is cancelled.
    using Sleep = std::function<platform::Async<void>(std::chrono::nanoseconds)>;

    enum class Phase { idle, loading, ready, failed, succeeded };

    /// Transient failures in a row that are retried; the next one ends the loop.
    static constexpr int transientRetries = 9;
    /// A retry shows that it is asking for at least this long: a failure that comes back sooner (a
    /// server that refuses at once) is shown once this much has passed since the press (by
    /// `monotonicNow`), through `sleep`, so the spinner is seen between the press and the outcome.
    static constexpr std::chrono::milliseconds retryShowsWorking{800};

    /// `scheduling`: where the loop runs (its main executor), where the device id is read (its pool)
    /// and what the polls and that read's deadline wait on (its sleeper, which the loop holds). All
    /// three are required: without one the constructor throws `std::invalid_argument`.
    ScanLoginViewModel(std::shared_ptr<kit::ScanLoginClienting> client, std::shared_ptr<kit::AccountAPI> api,
                       platform::Url serverURL, kit::DeviceIdentity deviceIdentity, std::string deviceName,
                       std::optional<std::string> appVersion, OnSuccess onSuccess,
                       LoginScheduling scheduling);
    /// The application's factory: the model over the central model's client and preparation (its
    /// scheduling included).
    static std::shared_ptr<ScanLoginViewModel> make(std::shared_ptr<kit::ScanLoginClienting> client,
                                                    LoginViewModelPreparation preparation,
                                                    OnSuccess onSuccess);

    ScanLoginViewModel(const ScanLoginViewModel&) = delete;
    ScanLoginViewModel& operator=(const ScanLoginViewModel&) = delete;
    virtual ~ScanLoginViewModel();

    /// A random UUID made at construction: a view presents one sheet per model.
    const std::string id;

    ObservationRegistrar registrar;
    Published<Phase> phase{registrar, Phase::idle};
    Published<std::optional<std::string>> qrURL{registrar};
    Published<std::optional<std::string>> shortCode{registrar};
    Published<std::optional<WallTime>> expiresAt{registrar};
    Published<std::optional<std::string>> errorMessage{registrar};
    Published<bool> offersRetry{registrar, false};
    /// When the last request was asked for (by the model's clock).
    Published<std::optional<WallTime>> lastAttempt{registrar};
    /// The expiry check's clock and the wait between polls; every assignment notifies.
    Published<Now> now;
    Published<Sleep> sleep;
    /// The time since a retry's press is measured on: a clock that a change of the wall clock (the
    /// user's, or the network time's) does not move. Default: the steady clock.
    MonotonicNow monotonicNow;
    Published<std::chrono::nanoseconds> pollInterval{registrar, std::chrono::seconds(1)};
    /// Runs blocking work away from the main queue and resumes there; false when it was not waited
    /// for to its end. It is the device id's first read, a keychain call that may wait for the
    /// keychain service to start or for its unlock prompt. Default: the scheduling's pool, waited for
    /// `deviceIDWait` at most (a read still running then ends there on its own).
    using Offload = std::function<platform::Async<bool>(std::function<void()>)>;
    Offload offload;
    static constexpr std::chrono::seconds deviceIDWait{1};

    /// Starts the login loop unless one runs.
    void start();
    /// After a failure only: clears the failure and the code it had and starts over with a new
    /// request, asking (the spinner) from now on.
    void refresh();
    /// Stops the loop without a message; the shown code and phase stay.
    void cancel();
    /// Whether a login loop is running.
    bool isRunning() const;

    /// A pointer to `model` that holds it for one sheet on screen: the hold counts until that sheet
    /// lets go (`letGo`) or the pointer and its copies go, whichever comes first. It compares equal
    /// to every other pointer to the model. Main queue only.
    static std::shared_ptr<ScanLoginViewModel> forSheet(std::shared_ptr<ScanLoginViewModel> model);
    /// The sheet held through `sheet` (a pointer from `forSheet`, or a copy of one) has left the
    /// screen, by whatever way: its hold counts no more, though copies of the pointer may live on (a
    /// host keeps the tree it drew last), and when no sheet on screen holds the model the request
    /// ends at once, so that no approval of the code it showed lands afterwards. A hold lets go once.
    /// A pointer that holds no sheet ends the request when no sheet on screen holds it. Main queue
    /// only.
    static void letGo(const std::shared_ptr<ScanLoginViewModel>& sheet);
    /// The sheets on screen that hold the model.
    int sheetHolds() const;
    /// Ends the request for good: the loop is cancelled, the pending request (its key pair) and the
    /// success callback are dropped, and nothing starts it again. The shown fields stay.
    void end();
    /// Whether the request has ended (read for observation).
    bool hasEnded() const;
    /// Whether a sheet should show the model: while it has not ended, and after a failure for good
    /// (its message stays until its sheet is closed) unless a login elsewhere ended it since.
    bool wantsSheet() const;

    /// The line for the user of a failure of the login loop.
    static std::string message(const std::exception_ptr& error);

    /// "MacScanLoginViewModel(<fields redacted>)": never a code, token or secret.
    std::string description() const;

protected:
    /// A model without a client, for stand-ins: `start()` does nothing, and nothing waits or reads.
    ScanLoginViewModel();

private:
    class SheetHold;

    platform::Async<void> run();
    platform::Async<void> newRequest();
    platform::Async<void> finish(std::string token, std::shared_ptr<kit::SecureSecret> secret);
    platform::Async<void> handleFailure(std::exception_ptr error);
    platform::Async<kit::DeviceDescriptor> device();

    std::shared_ptr<kit::ScanLoginClienting> client_;
    std::shared_ptr<kit::AccountAPI> api_;
    platform::Url serverURL_;
    std::optional<kit::DeviceIdentity> deviceIdentity_;
    /// The device id once read ("unknown" when it could not be read); read once per model.
    std::optional<std::string> deviceID_;
    std::string deviceName_;
    std::optional<std::string> appVersion_;
    OnSuccess onSuccess_;
    platform::Executor mainExecutor_;
    Published<platform::TaskHandle> task_{registrar};
    Published<bool> ended_{registrar, false};
    /// Ended by a failure for good: its sheets keep showing the message.
    Published<bool> keepsFailure_{registrar, false};
    /// The holds `forSheet` made that still live, and how many of them count.
    std::vector<std::weak_ptr<SheetHold>> sheets_;
    int sheetHolds_ = 0;
    std::shared_ptr<kit::ScanLoginPending> pending_;
    /// When the running retry was pressed (by `monotonicNow`), until its first request is answered.
    std::optional<platform::Clock::MonotonicTime> retriedAt_;
};

} // namespace zentrova::app
