#pragma once
// Finds the ports of development servers that agents print into their output (banner lines, "listening
// on port", loopback URLs), newest mention first, and lists the agents' preview proposals.

#include "kit/LocalPreview/DevServerCandidate.hpp"
#include "kit/Messages/PreviewProposal.hpp"

#include <cstdint>
#include <string_view>
#include <vector>

namespace zentrova::kit {

class ChatItem;

struct DevServerDetector {
    /// The admissible ports (80, 443, 1024 to 65535) in `text`, each once, in order of first appearance.
    static std::vector<std::int64_t> ports(std::string_view text);
    /// At most `limit` candidates from the items (oldest first), newest mention first, each port once.
    /// Agent texts (not thinking), plans and tool results are searched.
    static std::vector<DevServerCandidate> candidates(const std::vector<ChatItem>& items, std::int64_t limit);
    /// The proposals of every preview proposal item, newest first.
    static std::vector<PreviewProposal> proposals(const std::vector<ChatItem>& items);
};

} // namespace zentrova::kit
