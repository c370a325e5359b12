#pragma once
// What a search is limited to: one computer, one agent, and whether archived, hidden and trashed (or
// removed) conversations take part.

#include <optional>
#include <string>

namespace zentrova::store {

struct SearchFilters {
    /// Absent or empty: every computer.
    std::optional<std::string> machine{};
    /// Absent or empty: every agent.
    std::optional<std::string> agent{};
    bool includeArchived = false;
    bool includeHidden = false;
    bool includeTrash = false;
    friend bool operator==(const SearchFilters&, const SearchFilters&) = default;
};

} // namespace zentrova::store
