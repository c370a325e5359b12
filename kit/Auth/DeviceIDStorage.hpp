#pragma once
// Where this device's id is kept.

#include <optional>
#include <string>

namespace zentrova::kit {

class DeviceIDStorage {
public:
    DeviceIDStorage() = default;
    DeviceIDStorage(const DeviceIDStorage&) = delete;
    DeviceIDStorage& operator=(const DeviceIDStorage&) = delete;
    virtual ~DeviceIDStorage() = default;

    /// The stored id text, or nothing when none is stored. Throws the storage's error.
    virtual std::optional<std::string> load() = 0;
    /// Stores `id`, replacing any stored one. Throws the storage's error.
    virtual void save(const std::string& id) = 0;
};

} // namespace zentrova::kit
