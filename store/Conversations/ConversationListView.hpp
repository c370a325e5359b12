#pragma once
// The four lists of conversations: the active list, the archive, the hidden ones and the trash.

#include <optional>
#include <string_view>

namespace zentrova::store {

enum class ConversationListView { active, archived, hidden, trash };

constexpr std::string_view rawValue(ConversationListView view) {
    switch (view) {
    case ConversationListView::active:
        return "active";
    case ConversationListView::archived:
        return "archived";
    case ConversationListView::hidden:
        return "hidden";
    case ConversationListView::trash:
        return "trash";
    }
    return "active";
}

/// The view of an exact raw text; none for any other text.
constexpr std::optional<ConversationListView> conversationListView(std::string_view raw) {
    for (auto view : {ConversationListView::active, ConversationListView::archived,
                      ConversationListView::hidden, ConversationListView::trash})
        if (rawValue(view) == raw)
            return view;
    return std::nullopt;
}

} // namespace zentrova::store
