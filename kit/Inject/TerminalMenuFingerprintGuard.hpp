#pragma once
// Whether a menu answer prepared against one reading of the screen may still be sent to what a
// fresh reading shows: only when both readings name the same menu in the same state.

#include <optional>
#include <string>

namespace zentrova::kit {

struct TerminalMenuFingerprintGuard {
    /// A fingerprint is the caller's opaque text for the exact state of a menu on screen.
    static bool maySend(const std::string& observedMenuID,
                        const std::optional<std::string>& observedFingerprint,
                        const std::optional<std::string>& freshMenuID,
                        const std::optional<std::string>& freshFingerprint);
};

} // namespace zentrova::kit
