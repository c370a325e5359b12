// The system network path monitor's metered flag against a stand-in NetworkManager on a private system
// bus: the unsigned property read, which of NetworkManager's values count as metered, and the flag
// riding on a reading of the route watcher in a network namespace of the test's own.

#include "platform/net/SystemNetworkPathMonitor.hpp"
#include "platform/power/SystemBusProperty.hpp"
#include "platform/tests/PrivateBus.hpp"
#include "testing/NetworkNamespace.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <optional>

namespace zentrova::platform {
namespace {

constexpr const char* networkManagerName = "org.freedesktop.NetworkManager";
constexpr const char* networkManagerPath = "/org/freedesktop/NetworkManager";

class SystemNetworkPathMonitorIntegrationTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(bus.address().empty())
            << "dbus-daemon could not be started; scripts/install-deps installs it";
    }
    /// A stand-in NetworkManager answering "Metered" with `value`; none when `value` is absent.
    std::unique_ptr<testing::StandInService>
    networkManager(std::optional<testing::StandInService::Value> value) {
        if (!value)
            return nullptr;
        auto service = std::make_unique<testing::StandInService>(networkManagerName);
        service->set(networkManagerPath, networkManagerName, "Metered", *value);
        EXPECT_TRUE(service->start());
        return service;
    }
    testing::PrivateBus bus;
};

TEST_F(SystemNetworkPathMonitorIntegrationTest, MeteredFollowsNetworkManagersValue) {
    using Value = testing::StandInService::Value;
    struct Case {
        const char* what;
        std::optional<Value> value;
        std::optional<std::uint32_t> read;
        bool metered;
    };
    const Case cases[] = {
        {"yes", Value{'u', false, "", 1}, 1u, true},
        {"guess yes", Value{'u', false, "", 3}, 3u, true},
        {"no", Value{'u', false, "", 2}, 2u, false},
        {"guess no", Value{'u', false, "", 4}, 4u, false},
        {"unknown", Value{'u', false, "", 0}, 0u, false},
        {"another type", Value{'b', true, "", 0}, std::nullopt, false},
        {"no NetworkManager", std::nullopt, std::nullopt, false},
    };
    for (const auto& c : cases) {
        const auto service = networkManager(c.value);
        EXPECT_EQ(SystemNetworkPathMonitor::networkManagerMetered(), c.read) << c.what;
        EXPECT_EQ(SystemNetworkPathMonitor::isMetered(SystemNetworkPathMonitor::networkManagerMetered()),
                  c.metered)
            << c.what;
    }
    // The unsigned read refuses a string as the others refuse a number.
    const auto service = networkManager(Value{'s', false, "1", 0});
    EXPECT_EQ(
        SystemBusProperty::unsigned32(networkManagerName, networkManagerPath, networkManagerName, "Metered"),
        std::nullopt);
    EXPECT_EQ(
        SystemBusProperty::string(networkManagerName, networkManagerPath, networkManagerName, "Metered"),
        "1");
}

TEST_F(SystemNetworkPathMonitorIntegrationTest, EveryReadingCarriesTheMeteredFlag) {
    zentrova::testing::NetworkNamespace network;
    if (!network.isolated())
        GTEST_SKIP() << "no network namespace here";
    const auto service = networkManager(testing::StandInService::Value{'u', false, "", 3});
    SystemNetworkPathMonitor monitor;
    std::promise<NetworkPath> first;
    bool delivered = false;
    network.run([&] {
        monitor.start([&](const NetworkPath& path) {
            if (!std::exchange(delivered, true))
                first.set_value(path);
        });
    });
    auto reading = first.get_future();
    ASSERT_EQ(reading.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    const auto path = reading.get();
    EXPECT_FALSE(path.usable) << "a fresh namespace has only its loopback and no default route";
    EXPECT_TRUE(path.expensive);
    EXPECT_FALSE(path.constrained);
    monitor.cancel();
    monitor.cancel();
}

} // namespace
} // namespace zentrova::platform
