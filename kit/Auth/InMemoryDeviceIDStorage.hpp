#pragma once
// A device id kept in process memory. Copies share one state, so an id saved through one copy is
// loaded through every other; usable from any thread. Never fails.

#include "kit/Auth/DeviceIDStorage.hpp"

#include <memory>
#include <mutex>

namespace zentrova::kit {

class InMemoryDeviceIDStorage final : public DeviceIDStorage {
public:
    InMemoryDeviceIDStorage();
    /// A storage over the same state as `other`.
    InMemoryDeviceIDStorage(const InMemoryDeviceIDStorage& other);

    std::optional<std::string> load() override;
    void save(const std::string& id) override;

private:
    struct State {
        std::mutex lock;
        std::optional<std::string> value;
    };
    std::shared_ptr<State> state_;
};

} // namespace zentrova::kit
