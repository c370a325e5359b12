#pragma once
// The sub-agent runs of one session, in order of each child's first start, with the queries that
// surfaces presenting them use. A plain value; links between nodes come from `parentChildId`.

#include "kit/Messages/SubagentNode.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova::kit {

struct SubagentTree {
    std::optional<std::string> parentSessionId;
    std::vector<SubagentNode> nodes;

    struct Entry {
        const SubagentNode* node;
        std::size_t depth;
    };

    static const SubagentTree& empty();
    bool isEmpty() const { return nodes.empty(); }

    /// Nodes without a parent, or whose parent is no node of the tree.
    std::vector<SubagentNode> roots() const;
    const SubagentNode* node(std::string_view id) const;
    /// The nodes whose parent is the first node with this native child id.
    std::vector<SubagentNode> children(std::string_view nativeChildId) const;
    /// Depth-first, pre-order from each root; a node is listed at most once, so nodes that form a loop
    /// without a root are not listed. The pointers point into `nodes`.
    std::vector<Entry> flattened() const;

    friend bool operator==(const SubagentTree&, const SubagentTree&) = default;
};

} // namespace zentrova::kit
