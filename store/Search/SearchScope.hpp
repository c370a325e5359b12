#pragma once
// Where a search hit was found: a conversation's metadata (title, preview, project) or a locally
// cached message.

#include <optional>
#include <string_view>

namespace zentrova::store {

enum class SearchScope { metadata, cachedMessages };

inline std::string_view rawValue(SearchScope scope) {
    return scope == SearchScope::metadata ? "metadata" : "cachedMessages";
}

inline std::optional<SearchScope> searchScopeFromRawValue(std::string_view text) {
    if (text == "metadata")
        return SearchScope::metadata;
    if (text == "cachedMessages")
        return SearchScope::cachedMessages;
    return std::nullopt;
}

} // namespace zentrova::store
