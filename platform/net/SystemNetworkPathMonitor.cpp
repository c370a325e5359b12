/*
 * Joins two sources into one reading: each usable or unusable state from the route watcher becomes
 * a NetworkPath, completed on the watcher's thread with NetworkManager's answer before the handler
 * gets it.
 */
#include "platform/net/SystemNetworkPathMonitor.hpp"

#include "platform/power/SystemBusProperty.hpp"

#include <utility>

namespace zentrova::platform {

namespace {

// NetworkManager's NMMetered values that mean a metered connection.
constexpr std::uint32_t meteredYes = 1;
constexpr std::uint32_t meteredGuessYes = 3;

} // namespace

SystemNetworkPathMonitor::~SystemNetworkPathMonitor() {
    cancel();
}

void SystemNetworkPathMonitor::start(Handler onUpdate) {
    watcher_.start([onUpdate = std::move(onUpdate)](bool usable) {
        NetworkPath path;
        path.usable = usable;
        // Asked only when the watcher reports, so a change of the metered state alone shows with
        // the next reading.
        path.expensive = isMetered(networkManagerMetered());
        onUpdate(path);
    });
}

void SystemNetworkPathMonitor::cancel() {
    watcher_.stop();
}

bool SystemNetworkPathMonitor::isMetered(std::optional<std::uint32_t> networkManagerMetered) {
    // An empty optional equals neither number, so no answer gives false.
    return networkManagerMetered == meteredYes || networkManagerMetered == meteredGuessYes;
}

std::optional<std::uint32_t> SystemNetworkPathMonitor::networkManagerMetered() {
    return SystemBusProperty::unsigned32("org.freedesktop.NetworkManager", "/org/freedesktop/NetworkManager",
                                         "org.freedesktop.NetworkManager", "Metered");
}

} // namespace zentrova::platform
