#pragma once
// Folds sessions into conversations: sessions that share an agent-native key on one computer, that
// continue one another, or that sit on an offline computer while the same native session runs on an
// online one form one chain with one primary. Machine ids that name one computer (aliases, or the
// same host name with at most one of them online) count as one machine.
//
// Where several groups or machines are visited, they are visited in ascending order of their name
// (host name, native key, machine id), so every device that folds the same list gets the same chains
// and the same primaries.

#include "domain/ConversationIndex.hpp"
#include "domain/ConversationMember.hpp"

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova::domain {

struct ConversationIdentity {
    /// Whether a machine (by id; the empty string for a session without one) is online. Called
    /// synchronously, possibly many times, inside the call it is given to.
    using IsMachineOnline = std::function<bool(const std::string& machineID)>;
    /// Machine id to the machine id it stands for.
    using MachineAliases = std::map<std::string, std::string>;

    /// Host names that never identify a computer: "", "localhost", "mac", "macbook", "unknown",
    /// "computer", "darwin".
    static const std::set<std::string, std::less<>>& genericHostNames();

    static ConversationIndex build(const std::vector<ConversationMember>& members,
                                   const MachineAliases& machineAliases,
                                   const IsMachineOnline& isMachineOnline);

    /// Each machine id of the members to its canonical machine id; machine ids that never occur (or
    /// are empty) have no entry.
    static std::map<std::string, std::string>
    canonicalMachines(const std::vector<ConversationMember>& members, const MachineAliases& aliases,
                      const IsMachineOnline& isMachineOnline);
    static std::map<std::string, std::string>
    canonicalMachines(const std::map<std::string, std::optional<std::string>>& hostByMachine,
                      const MachineAliases& aliases, const IsMachineOnline& isMachineOnline);
};

} // namespace zentrova::domain
