/*
 * Turns the service's device list into values, all or nothing: an entry that fails a check throws
 * out of the loop before the list is returned.
 */
#include "kit/Auth/AccountDevice.hpp"

#include "kit/Auth/AccountAnswer.hpp"

namespace zentrova::kit {

std::vector<AccountDevice> AccountDevice::decodeList(const platform::Json& json) {
    return AccountAnswer::read(json, [](const platform::Json& body) {
        using namespace platform::json;
        const auto& list = requiredMember(body, "devices");
        // A present member that is not an array is refused; an empty array passes and gives an
        // empty list.
        if (!list.is_array())
            throw AccountError(AccountError::Code::invalidResponse);
        std::vector<AccountDevice> devices;
        devices.reserve(list.size());
        for (const auto& entry : list) {
            requireObject(entry, "devices");
            AccountDevice device;
            device.id = requiredString(entry, "id");
            device.kind = optionalString(entry, "kind");
            device.name = optionalString(entry, "name");
            device.appVersion = optionalString(entry, "appVersion");
            // The fraction is kept, so 1500 ms becomes 1.5 s; an absent time stays empty instead
            // of reading as 0.
            if (auto ms = optionalDouble(entry, "lastSeenMs"))
                device.lastSeenAt = *ms / 1000.0;
            device.current = optionalBool(entry, "current").value_or(false);
            devices.push_back(std::move(device));
        }
        return devices;
    });
}

} // namespace zentrova::kit
