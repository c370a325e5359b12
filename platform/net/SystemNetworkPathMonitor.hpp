#pragma once
// The network path of this machine: usable as the kernel's routing tables tell it (the rtnetlink
// watcher), expensive when NetworkManager, asked over the system bus at every reading, counts the
// machine's connection as metered. Without NetworkManager (not running, no system bus) nothing is
// metered.

#include "platform/net/NetlinkRouteWatcher.hpp"
#include "platform/net/NetworkPathMonitor.hpp"

#include <cstdint>
#include <optional>

namespace zentrova::platform {

class SystemNetworkPathMonitor final : public NetworkPathMonitor {
public:
    SystemNetworkPathMonitor() = default;
    ~SystemNetworkPathMonitor() override;

    void start(Handler onUpdate) override;
    void cancel() override;

    /// Whether NetworkManager's "Metered" value means a metered connection: yes (1) or a guess of
    /// yes (3); unknown, no, a guess of no and no answer at all are not metered.
    static bool isMetered(std::optional<std::uint32_t> networkManagerMetered);
    /// NetworkManager's "Metered" value now; nothing when NetworkManager does not answer.
    static std::optional<std::uint32_t> networkManagerMetered();

private:
    NetlinkRouteWatcher watcher_;
};

} // namespace zentrova::platform
