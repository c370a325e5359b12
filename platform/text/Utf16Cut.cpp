#include "platform/text/Utf16Cut.hpp"

#include "platform/text/Text.hpp"

#include <unicode/utf8.h>

#include <cstdint>

namespace zentrova::platform::text {

namespace {

// Walks `text` scalar by scalar, calling `visit(byteStart, byteEnd, utf16Start, units)` for each;
// stops when `visit` returns false.
template <typename Visit>
void forEachScalar(std::string_view text, Visit visit) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::size_t units = 0;
    for (std::int32_t i = 0; i < length;) {
        const std::int32_t begin = i;
        UChar32 c = 0;
        U8_NEXT_OR_FFFD(bytes, i, length, c);
        const std::size_t width = c > 0xFFFF ? 2 : 1;
        if (!visit(static_cast<std::size_t>(begin), static_cast<std::size_t>(i), units, width))
            return;
        units += width;
    }
}

} // namespace

std::size_t utf16Length(std::string_view text) {
    std::size_t units = 0;
    forEachScalar(text, [&](std::size_t, std::size_t, std::size_t, std::size_t width) {
        units += width;
        return true;
    });
    return units;
}

Utf16Cut cutUtf16(std::string_view text, std::size_t start, std::size_t end) {
    if (end < start)
        end = start;
    Utf16Cut cut;
    std::size_t byteStart = text.size();
    std::size_t byteEnd = text.size();
    bool startFound = false;
    std::size_t total = 0;
    forEachScalar(text, [&](std::size_t from, std::size_t to, std::size_t unit, std::size_t width) {
        total = unit + width;
        // A scalar that holds the start position (at its first unit or inside its pair) opens the cut.
        if (!startFound && start < unit + width) {
            startFound = true;
            byteStart = from;
            cut.start = unit;
        }
        // The first scalar that begins at or after the end closes it; one that holds the end inside
        // its pair is taken whole.
        if (unit >= end) {
            byteEnd = from;
            cut.end = unit;
            return false;
        }
        byteEnd = to;
        cut.end = unit + width;
        return true;
    });
    if (!startFound) {
        cut.start = total;
        cut.end = total;
        return cut;
    }
    cut.text = lossyUTF8(text.substr(byteStart, byteEnd - byteStart));
    return cut;
}

} // namespace zentrova::platform::text
