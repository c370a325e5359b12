#pragma once
// File sizes as an export writes them: decimal units (1 KB = 1000 bytes), the number in the
// language's locale.

#include "domain/Localization/ZVLanguage.hpp"

#include <cstdint>
#include <string>

namespace zentrova::kit {

struct ByteCountText {
    /// Below 1000 bytes "%lld 字节" (localised); else the largest of KB, MB, GB, TB, PB, EB that the size
    /// reaches, with no fraction digit for KB, one for MB and two from GB on, trailing zeros left out,
    /// rounded half to even; a size that rounds up to 1000 of a unit is written in the next one.
    static std::string file(std::int64_t bytes, domain::ZVLanguage language = domain::ZVLanguage::resolved());
};

} // namespace zentrova::kit
