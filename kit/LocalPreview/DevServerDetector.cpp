#include "kit/LocalPreview/DevServerDetector.hpp"

#include "kit/Messages/ChatItem.hpp"
#include "platform/text/Pattern.hpp"

#include <algorithm>
#include <charconv>
#include <set>
#include <string>

namespace zentrova::kit {

namespace {

using platform::text::Pattern;

/// Compiled once; a pattern that does not compile is left out.
const std::vector<Pattern>& devServerPatterns() {
    static const std::vector<Pattern> patterns = [] {
        const char* sources[] = {
            R"(Local:\s+https?://(?:localhost|127\.0\.0\.1|\[::1\]|0\.0\.0\.0):(\d{2,5}))",
            R"(started server on (?:localhost|127\.0\.0\.1|0\.0\.0\.0|\[::1\]|\[::\]|\*):(\d{2,5})\b)",
            R"((?i)(?:listening|running|started|serving)[^\n]{0,60}?(?:\bport\s+|(?:localhost|127\.0\.0\.1|0\.0\.0\.0|\[::1?\]|\*):)(\d{2,5})\b)",
            R"(https?://(?:localhost|127\.0\.0\.1|0\.0\.0\.0|\[::1\]):(\d{2,5})\b)",
        };
        std::vector<Pattern> compiled;
        for (const char* source : sources) {
            Pattern pattern(source);
            if (pattern.isValid())
                compiled.push_back(std::move(pattern));
        }
        return compiled;
    }();
    return patterns;
}

bool isAdmissiblePort(std::int64_t port) {
    return port == 80 || port == 443 || (port >= 1024 && port <= 65535);
}

/// UTF-16 units of a UTF-8 text: one per code point, two above U+FFFF.
std::size_t utf16Length(std::string_view text) {
    std::size_t units = 0;
    for (unsigned char c : text) {
        if ((c & 0xC0) != 0x80)
            ++units;
        if (c >= 0xF0)
            ++units;
    }
    return units;
}

std::string searchableText(const ChatItem& item, bool& searched) {
    searched = true;
    if (const auto* agent = item.as<ChatItem::AgentText>())
        return agent->isThinking ? std::string() : agent->text;
    if (const auto* plan = item.as<ChatItem::Plan>()) {
        std::string text = plan->explanation.value_or("");
        for (const auto& entry : plan->entries)
            text += "\n" + entry.content;
        return text;
    }
    if (const auto* tool = item.as<ChatItem::ToolCall>())
        return tool->resultPreview.value_or("");
    searched = false;
    return {};
}

} // namespace

std::vector<std::int64_t> DevServerDetector::ports(std::string_view text) {
    if (text.empty())
        return {};
    struct Found {
        std::size_t location;
        std::int64_t port;
    };
    std::vector<Found> found;
    for (const auto& pattern : devServerPatterns()) {
        for (const auto& match : pattern.allMatches(text)) {
            if (match.groups.empty() || !match.groups[0])
                continue;
            const auto& digits = *match.groups[0];
            std::int64_t port = 0;
            auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
            if (error != std::errc() || end != digits.data() + digits.size())
                continue;
            if (!isAdmissiblePort(port))
                continue;
            // The port digits end every pattern (a word boundary is zero-width), so the capture
            // starts where the match's text minus the digits ends.
            const auto before =
                match.text.size() >= digits.size()
                    ? std::string_view(match.text).substr(0, match.text.size() - digits.size())
                    : std::string_view();
            found.push_back({match.utf16Start + utf16Length(before), port});
        }
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const Found& a, const Found& b) { return a.location < b.location; });
    std::vector<std::int64_t> ports;
    std::set<std::int64_t> seen;
    for (const auto& f : found)
        if (seen.insert(f.port).second)
            ports.push_back(f.port);
    return ports;
}

std::vector<DevServerCandidate> DevServerDetector::candidates(const std::vector<ChatItem>& items,
                                                              std::int64_t limit) {
    std::vector<DevServerCandidate> out;
    if (limit <= 0 || items.empty())
        return out;
    std::set<std::int64_t> taken;
    for (auto item = items.rbegin(); item != items.rend(); ++item) {
        bool searched = false;
        const auto text = searchableText(*item, searched);
        if (!searched)
            continue;
        const auto found = ports(text);
        for (auto port = found.rbegin(); port != found.rend(); ++port) {
            if (!taken.insert(*port).second)
                continue;
            out.push_back({*port});
            if (static_cast<std::int64_t>(out.size()) >= limit)
                return out;
        }
    }
    return out;
}

std::vector<PreviewProposal> DevServerDetector::proposals(const std::vector<ChatItem>& items) {
    std::vector<PreviewProposal> out;
    for (auto item = items.rbegin(); item != items.rend(); ++item)
        if (const auto* proposal = item->as<ChatItem::PreviewProposalItem>())
            out.push_back(proposal->proposal);
    return out;
}

} // namespace zentrova::kit
