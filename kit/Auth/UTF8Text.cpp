#include "kit/Auth/UTF8Text.hpp"

#include <unicode/utf8.h>

#include <cstdint>

namespace zentrova::kit {

bool UTF8Text::isValid(std::string_view bytes) {
    const auto* s = reinterpret_cast<const std::uint8_t*>(bytes.data());
    auto length = static_cast<std::int32_t>(bytes.size());
    std::int32_t i = 0;
    while (i < length) {
        UChar32 c = 0;
        U8_NEXT(s, i, length, c);
        if (c < 0)
            return false;
    }
    return true;
}

} // namespace zentrova::kit
