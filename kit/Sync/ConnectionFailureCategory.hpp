#pragma once
// Sorts a connection failure, or a server's reason text, into the few kinds the app words and
// remedies differently. The wire names are stable kebab-case values.

#include "platform/JsonFwd.hpp"
#include "platform/WireEnum.hpp"

#include <exception>
#include <optional>
#include <string>
#include <string_view>

namespace zentrova::kit {

enum class ConnectionFailureCategory {
    noNetwork,
    serverUnavailable,
    dnsFailure,
    tlsFailure,
    timeout,
    cancelled,
    authenticationRequired,
    versionIncompatible,
};

inline constexpr auto connectionFailureCategoryNames = platform::makeWireTable<ConnectionFailureCategory>(
    std::pair{ConnectionFailureCategory::noNetwork, "no-network"},
    std::pair{ConnectionFailureCategory::serverUnavailable, "server-unreachable"},
    std::pair{ConnectionFailureCategory::dnsFailure, "dns-failure"},
    std::pair{ConnectionFailureCategory::tlsFailure, "tls-failure"},
    std::pair{ConnectionFailureCategory::timeout, "timeout"},
    std::pair{ConnectionFailureCategory::cancelled, "cancelled"},
    std::pair{ConnectionFailureCategory::authenticationRequired, "auth-required"},
    std::pair{ConnectionFailureCategory::versionIncompatible, "version-incompatible"});

struct ConnectionFailureCategories {
    /// Every case, in declaration order.
    static constexpr auto allCases = connectionFailureCategoryNames.allCases();

    /// Relay errors, URL-loading errors and the pairing and server checks by their codes; anything
    /// else is an unavailable server.
    static ConnectionFailureCategory classify(const std::exception& error);
    /// By the first matching phrase of the lower-cased reason.
    static ConnectionFailureCategory classify(std::string_view rawReason);
    /// By a URL-loading error code.
    static ConnectionFailureCategory classifyURLErrorCode(int code);

    static std::string_view rawValue(ConnectionFailureCategory category);
    static std::optional<ConnectionFailureCategory> fromRawValue(std::string_view raw);
    /// The raw value as a JSON string.
    static platform::Json encode(ConnectionFailureCategory category);
    /// Throws JsonError for anything but one of the raw values.
    static ConnectionFailureCategory decode(const platform::Json& json);
};

} // namespace zentrova::kit
