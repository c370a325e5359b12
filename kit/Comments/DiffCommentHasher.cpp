/*
 * Feeds the bytes one at a time into a running 64-bit value, with the separator only between
 * lines, so an empty list yields the starting value itself.
 */
#include "kit/Comments/DiffCommentHasher.hpp"

#include <cstdint>
#include <cstdio>

namespace zentrova::kit {

std::string DiffCommentHasher::hash(const std::vector<std::string>& lines) {
    constexpr std::uint64_t prime = 0x100000001b3ULL;
    std::uint64_t h = 0xcbf29ce484222325ULL;
    const auto mix = [&](unsigned char byte) { h = (h ^ byte) * prime; };
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0)
            mix('\n');
        for (char c : lines[i])
            mix(static_cast<unsigned char>(c));
    }
    // Room for 16 hexadecimal digits and the terminating null.
    char buffer[17];
    std::snprintf(buffer, sizeof buffer, "%llx", static_cast<unsigned long long>(h));
    return buffer;
}

} // namespace zentrova::kit
