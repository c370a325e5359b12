#pragma once
// The last hit of a full page; the next page starts after it (rank, then id).

#include <string>

namespace zentrova::store {

struct SearchCursor {
    double rank = 0;
    std::string id{};
    friend bool operator==(const SearchCursor&, const SearchCursor&) = default;
};

} // namespace zentrova::store
