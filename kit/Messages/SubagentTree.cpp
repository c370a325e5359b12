#include "kit/Messages/SubagentTree.hpp"

#include <functional>
#include <unordered_map>
#include <unordered_set>

namespace zentrova::kit {

const SubagentTree& SubagentTree::empty() {
    static const SubagentTree tree;
    return tree;
}

std::vector<SubagentNode> SubagentTree::roots() const {
    std::unordered_set<std::string_view> ids;
    for (const auto& n : nodes)
        ids.insert(n.id);
    std::vector<SubagentNode> out;
    for (const auto& n : nodes)
        if (!n.parentChildId || !ids.contains(*n.parentChildId))
            out.push_back(n);
    return out;
}

const SubagentNode* SubagentTree::node(std::string_view id) const {
    for (const auto& n : nodes)
        if (n.id == id)
            return &n;
    return nullptr;
}

std::vector<SubagentNode> SubagentTree::children(std::string_view nativeChildId) const {
    const SubagentNode* parent = nullptr;
    for (const auto& n : nodes)
        if (n.nativeChildId == nativeChildId) {
            parent = &n;
            break;
        }
    std::vector<SubagentNode> out;
    if (!parent)
        return out;
    for (const auto& n : nodes)
        if (n.parentChildId == parent->id)
            out.push_back(n);
    return out;
}

std::vector<SubagentTree::Entry> SubagentTree::flattened() const {
    std::unordered_set<std::string_view> ids;
    std::unordered_map<std::string_view, std::vector<const SubagentNode*>> childrenOf;
    for (const auto& n : nodes)
        ids.insert(n.id);
    for (const auto& n : nodes)
        if (n.parentChildId)
            childrenOf[*n.parentChildId].push_back(&n);

    std::vector<Entry> out;
    std::unordered_set<std::string_view> visited;
    // An explicit stack keeps a deep chain of sub-agents from deepening the call stack.
    std::vector<Entry> stack;
    for (const auto& root : nodes) {
        if (root.parentChildId && ids.contains(*root.parentChildId))
            continue;
        stack.push_back({&root, 0});
        while (!stack.empty()) {
            const Entry entry = stack.back();
            stack.pop_back();
            if (!visited.insert(entry.node->id).second)
                continue;
            out.push_back(entry);
            if (auto it = childrenOf.find(entry.node->id); it != childrenOf.end())
                for (auto child = it->second.rbegin(); child != it->second.rend(); ++child)
                    stack.push_back({*child, entry.depth + 1});
        }
    }
    return out;
}

} // namespace zentrova::kit
