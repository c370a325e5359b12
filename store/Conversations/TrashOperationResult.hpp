#pragma once

#include <string>
#include <vector>

namespace zentrova::store {

/// What a trash or restore call changed. Each list ascending and without duplicates; `queued` is always empty
/// here.
struct TrashOperationResult {
    std::vector<std::string> changed{};
    std::vector<std::string> queued{};
    std::vector<std::string> unresolved{};
    friend bool operator==(const TrashOperationResult&, const TrashOperationResult&) = default;
};

} // namespace zentrova::store
