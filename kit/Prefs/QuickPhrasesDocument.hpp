#pragma once
// Quick phrases, short ready-made messages for agents, and the document that keeps them in the user
// defaults. A phrase applies to every agent or only to the agents it names.

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova::kit {

struct QuickPhrase {
    /// Unique in the list: fixed for the built-in phrases, an upper-case UUID for added ones.
    std::string id;
    /// Never empty, no white space or line breaks at either end.
    std::string text;
    /// Lower-case agent ids, unique, in the order given; empty means every agent.
    std::vector<std::string> agentIDs;

    friend bool operator==(const QuickPhrase&, const QuickPhrase&) = default;

    bool isForAllAgents() const { return agentIDs.empty(); }
    /// Whether the phrase applies to exactly this agent id (the argument is not normalised).
    bool applies(std::string_view agentID) const {
        return agentIDs.empty() || std::find(agentIDs.begin(), agentIDs.end(), agentID) != agentIDs.end();
    }
};

struct QuickPhrasesDocument {
    static constexpr std::int64_t schemaVersion = 1;

    std::int64_t v = schemaVersion;
    /// In display order.
    std::vector<QuickPhrase> phrases;

    friend bool operator==(const QuickPhrasesDocument&, const QuickPhrasesDocument&) = default;

    /// Compact JSON {"v":…,"phrases":[{"id":…,"text":…,"agentIDs":[…]}]}, every member written. Throws
    /// JsonError or the writer's error for a text that is not UTF-8.
    std::string json() const;
    /// Every member is required; one phrase that does not read spoils the document. Throws JsonError.
    static QuickPhrasesDocument fromJSON(std::string_view text);
};

} // namespace zentrova::kit
