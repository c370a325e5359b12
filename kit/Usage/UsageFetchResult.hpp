#pragma once
// The machines of one listing, and how many usage entries were left out as unusable.

#include "kit/Usage/UsageMachineSnapshot.hpp"

#include <cstddef>
#include <vector>

namespace zentrova::kit {

struct UsageFetchResult {
    std::vector<UsageMachineSnapshot> machines{};
    std::size_t skipped = 0;

    friend bool operator==(const UsageFetchResult&, const UsageFetchResult&) = default;
};

} // namespace zentrova::kit
