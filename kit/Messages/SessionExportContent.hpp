#pragma once
// Prepares a transcript for export: which items go out (tool steps shown or hidden, a range of the
// last messages or a selection), with secrets and paths redacted in every text, and the one-line
// summary of the chosen options. Pure functions on values.

#include "domain/Localization/ZVLanguage.hpp"
#include "kit/Messages/ChatItem.hpp"
#include "kit/Messages/SessionExportOptions.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace zentrova::kit {

struct SessionExportContent {
    /// True for user and agent texts, the items every message count counts.
    static bool isMessage(const ChatItem& item);
    static std::int64_t messageCount(const std::vector<ChatItem>& items);
    /// The items in the range, order kept.
    static std::vector<ChatItem> applyRange(const std::vector<ChatItem>& items,
                                            const SessionExportRange& range);
    /// The item with its texts redacted; same kind and id.
    static ChatItem redacted(const ChatItem& item, bool hidePaths);
    /// Filtered (approvals and every event but "stopped" left out, tool calls unless hidden), ranged
    /// and redacted.
    static std::vector<ChatItem> prepared(const std::vector<ChatItem>& items,
                                          const SessionExportOptions& options);
    /// "12 条消息 · 路径已隐藏 · 浅色" and the like, localised.
    static std::string summary(const std::vector<ChatItem>& items, const SessionExportOptions& options,
                               domain::ZVLanguage language = domain::ZVLanguage::resolved());
};

} // namespace zentrova::kit
