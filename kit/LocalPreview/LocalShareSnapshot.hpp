#pragma once
// A computer's whole list of shared ports, also the "localPreview" member of its daemon state. The
// epoch and revision are carried as the computer sends them; nothing orders them here.

#include "kit/LocalPreview/LocalShare.hpp"
#include "platform/JsonFwd.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace zentrova::kit {

struct LocalShareSnapshot {
    std::string epoch;
    std::int64_t revision = 0;
    /// In the computer's order.
    std::vector<LocalShare> shares;

    /// Throws platform::JsonError when a key or any share fails.
    static LocalShareSnapshot decode(const platform::Json& json);
    platform::Json encode() const;

    friend bool operator==(const LocalShareSnapshot&, const LocalShareSnapshot&) = default;
};

} // namespace zentrova::kit
