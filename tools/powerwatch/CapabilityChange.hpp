#pragma once
// One change of the computer's power capabilities as the daemon reads it: the change flags, the
// capabilities before and after, the phase word derived from the flags and the JSON line printed.

#include <cstdint>
#include <string>
#include <string_view>

namespace zentrova::powerwatch {

/// Bits of a capability word: what the computer can do in its power state.
namespace CapabilityBits {
inline constexpr std::uint32_t cpu = 0x1;
inline constexpr std::uint32_t graphics = 0x2;
inline constexpr std::uint32_t audio = 0x4;
inline constexpr std::uint32_t network = 0x8;
/// A computer that is awake and fully usable.
inline constexpr std::uint32_t full = cpu | graphics | audio | network;
} // namespace CapabilityBits

/// Bits of the change flags.
namespace ChangeFlags {
/// The capabilities are about to change (announced before the computer goes down).
inline constexpr std::uint32_t willChange = 0x1;
/// The capabilities have changed (the computer is back).
inline constexpr std::uint32_t didChange = 0x2;
} // namespace ChangeFlags

struct CapabilityChange {
    std::uint32_t flags = 0;
    std::uint32_t from = 0;
    std::uint32_t to = 0;

    /// "did-change" when its flag is set (it wins over will-change), else "will-change" when that
    /// flag is set, else "unknown" for any other flag; with no flags, "initial" when nothing was
    /// capable before and "unknown" otherwise.
    std::string_view phase() const;

    /// The line the daemon reads, ending in a line feed:
    /// {"event":"capability-change","phase":"…","flags":N,"from":N,"to":N}
    std::string line() const;

    friend bool operator==(const CapabilityChange&, const CapabilityChange&) = default;
};

} // namespace zentrova::powerwatch
