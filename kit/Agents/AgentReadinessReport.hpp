#pragma once
// A computer's answer to "agent-readiness": for every agent tool it knows, whether it is installed,
// logged in and launchable, with one verdict. Decoding is tolerant field by field.

#include "kit/Agents/AgentReadinessStatus.hpp"
#include "platform/JsonFwd.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zentrova::kit {

enum class AgentAuthState { loggedIn, notLoggedIn, unknown };

inline constexpr auto agentAuthStateWire = platform::makeWireTable<AgentAuthState>(
    std::pair{AgentAuthState::loggedIn, "logged_in"}, std::pair{AgentAuthState::notLoggedIn, "not_logged_in"},
    std::pair{AgentAuthState::unknown, "unknown"});

struct AgentReadinessSupport {
    std::string level = "unknown";
    std::string stability = "unknown";
    std::string label;
    std::string note;
    friend bool operator==(const AgentReadinessSupport&, const AgentReadinessSupport&) = default;
};

struct AgentReadinessAuth {
    AgentAuthState state = AgentAuthState::unknown;
    std::string source = "unknown";
    std::string detail;
    friend bool operator==(const AgentReadinessAuth&, const AgentReadinessAuth&) = default;
};

struct AgentReadinessCapabilities {
    bool acp = false;
    std::string resume = "none";
    std::string skills = "text-only";
    friend bool operator==(const AgentReadinessCapabilities&, const AgentReadinessCapabilities&) = default;
};

struct AgentReadinessEntry {
    std::string id;
    std::string name;
    std::string source = "unknown";
    AgentReadinessSupport support;
    bool installed = false;
    std::optional<std::string> version;
    std::optional<std::string> versionError;
    AgentReadinessAuth auth;
    bool launchReady = false;
    AgentReadinessCapabilities capabilities;
    /// The computer's verdict, taken as sent.
    AgentReadinessStatus status = AgentReadinessStatus::unknown;
    std::string statusLabel;
    std::vector<std::string> missing;
    std::vector<std::string> warnings;
    std::int64_t checkedAt = 0;

    bool isReady() const { return status == AgentReadinessStatus::ready && launchReady; }
    std::optional<std::string> reason() const { return AgentReadiness::shortReason(status); }
    std::optional<std::string> fixHint() const { return AgentReadiness::fixHint(status); }
    /// "reason · hint"; nothing for a ready verdict.
    std::optional<std::string> reasonAndHint() const;

    platform::OrderedJson encode() const;
    /// Needs an object (throws platform::JsonError otherwise); every field falls back on its own.
    static AgentReadinessEntry decode(const platform::Json& json);
    friend bool operator==(const AgentReadinessEntry&, const AgentReadinessEntry&) = default;
};

struct AgentReadinessReport {
    std::int64_t version = 1;
    /// The computer's time stamp, stored and compared, not interpreted.
    std::int64_t observedAt = 0;
    bool cached = false;
    std::int64_t ttlMs = 0;
    std::vector<AgentReadinessEntry> agents;

    bool isUsable() const { return !agents.empty(); }
    /// The exact id first, then the first case-insensitive match.
    std::optional<AgentReadinessEntry> entry(std::string_view id) const;

    platform::OrderedJson encode() const;
    /// Needs an object (throws platform::JsonError otherwise); nothing inside makes it fail.
    static AgentReadinessReport decode(const platform::Json& json);
    friend bool operator==(const AgentReadinessReport&, const AgentReadinessReport&) = default;
};

} // namespace zentrova::kit
