#pragma once
// What a port preview screen shows for a phase: an icon (by symbol name), a spinner, a title and a
// detail line, all localised.

#include "kit/LocalPreview/LocalPreviewPhase.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace zentrova::kit {

struct LocalPreviewStateCopy {
    std::optional<std::string> symbol;
    bool spinner = false;
    std::string title;
    std::string detail;

    /// The copy of `phase`; `port` is the port's display text (normally LocalPortFormat::port).
    static LocalPreviewStateCopy make(const LocalPreviewPhase& phase, std::string_view port);
    /// A short ASCII name of the phase's case ("checking", "waiting", "ready", ...).
    static std::string_view name(const LocalPreviewPhase& phase);
    /// The text of a block: the shared variant is shown while a share is paused, the other when none is
    /// held (only the unavailable channel reads differently).
    static std::string blockText(LocalPreviewBlock block, bool shared);

    friend bool operator==(const LocalPreviewStateCopy&, const LocalPreviewStateCopy&) = default;
};

} // namespace zentrova::kit
