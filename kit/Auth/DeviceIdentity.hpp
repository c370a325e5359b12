#pragma once
// This installation's one persistent device id: a lower-case UUID text, made once as a UUID version 7
// and kept in the keychain, so that the account service and the relay see the same device across
// launches and logins. A stored text that is not a UUID is replaced by a new id.

#include "domain/DomainID.hpp"
#include "domain/Migration/KeychainServices.hpp"
#include "kit/Auth/DeviceIDStorage.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace zentrova::kit {

class DeviceIdentity {
public:
    using Date = std::chrono::system_clock::time_point;
    /// Fills the bytes from a secure random generator; answers 0, or the generator's failure status.
    using RandomSource = std::function<std::int32_t(std::span<std::uint8_t>)>;

    /// The keychain service of the device id: the service of the account credentials.
    static constexpr std::string_view keychainService = domain::KeychainServices::credentials;
    static constexpr std::string_view keychainAccount = "login-device-id";

    explicit DeviceIdentity(std::shared_ptr<DeviceIDStorage> storage);
    /// Over a keychain item; runs the earlier product's keychain migration first when `service` is the
    /// credentials' service.
    static DeviceIdentity keychain(std::string_view service, std::string_view account);

    /// The device id, lower-cased. Loads the stored id; when none is stored or it is not a UUID, makes
    /// a new one, saves it and loads again, so that an id stored by a concurrent writer wins. Throws
    /// the storage's error, or DeviceIdentityError(randomFailed).
    std::string deviceID() const;

    /// A new UUID version 7 for `now` (a time before 1970 counts as 1970). Throws
    /// DeviceIdentityError(randomFailed) when the generator fails.
    static domain::UUID makeUUIDv7(Date now, const RandomSource& random = systemRandom());
    /// The process's secure random generator.
    static RandomSource systemRandom();

    const std::shared_ptr<DeviceIDStorage>& storage() const { return storage_; }

private:
    std::shared_ptr<DeviceIDStorage> storage_;
};

} // namespace zentrova::kit
