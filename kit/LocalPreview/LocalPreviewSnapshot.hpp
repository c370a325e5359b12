#pragma once
// What a port preview screen knows right now; the phase and texts follow from it alone.

#include "kit/LocalPreview/LocalPortProbe.hpp"
#include "kit/LocalPreview/LocalPreviewBlock.hpp"
#include "kit/LocalPreview/LocalShareEnd.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace zentrova::kit {

struct LocalPreviewSnapshot {
    std::int64_t port = 0;
    std::optional<LocalPreviewBlock> block;
    LocalPortProbe probe = LocalPortProbe::unknown;
    /// A share of the port is being set up.
    bool sharing = false;
    bool hasShare = false;
    /// The existing share serves requests.
    bool shareServing = false;
    std::optional<LocalShareEnd> ended;
    /// The latest failure's text.
    std::optional<std::string> error;
    bool canAskAgent = false;
    bool hasScreenshot = false;
    friend bool operator==(const LocalPreviewSnapshot&, const LocalPreviewSnapshot&) = default;
};

} // namespace zentrova::kit
