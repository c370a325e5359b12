#pragma once
// The assistant's full report on one computer ("zent-status") and the answers of switching it on and
// off, which carry the status after the switch at their own top level. Strict, except the few lenient
// fields: the Hermes availability and store error code fall back to a case, and an unreadable
// capabilities or store error block reads as none.

#include "domain/Zent/ZentAssistant.hpp"
#include "domain/Zent/ZentAutonomy.hpp"
#include "domain/Zent/ZentState.hpp"
#include "platform/JsonFwd.hpp"
#include "platform/WireEnum.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova::zent {

struct ZentStatus {
    enum class Platform { linux, darwin, other };
    static constexpr auto platformNames = platform::makeWireTable<Platform>(
        std::pair{Platform::linux, "linux"}, std::pair{Platform::darwin, "darwin"},
        std::pair{Platform::other, "other"});

    struct Hermes {
        enum class Availability { available, notInstalled, tooOld, unavailable, starting };
        static constexpr auto availabilityNames = platform::makeWireTable<Availability>(
            std::pair{Availability::available, "available"},
            std::pair{Availability::notInstalled, "not-installed"},
            std::pair{Availability::tooOld, "too-old"}, std::pair{Availability::unavailable, "unavailable"},
            std::pair{Availability::starting, "starting"});

        Availability status = Availability::unavailable;
        std::optional<std::string> version;
        std::string requiredVersion;
        std::optional<std::string> message;

        /// "status" must be present; any value naming no availability reads unavailable.
        static Hermes decode(const platform::Json& j);
        platform::Json encode() const;
        friend bool operator==(const Hermes&, const Hermes&) = default;
    };

    struct Serve {
        enum class Health { notInstalled, starting, healthy, unhealthy };
        static constexpr auto healthNames = platform::makeWireTable<Health>(
            std::pair{Health::notInstalled, "not-installed"}, std::pair{Health::starting, "starting"},
            std::pair{Health::healthy, "healthy"}, std::pair{Health::unhealthy, "unhealthy"});

        bool serviceInstalled = false;
        Health health = Health::notInstalled;
        std::optional<std::string> version;

        static Serve decode(const platform::Json& j);
        platform::Json encode() const;
        friend bool operator==(const Serve&, const Serve&) = default;
    };

    struct Gateway {
        bool serviceInstalled = false;
        bool managedByZent = false;

        static Gateway decode(const platform::Json& j);
        platform::Json encode() const;
        friend bool operator==(const Gateway&, const Gateway&) = default;
    };

    struct Display {
        bool supported = false;

        static Display decode(const platform::Json& j);
        platform::Json encode() const;
        friend bool operator==(const Display&, const Display&) = default;
    };

    struct Capabilities {
        bool assistants = false;

        static Capabilities decode(const platform::Json& j);
        platform::Json encode() const;
        friend bool operator==(const Capabilities&, const Capabilities&) = default;
    };

    struct StoreError {
        enum class Code { storeCorrupt, storeRekeyFailed, other };
        static constexpr auto codeNames = platform::makeWireTable<Code>(
            std::pair{Code::storeCorrupt, "store-corrupt"},
            std::pair{Code::storeRekeyFailed, "store-rekey-failed"}, std::pair{Code::other, "other"});

        Code code = Code::other;
        std::optional<std::string> message;

        /// "code" must be present; any value naming no code reads other.
        static StoreError decode(const platform::Json& j);
        platform::Json encode() const;
        friend bool operator==(const StoreError&, const StoreError&) = default;
    };

    static constexpr std::int64_t defaultMaxAssistants = 5;

    domain::ZentState state = domain::ZentState::unavailable;
    bool enabled = false;
    Platform platform = Platform::other;
    Hermes hermes;
    Serve serve;
    Gateway gateway;
    domain::ZentAvatarWireState avatar = domain::ZentAvatarWireState::idle;
    domain::ZentAutonomySummary autonomy;
    Display display;
    std::vector<domain::ZentAssistantSummary> assistants;
    std::int64_t maxAssistants = defaultMaxAssistants;
    std::optional<Capabilities> capabilities;
    std::optional<StoreError> storeError;

    /// True unless the computer's daemon reports that it serves assistants.
    bool needsDaemonUpdate() const { return !(capabilities && capabilities->assistants); }

    static ZentStatus decode(const platform::Json& j);
    /// Leaves out capabilities and storeError when none; always writes assistants and maxAssistants.
    platform::Json encode() const;
    friend bool operator==(const ZentStatus&, const ZentStatus&) = default;
};

/// The answer of "zent-enable": the status after the switch, flattened, and whether it changed.
struct ZentEnableResult {
    ZentStatus status;
    bool changed = false;

    static ZentEnableResult decode(const platform::Json& j);
    friend bool operator==(const ZentEnableResult&, const ZentEnableResult&) = default;
};

/// The answer of "zent-disable": as the enable answer, plus whether the gateway service was removed.
struct ZentDisableResult {
    ZentStatus status;
    bool changed = false;
    bool gatewayRemoved = false;

    static ZentDisableResult decode(const platform::Json& j);
    friend bool operator==(const ZentDisableResult&, const ZentDisableResult&) = default;
};

} // namespace zentrova::zent
