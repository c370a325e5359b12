#pragma once
// The agents list: the user's own agents with one merged state each, and the agents the user may add,
// a priority group first and the rest after.

#include "store/Visibility/AgentComputerFact.hpp"
#include "store/Visibility/AgentListItem.hpp"
#include "store/Visibility/VisibilitySnapshot.hpp"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace zentrova::store {

struct AgentsListModel {
    /// Candidates placed below this position form the priority group.
    static constexpr std::int64_t prioritySortOrderLimit = 100;

    std::vector<AgentListItem> mine{};
    std::vector<AgentListItem> addPriority{};
    std::vector<AgentListItem> addMore{};

    bool isEmpty() const { return mine.empty(); }

    /// `facts` is asked once per visible agent, in the order of `mine`; `catalogIDs` are the agent
    /// catalog's ids in any order. An id the snapshot repeats counts at its first occurrence.
    static AgentsListModel
    make(const VisibilitySnapshot& snapshot,
         const std::function<std::vector<AgentComputerFact>(const std::string&)>& facts,
         const std::vector<std::string>& catalogIDs);

    friend bool operator==(const AgentsListModel&, const AgentsListModel&) = default;
};

} // namespace zentrova::store
