#pragma once
// Which computer hosts the assistant and what the assistant screen shows, decided from the user's
// computers, one probe per computer and the host chosen earlier. Pure functions; versions are never
// compared here (an agent that is too old is the host's own verdict).

#include "domain/Zent/ZentMachineState.hpp"
#include "zent/ZentStatus.hpp"

#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace zentrova::zent {

struct ZentComputer {
    std::string id;
    std::string name;
    bool isOnline = false;
    std::optional<bool> hermesInstalled;
    std::optional<domain::ZentMachineState> zent;

    friend bool operator==(const ZentComputer&, const ZentComputer&) = default;
};

/// What the resolver reads from a probe.
struct ZentFacts {
    domain::ZentState state = domain::ZentState::unavailable;
    bool enabled = false;
    std::optional<std::string> version;
    std::string required;
    domain::ZentAvatarWireState avatar = domain::ZentAvatarWireState::idle;
    std::optional<std::string> mainSessionId;
    domain::ZentAutonomySummary autonomy;
    bool displaySupported = false;
    bool needsDaemonUpdate = false;

    friend bool operator==(const ZentFacts&, const ZentFacts&) = default;
};

/// One computer's probe: its status answer, its published machine state, or unreachable.
struct ZentProbe {
    struct Unreachable {
        friend bool operator==(const Unreachable&, const Unreachable&) = default;
    };
    std::variant<ZentStatus, domain::ZentMachineState, Unreachable> value;

    std::optional<ZentFacts> facts() const;
    friend bool operator==(const ZentProbe&, const ZentProbe&) = default;
};

struct ZentHostRef {
    std::string id;
    std::string name;
    friend bool operator==(const ZentHostRef&, const ZentHostRef&) = default;
};

struct ZentHostChoice {
    std::string id;
    std::string name;
    bool isEnabled = false;
    friend bool operator==(const ZentHostChoice&, const ZentHostChoice&) = default;
};

struct ZentHostInfo {
    domain::ZentAvatarWireState avatar = domain::ZentAvatarWireState::idle;
    std::optional<std::string> mainSessionId;
    domain::ZentAutonomySummary autonomy;
    bool displaySupported = false;
    friend bool operator==(const ZentHostInfo&, const ZentHostInfo&) = default;
};

struct ZentScreenState {
    struct Loading {};
    struct NoComputer {};
    struct ComputersOffline {};
    struct ChooseHost {
        std::vector<ZentHostChoice> choices;
    };
    struct NotInstalled {};
    struct UnsupportedPlatform {};
    struct Unavailable {};
    struct Outdated {
        std::optional<std::string> version;
        std::string required;
    };
    struct DaemonOutdated {
        ZentHostRef host;
    };
    struct Disabled {
        ZentHostRef host;
        std::vector<ZentHostChoice> alternatives;
    };
    struct HostOffline {
        ZentHostRef host;
    };
    struct Starting {
        ZentHostRef host;
    };
    struct Asleep {
        ZentHostRef host;
    };
    struct Ready {
        ZentHostRef host;
        ZentHostInfo info;
    };
    using Value =
        std::variant<Loading, NoComputer, ComputersOffline, ChooseHost, NotInstalled, UnsupportedPlatform,
                     Unavailable, Outdated, DaemonOutdated, Disabled, HostOffline, Starting, Asleep, Ready>;
    Value value;

    /// The host of the cases that name one.
    std::optional<ZentHostRef> host() const;
    friend bool operator==(const ZentScreenState& a, const ZentScreenState& b);
};

struct ZentResolution {
    ZentScreenState state;
    std::optional<std::string> hostID;
    std::vector<ZentHostChoice> choices;
    friend bool operator==(const ZentResolution&, const ZentResolution&) = default;
};

struct ZentHostResolver {
    using Probes = std::map<std::string, ZentProbe>;

    static std::vector<std::string> probeTargets(const std::vector<ZentComputer>& computers,
                                                 const std::optional<std::string>& savedHostID);
    /// The probe targets that publish no machine state and so need a status call.
    static std::vector<std::string> rpcTargets(const std::vector<ZentComputer>& computers,
                                               const std::optional<std::string>& savedHostID);
    static std::vector<ZentHostChoice> capable(const std::vector<ZentComputer>& computers,
                                               const Probes& probes);
    static ZentScreenState state(const ZentFacts& facts, const ZentHostRef& host,
                                 std::vector<ZentHostChoice> alternatives);
    static ZentResolution resolve(const std::vector<ZentComputer>& computers, const Probes& probes,
                                  const std::optional<std::string>& savedHostID);
};

} // namespace zentrova::zent
