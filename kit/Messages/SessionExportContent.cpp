/*
 * Runs a transcript through three steps in prepared(): keptByFilter drops whole items by kind,
 * applyRange cuts what remains to the chosen range, and redacted masks a copy of each item still
 * left. isMessage is the one definition of a message, shared by the counting and by the search for
 * where a Recent range begins. The functions keep no state and read their input by const
 * reference, so the caller's list stays as it was. summary words the same options for display but
 * filters nothing itself.
 */
#include "kit/Messages/SessionExportContent.hpp"

#include "kit/Localization/KitResources.hpp"
#include "kit/Messages/PathRedactor.hpp"
#include "kit/Messages/SecretRedactor.hpp"

#include <algorithm>

namespace zentrova::kit {

namespace {

// Secrets are masked first, on the untouched text, so shortening paths cannot alter what the
// secret matcher gets to see. Secret masking does not depend on hidePaths.
std::string redactText(std::string_view text, bool hidePaths) {
    std::string out = SecretRedactor::redact(text);
    return hidePaths ? PathRedactor::redact(out) : out;
}

// An absent text stays absent rather than becoming an empty string, so later presence tests give
// the same answer after redaction.
void redactOptional(std::optional<std::string>& text, bool hidePaths) {
    if (text)
        text = redactText(*text, hidePaths);
}

void redactInPlace(std::string& text, bool hidePaths) {
    text = redactText(text, hidePaths);
}

// Decides by kind alone. Approval requests go whatever the options say, tool calls follow
// hideToolSteps, and user and agent texts fall through to the final return, so the filter never
// changes the number of messages.
bool keptByFilter(const ChatItem& item, bool hideToolSteps) {
    if (item.as<ChatItem::ToolCall>())
        return !hideToolSteps;
    if (item.as<ChatItem::ApprovalRequest>())
        return false;
    if (const auto* event = item.as<ChatItem::Event>())
        return event->kind == ChatEventKind::stopped;
    return true;
}

} // namespace

bool SessionExportContent::isMessage(const ChatItem& item) {
    return item.as<ChatItem::UserText>() != nullptr || item.as<ChatItem::AgentText>() != nullptr;
}

std::int64_t SessionExportContent::messageCount(const std::vector<ChatItem>& items) {
    return std::count_if(items.begin(), items.end(), isMessage);
}

std::vector<ChatItem> SessionExportContent::applyRange(const std::vector<ChatItem>& items,
                                                       const SessionExportRange& range) {
    // Each alternative of the range variant is handled in turn; once All and Selected are ruled
    // out, the std::get for Recent below cannot throw.
    if (std::holds_alternative<SessionExportRange::All>(range.value))
        return items;
    if (const auto* selected = std::get_if<SessionExportRange::Selected>(&range.value)) {
        std::vector<ChatItem> picked;
        // Walks the items rather than the ids, which keeps transcript order and ignores ids that
        // match no item.
        for (const auto& item : items)
            if (selected->ids.contains(item.id()))
                picked.push_back(item);
        return picked;
    }
    const std::int64_t n = std::get<SessionExportRange::Recent>(range.value).count;
    // Must come before the unsigned casts below, where a negative count would turn into a huge one
    // and select everything.
    if (n <= 0)
        return {};
    // Indexes of the message items only, so that n counts messages while the tool calls and events
    // between them come along uncounted.
    std::vector<std::size_t> positions;
    for (std::size_t i = 0; i < items.size(); ++i)
        if (isMessage(items[i]))
            positions.push_back(i);
    // With no more messages than asked for, the whole list is returned, including items ahead of
    // the first message. This also covers a list without messages and keeps the subtraction below
    // from wrapping.
    if (static_cast<std::uint64_t>(n) >= positions.size())
        return items;
    // For user, tool, agent, tool, user the positions are 0, 2, 4; with n = 2 the index is 3 - 2 =
    // 1, so the result starts at item 2 and holds the last three items.
    const std::size_t first = positions[positions.size() - static_cast<std::size_t>(n)];
    return {items.begin() + static_cast<std::ptrdiff_t>(first), items.end()};
}

ChatItem SessionExportContent::redacted(const ChatItem& item, bool hidePaths) {
    ChatItem copy = item;
    // The payload types have different fields, so the branch is chosen at compile time; an
    // ordinary if would not compile. The visitor edits the copy's payload in place, which leaves
    // the rest of the item alone.
    std::visit(
        [hidePaths](auto& payload) {
            using T = std::decay_t<decltype(payload)>;
            if constexpr (std::is_same_v<T, ChatItem::UserText>) {
                redactInPlace(payload.text, hidePaths);
                redactOptional(payload.failureReason, hidePaths);
            } else if constexpr (std::is_same_v<T, ChatItem::AgentText>) {
                redactInPlace(payload.text, hidePaths);
            } else if constexpr (std::is_same_v<T, ChatItem::Plan>) {
                for (auto& entry : payload.entries)
                    redactInPlace(entry.content, hidePaths);
                redactOptional(payload.explanation, hidePaths);
            } else if constexpr (std::is_same_v<T, ChatItem::ToolCall>) {
                redactInPlace(payload.title, hidePaths);
                redactInPlace(payload.argsSummary, hidePaths);
                redactOptional(payload.resultPreview, hidePaths);
                redactOptional(payload.resultRaw, hidePaths);
                for (auto& edit : payload.fileEdits) {
                    redactOptional(edit.diff, hidePaths);
                    // A file-edit path is a path, not free text: it never goes through secret masking.
                    if (hidePaths)
                        edit.path = PathRedactor::fileName(edit.path);
                }
            } else if constexpr (std::is_same_v<T, ChatItem::Event>) {
                redactInPlace(payload.text, hidePaths);
            } else if constexpr (std::is_same_v<T, ChatItem::Harness>) {
                redactInPlace(payload.row.title, hidePaths);
                redactInPlace(payload.row.rawText, hidePaths);
            } else if constexpr (std::is_same_v<T, ChatItem::SlashCommand>) {
                redactOptional(payload.command, hidePaths);
                redactOptional(payload.args, hidePaths);
                redactOptional(payload.output, hidePaths);
            } else if constexpr (std::is_same_v<T, ChatItem::TerminalSnapshot>) {
                redactInPlace(payload.snapshot.text, hidePaths);
            }
        },
        copy.payload());
    return copy;
}

std::vector<ChatItem> SessionExportContent::prepared(const std::vector<ChatItem>& items,
                                                     const SessionExportOptions& options) {
    std::vector<ChatItem> filtered;
    for (const auto& item : items)
        if (keptByFilter(item, options.hideToolSteps))
            filtered.push_back(item);
    // Redaction comes last so that only items that are really exported pay for it. Selection by id
    // works on the items before they are masked.
    std::vector<ChatItem> ranged = applyRange(filtered, options.range);
    for (auto& item : ranged)
        item = redacted(item, options.hidePaths);
    return ranged;
}

std::string SessionExportContent::summary(const std::vector<ChatItem>& items,
                                          const SessionExportOptions& options, domain::ZVLanguage language) {
    // Counts the messages in the list as passed, without applying the filter or range, so the
    // number matches an export only when the caller hands in the prepared items.
    std::string line = KitResources::tr(language, "%lld 条消息", {messageCount(items)});
    const auto append = [&line](const std::string& part) { line += " \u00B7 " + part; };
    if (options.hideToolSteps)
        append(KitResources::tr(language, "工具步骤已隐藏"));
    if (options.hidePaths)
        append(KitResources::tr(language, "路径已隐藏"));
    append(SessionExportThemes::title(options.theme, language));
    return line;
}

} // namespace zentrova::kit
