/*
 * Folds a flat session list into chains by building connected components. Child sessions are
 * dropped first, then machine ids are reduced to canonical ones, because the grouping by native
 * key depends on them. Three passes feed one union-find: shared keys on one machine, one key
 * across machines, and explicit continuation. Its components are then read back as groups, and a
 * group of two or more distinct ids gets a primary, a last activity and an ordered member list in
 * the index. The online predicate steers both the machine folding and the choice of primary, so
 * its answers should not change during a build.
 */
#include "domain/ConversationIdentity.hpp"

#include "platform/text/Text.hpp"

#include <algorithm>
#include <tuple>
#include <unordered_map>
#include <utility>

namespace zentrova::domain {

namespace {

// Bounds the walk so that a cycle of aliases ends. With a to b and b to a, eight steps from a lead
// back to a.
constexpr int maxAliasSteps = 8;

std::string followAliases(const std::string& id, const ConversationIdentity::MachineAliases& aliases) {
    std::string current = id;
    for (int step = 0; step < maxAliasSteps; ++step) {
        // An id without an alias, or aliased to itself, ends the chain and is the result.
        auto it = aliases.find(current);
        if (it == aliases.end() || it->second == current)
            break;
        current = it->second;
    }
    return current;
}

/// Union-find over session ids; which root survives a union does not matter to the outcome.
class Components {
public:
    // An id with no entry in parent_ is its own root, so ids need no registration before they are
    // looked up.
    std::string find(const std::string& id) {
        std::string root = id;
        for (auto it = parent_.find(root); it != parent_.end() && it->second != root; it = parent_.find(root))
            root = it->second;
        // Path compression.
        std::string current = id;
        while (current != root) {
            auto it = parent_.find(current);
            // The old parent is copied before the entry is overwritten, because the walk still has
            // to continue through it.
            std::string up = it->second;
            it->second = root;
            current = up;
        }
        return root;
    }
    // Hangs the root of a under the root of b, not a itself, so everything already joined with a
    // moves along.
    void join(const std::string& a, const std::string& b) {
        std::string ra = find(a);
        std::string rb = find(b);
        if (ra != rb)
            parent_[ra] = rb;
    }

private:
    std::unordered_map<std::string, std::string> parent_;
};

/// (active, channel, updatedAt), false below true.
auto liveness(const ConversationMember& m) {
    return std::make_tuple(m.active, m.channel, m.updatedAt);
}

} // namespace

const std::set<std::string, std::less<>>& ConversationIdentity::genericHostNames() {
    static const std::set<std::string, std::less<>> names{"",        "localhost", "mac",   "macbook",
                                                          "unknown", "computer",  "darwin"};
    return names;
}

std::map<std::string, std::string>
ConversationIdentity::canonicalMachines(const std::vector<ConversationMember>& members,
                                        const MachineAliases& aliases,
                                        const IsMachineOnline& isMachineOnline) {
    std::map<std::string, std::optional<std::string>> hostByMachine;
    for (const auto& member : members) {
        if (!member.machineID || member.machineID->empty())
            continue;
        // The first host name given for a machine stays; a later member only fills the gap when
        // none was known so far.
        auto [it, inserted] = hostByMachine.try_emplace(*member.machineID, member.hostName);
        if (!inserted && !it->second)
            it->second = member.hostName;
    }
    return canonicalMachines(hostByMachine, aliases, isMachineOnline);
}

std::map<std::string, std::string> ConversationIdentity::canonicalMachines(
    const std::map<std::string, std::optional<std::string>>& hostByMachine, const MachineAliases& aliases,
    const IsMachineOnline& isMachineOnline) {
    std::map<std::string, std::string> result;
    // Host name to the canonical ids reported under it; ordered so groups are handled by name.
    std::map<std::string, std::set<std::string>> byHost;
    for (const auto& [machineID, hostName] : hostByMachine) {
        if (machineID.empty())
            continue;
        std::string canonical = followAliases(machineID, aliases);
        // Written before the host name is looked at, so a machine with no name or a generic one
        // still gets its entry.
        result[machineID] = canonical;
        if (!hostName)
            continue;
        // Trimming and lowercasing make " Studio" and "studio" one group. A name of blanks alone
        // becomes empty, which counts as generic.
        std::string normalised =
            platform::text::lowercased(platform::text::trim(*hostName, platform::text::isSpaceOrTab));
        if (!genericHostNames().contains(normalised))
            byHost[normalised].insert(canonical);
    }
    for (const auto& [host, ids] : byHost) {
        if (ids.size() < 2)
            continue;
        std::vector<std::string> online;
        for (const auto& id : ids)
            if (isMachineOnline(id))
                online.push_back(id);
        // Two online machines with one name are two computers that happen to share it.
        if (online.size() >= 2)
            continue;
        // At most one id is online here and it wins; with none online the smallest id does, as the
        // set is sorted. Offline m1 and m2 give m1, but if m2 is online it gives m2.
        const std::string winner = online.empty() ? *ids.begin() : online.front();
        // Matches on the canonical value rather than the key, so a machine aliased to a losing id
        // is moved to the winner too.
        for (auto& [machineID, canonical] : result)
            if (ids.contains(canonical))
                canonical = winner;
    }
    return result;
}

ConversationIndex ConversationIdentity::build(const std::vector<ConversationMember>& members,
                                              const MachineAliases& machineAliases,
                                              const IsMachineOnline& isMachineOnline) {
    std::vector<const ConversationMember*> roots;
    std::vector<ConversationMember> rootValues;
    for (const auto& member : members)
        if (!member.isChildSession)
            rootValues.push_back(member);
    // Pointers are taken in a second loop, once rootValues is complete, since a growing vector
    // could move its elements and leave them dangling.
    for (const auto& member : rootValues)
        roots.push_back(&member);

    const auto canonical = canonicalMachines(rootValues, machineAliases, isMachineOnline);
    auto machineOf = [&](const ConversationMember& m) -> std::optional<std::string> {
        if (!m.machineID)
            return std::nullopt;
        // Only an empty machine id has no entry here; it comes back as the empty string and is
        // then treated like a missing machine.
        auto it = canonical.find(*m.machineID);
        return it == canonical.end() ? *m.machineID : it->second;
    };

    std::unordered_map<std::string, const ConversationMember*> byID;
    for (const auto* root : roots)
        byID.try_emplace(root->id, root);

    Components components;

    // Shared native keys on one canonical machine. Per key: machine to the ids recorded under it
    // (the empty machine collects sessions without a machine, which join nothing here).
    std::map<std::string, std::map<std::string, std::vector<std::string>>> byKey;
    for (const auto* root : roots) {
        const auto machine = machineOf(*root).value_or("");
        for (const auto& key : root->nativeKeys) {
            if (key.empty())
                continue;
            // For a named machine the list keeps just the first session, and later ones join it.
            // With s1, s2 and s3 under one key on m1, the list holds s1 while s2 and s3 hang on
            // it.
            auto& recorded = byKey[key][machine];
            if (!machine.empty() && !recorded.empty())
                components.join(root->id, recorded.front());
            else
                recorded.push_back(root->id);
        }
    }

    // One native session seen on several machines: the sessions on offline machines join the best
    // session on an online one.
    for (const auto& [key, machines] : byKey) {
        if (machines.size() < 2)
            continue;
        const ConversationMember* best = nullptr;
        for (const auto& [machine, ids] : machines) {
            if (machine.empty() || !isMachineOnline(machine))
                continue;
            for (const auto& id : ids) {
                auto it = byID.find(id);
                if (it == byID.end())
                    continue;
                // The strict comparison keeps the earlier candidate on a tie, which is the one on
                // the machine with the smaller id.
                if (best == nullptr || liveness(*it->second) > liveness(*best))
                    best = it->second;
            }
        }
        // With no online machine there is nothing to join to, so offline sessions sharing the key
        // stay apart in this pass.
        if (best == nullptr)
            continue;
        const std::string target = machineOf(*best).value_or("");
        // Other online machines are skipped, so this pass does not join two sessions that are both
        // online. With s1 and s3 online and s2 offline, s2 joins the livelier of s1 and s3.
        for (const auto& [machine, ids] : machines) {
            if (machine.empty() || machine == target || isMachineOnline(machine))
                continue;
            for (const auto& id : ids)
                components.join(id, best->id);
        }
    }

    // The continued session must be a listed root. Otherwise two sessions that continue the same
    // unlisted one would be joined through its id.
    for (const auto* root : roots)
        if (root->continuesSessionID && !root->continuesSessionID->empty() &&
            byID.contains(*root->continuesSessionID))
            components.join(root->id, *root->continuesSessionID);

    // Groups in list order; a session listed twice counts once, with its first record.
    std::map<std::string, std::vector<const ConversationMember*>> groups;
    std::vector<std::string> groupOrder;
    std::set<std::string> placed;
    for (const auto* root : roots) {
        if (!placed.insert(root->id).second)
            continue;
        std::string component = components.find(root->id);
        auto [it, inserted] = groups.try_emplace(component);
        if (inserted)
            groupOrder.push_back(component);
        it->second.push_back(byID.at(root->id));
    }

    ConversationIndex index;
    for (const auto& component : groupOrder) {
        const auto& group = groups.at(component);
        // Counts distinct ids, so a lone session that was listed twice still forms no chain.
        if (group.size() < 2)
            continue;
        // Compared left to right, so an online read-only mirror beats an offline live session. The
        // online question uses the session's own machine id, or the empty string when it has none.
        auto rank = [&](const ConversationMember* m) {
            return std::make_tuple(isMachineOnline(m->machineID.value_or("")), m->active, m->channel,
                                   m->updatedAt);
        };
        const ConversationMember* primary = group.front();
        auto primaryRank = rank(primary);
        for (const auto* m : group) {
            auto r = rank(m);
            // Equal ranks fall to the smaller id, so the choice does not depend on list order.
            if (r > primaryRank || (r == primaryRank && m->id < primary->id)) {
                primary = m;
                primaryRank = r;
            }
        }
        // A message time is used whenever there is one, even if older than the update:
        // lastMessageAt 500 with updatedAt 900 counts as 500. The result is never below 0.
        std::int64_t last = 0;
        for (const auto* m : group)
            last = std::max(last, m->lastMessageAt.value_or(m->updatedAt));

        std::vector<const ConversationMember*> ordered = group;
        // Ids are unique within a group, so the id settles equal creation times and the order is
        // fully determined.
        std::sort(ordered.begin(), ordered.end(), [](const auto* a, const auto* b) {
            return std::tie(a->createdAt, a->id) < std::tie(b->createdAt, b->id);
        });
        std::vector<std::string> ids;
        for (const auto* m : ordered) {
            ids.push_back(m->id);
            // Both containers are filled together to keep their ids equal. The primary enters
            // neither, which is how lookups tell it from a superseded member.
            if (m->id != primary->id) {
                index.supersededIDs.insert(m->id);
                index.continuation[m->id] = primary->id;
            }
        }
        index.memberIDs[primary->id] = std::move(ids);
        index.lastActivity[primary->id] = last;
    }
    return index;
}

} // namespace zentrova::domain
