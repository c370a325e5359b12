#pragma once
// The paired-devices page's model: the devices signed in to the account, this computer among them,
// and the sign-out of one. The central model builds one for the whole run over the account service
// and a token provider, and signs this computer out when the devices model finds it revoked. The page
// comes with the settings views; until then the application builds none.

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace zentrova::kit {
class AccountAPI;
}

namespace zentrova::app {

class MacDevicesModel {
public:
    /// This computer's access token, read afresh from the data home at each call on the caller's
    /// thread; none when the computer holds no usable credentials.
    using TokenProvider = std::function<std::optional<std::string>()>;
    using Factory =
        std::function<std::shared_ptr<MacDevicesModel>(std::shared_ptr<kit::AccountAPI>, TokenProvider)>;

    MacDevicesModel() = default;
    MacDevicesModel(const MacDevicesModel&) = delete;
    MacDevicesModel& operator=(const MacDevicesModel&) = delete;
    virtual ~MacDevicesModel() = default;

    /// Replaces what runs, on the main queue, when this computer turns out to be signed out of the
    /// account (its own row revoked, or the service refusing its token).
    virtual void setOnRevoked(std::function<void()> callback) = 0;
};

} // namespace zentrova::app
