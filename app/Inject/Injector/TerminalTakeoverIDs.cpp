#include "app/Inject/Injector/TerminalTakeoverIDs.hpp"

#include <array>
#include <cstddef>

namespace zentrova::app {

bool TerminalTakeoverIDs::looksLikeUUID(std::string_view text) {
    constexpr std::array<std::size_t, 5> lengths = {8, 4, 4, 4, 12};
    std::size_t piece = 0;
    std::size_t length = 0;
    for (const char c : text) {
        if (c == '-') {
            if (piece >= lengths.size() || length != lengths[piece])
                return false;
            ++piece;
            length = 0;
            continue;
        }
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex)
            return false;
        ++length;
    }
    return piece == lengths.size() - 1 && length == lengths[piece];
}

} // namespace zentrova::app
