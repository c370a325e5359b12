/*
 * Scales a size by steps of 1000 and picks the unit by the rounded number, not the exact one, so
 * that the text does not show 1000 of a unit that has a larger one.
 */
#include "kit/Messages/ByteCountText.hpp"

#include "kit/Localization/KitResources.hpp"
#include "platform/text/NumberText.hpp"

#include <array>
#include <cmath>
#include <string_view>

namespace zentrova::kit {

std::string ByteCountText::file(std::int64_t bytes, domain::ZVLanguage language) {
    // Taken as a double, because the smallest 64-bit integer has no positive counterpart; the sign
    // returns at the end.
    const double magnitude = std::fabs(static_cast<double>(bytes));
    if (magnitude < 1000)
        return KitResources::tr(language, "%lld 字节", {bytes});
    struct Unit {
        std::string_view name;
        int fractionDigits;
    };
    static constexpr std::array<Unit, 6> units{
        {{"KB", 0}, {"MB", 1}, {"GB", 2}, {"TB", 2}, {"PB", 2}, {"EB", 2}}};
    std::size_t unit = 0;
    double scaled = magnitude / 1000;
    while (unit + 1 < units.size()) {
        const double step = std::pow(10.0, units[unit].fractionDigits);
        // 999,500 bytes are 999.5 KB, which rounds to 1000, so the loop moves on to 0.9995 MB,
        // written as 1 with one digit.
        if (std::nearbyint(scaled * step) / step < 1000)
            break;
        scaled /= 1000;
        ++unit;
    }
    const double value = bytes < 0 ? -scaled : scaled;
    return platform::text::formatDecimal(value, units[unit].fractionDigits, language.localeIdentifier()) +
           " " + std::string(units[unit].name);
}

} // namespace zentrova::kit
