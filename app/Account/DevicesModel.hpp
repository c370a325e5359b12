#pragma once
// The paired-devices page's model: the devices signed in to the account, this computer among them
// (by the id the profile names), a short text on when each was last seen, and the sign-out of one.
// The central model builds one for the whole run over the account service and a token provider,
// and signs this computer out when the devices model finds it revoked. Main queue only.

#include "app/Observation/ModelObservation.hpp"
#include "domain/Localization/AppCalendar.hpp"
#include "platform/runtime/Async.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zentrova::kit {
class AccountAPI;
class AccountError;
struct AccountDevice;
} // namespace zentrova::kit

namespace zentrova::app {

class DevicesModel {
public:
    /// This computer's access token, read afresh from the data home at each call on the caller's
    /// thread; none when the computer holds no usable credentials.
    using TokenProvider = std::function<std::optional<std::string>()>;
    using Factory =
        std::function<std::shared_ptr<DevicesModel>(std::shared_ptr<kit::AccountAPI>, TokenProvider)>;
    using WallTime = std::chrono::system_clock::time_point;
    using Now = std::function<WallTime()>;

    /// One device as the page shows it.
    struct DeviceRow {
        std::string id;
        /// Empty when the service sends none.
        std::string name;
        /// The service's kind, passed through ("phone", "mac_app", "cli", …).
        std::optional<std::string> kind;
        std::string detail;
        /// The row is this computer.
        bool current = false;
        friend bool operator==(const DeviceRow&, const DeviceRow&) = default;
    };

    DevicesModel(std::shared_ptr<kit::AccountAPI> api, TokenProvider tokenProvider);
    /// The application's factory.
    static std::shared_ptr<DevicesModel> make(std::shared_ptr<kit::AccountAPI> api,
                                              TokenProvider tokenProvider);

    DevicesModel(const DevicesModel&) = delete;
    DevicesModel& operator=(const DevicesModel&) = delete;
    virtual ~DevicesModel();

    /// Replaces what runs, on the main queue, when this computer turns out to be signed out of the
    /// account (its own row revoked, or the service refusing its token).
    virtual void setOnRevoked(std::function<void()> callback);

    ObservationRegistrar registrar;
    /// The clock of the last-seen texts, and the calendar they are counted in.
    Published<Now> now;
    domain::AppCalendar calendar = domain::AppCalendar::current();
    /// The account service offers accounts (set by `refreshCapability`).
    Published<bool> capabilityOn{registrar, false};
    Published<std::vector<DeviceRow>> rows{registrar};
    Published<bool> isLoading{registrar, false};
    Published<bool> hasLoaded{registrar, false};
    Published<std::optional<std::string>> errorText{registrar};
    /// The device whose sign-out runs.
    Published<std::optional<std::string>> revokingID{registrar};

    /// Reloads `rows` from the service; does nothing without the capability, without a token, or
    /// while a load runs. Never throws.
    platform::Async<void> load();
    /// Signs `row`'s device out: this computer's own row tells `onRevoked` and keeps the list,
    /// another's row is removed. One at a time; never throws.
    platform::Async<void> revoke(DeviceRow row);
    /// Asks the service whether it offers account logins: off without a token or when the service
    /// fails to answer.
    platform::Async<void> refreshCapability();
    /// Whether a phone is signed in to the account, as the loaded list says; none while no list is
    /// loaded or the service offers no accounts. Read in a view, it is observed.
    std::optional<bool> phoneSignedIn() const;
    /// Forgets the loaded list (another sign-in: the list was the earlier one's).
    void forgetRows();

    /// This computer first, then the latest seen; a device never seen counts as seen at 0. Ties
    /// keep the service's order.
    static std::vector<kit::AccountDevice> sorted(std::vector<kit::AccountDevice> devices,
                                                  const std::optional<std::string>& currentID);
    /// "此设备" for this computer, nothing for a device never seen, "今天 HH:MM" for today, else
    /// "N 天前" (at least 1).
    static std::string detail(const kit::AccountDevice& device, const std::optional<std::string>& currentID,
                              WallTime now, const domain::AppCalendar& calendar);

    /// "MacDevicesModel(<fields redacted>)".
    std::string description() const;

protected:
    /// A model without a service, for stand-ins: loads and sign-outs do nothing.
    DevicesModel();

private:
    void handleFailure(const std::exception_ptr& error);
    void revoked();

    std::shared_ptr<kit::AccountAPI> api_;
    TokenProvider tokenProvider_;
    std::function<void()> onRevoked_;
};

} // namespace zentrova::app
