#pragma once
// The phone's "agent-install" request and the Mac's answer to it. Both decode strictly.

#include "kit/Agents/AgentInstallStatus.hpp"
#include "platform/JsonFwd.hpp"

#include <optional>
#include <string>

namespace zentrova::kit {

enum class AgentInstallAction { start, status, cancel, confirmNode, openLogin, finish, loginInstalled };

inline constexpr auto agentInstallActionWire = platform::makeWireTable<AgentInstallAction>(
    std::pair{AgentInstallAction::start, "start"}, std::pair{AgentInstallAction::status, "status"},
    std::pair{AgentInstallAction::cancel, "cancel"},
    std::pair{AgentInstallAction::confirmNode, "confirm-node"},
    std::pair{AgentInstallAction::openLogin, "open-login"}, std::pair{AgentInstallAction::finish, "finish"},
    std::pair{AgentInstallAction::loginInstalled, "login-installed"});

struct AgentInstallRequest {
    AgentInstallAction action = AgentInstallAction::status;
    std::string agent;
    /// The job the action is meant for.
    std::optional<std::string> jobId;
    /// The answer of "confirm-node".
    std::optional<bool> accept;

    platform::Json encode() const;
    /// Throws platform::JsonError for a missing key, a wrong type or an action word it does not know.
    static AgentInstallRequest decode(const platform::Json& json);
    friend bool operator==(const AgentInstallRequest&, const AgentInstallRequest&) = default;
};

struct AgentInstallResponse {
    bool ok = false;
    /// A short lower-case code with hyphens when `ok` is false.
    std::optional<std::string> error;
    std::optional<std::string> message;
    std::optional<AgentInstallStatus> status;

    /// The answers the phone makes itself when the call cannot go through.
    static AgentInstallResponse offline();
    static AgentInstallResponse badRequest();
    static AgentInstallResponse unsupported();
    static AgentInstallResponse badResponse();

    platform::Json encode() const;
    /// Throws platform::JsonError for a missing "ok" or a wrong type.
    static AgentInstallResponse decode(const platform::Json& json);
    friend bool operator==(const AgentInstallResponse&, const AgentInstallResponse&) = default;
};

} // namespace zentrova::kit
