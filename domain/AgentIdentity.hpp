#pragma once
// Who an agent tool is ("claude", "codex", …, or "custom:<uuid>" for an ACP agent), and which
// machine a session ran on.

#include "domain/DomainID.hpp"
#include "platform/JsonFwd.hpp"

#include <functional>
#include <string>
#include <vector>

namespace zentrova::domain {

struct AgentIdentity {
    std::string id;

    static const AgentIdentity claude;
    static const AgentIdentity codex;
    static const AgentIdentity dsh;
    static const AgentIdentity openCode;
    static const AgentIdentity gemini;
    static const AgentIdentity openClaw;
    static const AgentIdentity hermes;
    static const AgentIdentity kimi;
    /// claude, codex, dsh, kimi, opencode, gemini, openclaw, hermes.
    static const std::vector<AgentIdentity>& builtIn();
    /// "custom:" + the lower-case canonical form of `uuid`.
    static AgentIdentity customACP(const UUID& uuid);

    friend bool operator==(const AgentIdentity&, const AgentIdentity&) = default;
};

struct MachineIdentity {
    std::string id;
    friend bool operator==(const MachineIdentity&, const MachineIdentity&) = default;
};

void to_json(platform::Json& j, const AgentIdentity& v);
void from_json(const platform::Json& j, AgentIdentity& v);
void to_json(platform::Json& j, const MachineIdentity& v);
void from_json(const platform::Json& j, MachineIdentity& v);

} // namespace zentrova::domain

template <>
struct std::hash<zentrova::domain::AgentIdentity> {
    std::size_t operator()(const zentrova::domain::AgentIdentity& v) const noexcept {
        return std::hash<std::string>{}(v.id);
    }
};
template <>
struct std::hash<zentrova::domain::MachineIdentity> {
    std::size_t operator()(const zentrova::domain::MachineIdentity& v) const noexcept {
        return std::hash<std::string>{}(v.id);
    }
};
