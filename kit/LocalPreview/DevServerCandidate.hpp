#pragma once
// A local port that an agent's output mentions as a development server.

#include <cstdint>

namespace zentrova::kit {

struct DevServerCandidate {
    std::int64_t port = 0;
    std::int64_t id() const { return port; }
    friend bool operator==(const DevServerCandidate&, const DevServerCandidate&) = default;
};

} // namespace zentrova::kit
