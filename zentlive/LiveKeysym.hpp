#pragma once
// X keysyms for the keys the phone sends, the key bar's special keys and its modifiers.

#include <cstdint>
#include <optional>

namespace zentrova::zentlive {

namespace LiveKeysym {
inline constexpr std::uint32_t backSpace = 0xFF08;
inline constexpr std::uint32_t tab = 0xFF09;
inline constexpr std::uint32_t returnKey = 0xFF0D;
inline constexpr std::uint32_t escape = 0xFF1B;
inline constexpr std::uint32_t deleteKey = 0xFFFF;
inline constexpr std::uint32_t home = 0xFF50;
inline constexpr std::uint32_t left = 0xFF51;
inline constexpr std::uint32_t up = 0xFF52;
inline constexpr std::uint32_t right = 0xFF53;
inline constexpr std::uint32_t down = 0xFF54;
inline constexpr std::uint32_t pageUp = 0xFF55;
inline constexpr std::uint32_t pageDown = 0xFF56;
inline constexpr std::uint32_t end = 0xFF57;
inline constexpr std::uint32_t insert = 0xFF63;
inline constexpr std::uint32_t shiftL = 0xFFE1;
inline constexpr std::uint32_t controlL = 0xFFE3;
inline constexpr std::uint32_t altL = 0xFFE9;
inline constexpr std::uint32_t superL = 0xFFEB;

/// Function key Fn, n clamped to 1 to 12 (F1 = FFBE).
std::uint32_t function(int n);
/// The keysym that types one Unicode scalar, or nothing for control characters without a key.
std::optional<std::uint32_t> forScalar(char32_t scalar);
} // namespace LiveKeysym

/// A key of the on-screen key bar.
struct LiveSpecialKey {
    enum class Kind {
        function,
        escape,
        tab,
        backSpace,
        returnKey,
        deleteKey,
        home,
        end,
        pageUp,
        pageDown,
        left,
        right,
        up,
        down,
        insert
    };
    Kind kind = Kind::escape;
    int functionNumber = 0; ///< for `function`

    static LiveSpecialKey functionKey(int n) { return {Kind::function, n}; }
    std::uint32_t keysym() const;
    friend bool operator==(const LiveSpecialKey&, const LiveSpecialKey&) = default;
};

enum class LiveModifier { ctrl, alt, shift, super };

inline constexpr LiveModifier allLiveModifiers[] = {LiveModifier::ctrl, LiveModifier::alt,
                                                    LiveModifier::shift, LiveModifier::super};

std::uint32_t keysymOf(LiveModifier modifier);

} // namespace zentrova::zentlive
