#pragma once
// The planner's answer: install now, first get Node.js, or stop with a reason.

#include "kit/Agents/AgentInstallPlan.hpp"
#include "platform/WireEnum.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zentrova::kit {

/// A way to get Node.js that the caller may offer.
enum class NodeInstallMethod { homebrew, officialPackage };

inline constexpr auto nodeInstallMethodWire = platform::makeWireTable<NodeInstallMethod>(
    std::pair{NodeInstallMethod::homebrew, "homebrew"},
    std::pair{NodeInstallMethod::officialPackage, "officialPackage"});

/// Why an agent is not installed.
struct AgentInstallBlock {
    enum class Kind { noDiskSpace, noNetwork, unknownAgent, noUsableMethod };
    Kind kind = Kind::unknownAgent;
    /// For noDiskSpace.
    std::int64_t freeBytes = 0;
    /// For noNetwork.
    std::string host;

    static AgentInstallBlock noDiskSpace(std::int64_t freeBytes) {
        return {Kind::noDiskSpace, freeBytes, {}};
    }
    static AgentInstallBlock noNetwork(std::string host) { return {Kind::noNetwork, 0, std::move(host)}; }
    static AgentInstallBlock unknownAgent() { return {Kind::unknownAgent, 0, {}}; }
    static AgentInstallBlock noUsableMethod() { return {Kind::noUsableMethod, 0, {}}; }

    /// The localised sentence shown to the user.
    std::string message() const;

    friend bool operator==(const AgentInstallBlock&, const AgentInstallBlock&) = default;
};

struct AgentInstallDecision {
    enum class Kind {
        /// Install now with `plan`.
        proceed,
        /// Node.js must come first (one of `offers`); `plan` is the npm plan to run afterwards.
        needsNode,
        blocked,
    };
    Kind kind = Kind::blocked;
    std::optional<AgentInstallPlan> plan;
    std::vector<NodeInstallMethod> offers;
    std::optional<AgentInstallBlock> block;

    static AgentInstallDecision proceed(AgentInstallPlan plan) {
        return {Kind::proceed, std::move(plan), {}, {}};
    }
    static AgentInstallDecision needsNode(std::vector<NodeInstallMethod> offers, AgentInstallPlan plan) {
        return {Kind::needsNode, std::move(plan), std::move(offers), {}};
    }
    static AgentInstallDecision blocked(AgentInstallBlock block) {
        return {Kind::blocked, {}, {}, std::move(block)};
    }

    friend bool operator==(const AgentInstallDecision&, const AgentInstallDecision&) = default;
};

} // namespace zentrova::kit
