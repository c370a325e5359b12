/*
 * Builds the text form of one change: line calls phase for the word and places it with the three
 * numbers in a fixed JSON format.
 */
#include "tools/powerwatch/CapabilityChange.hpp"

#include <cstdio>

namespace zentrova::powerwatch {

std::string_view CapabilityChange::phase() const {
    if (flags & ChangeFlags::didChange)
        return "did-change";
    if (flags & ChangeFlags::willChange)
        return "will-change";
    if (flags != 0)
        return "unknown";
    return from == 0 ? "initial" : "unknown";
}

std::string CapabilityChange::line() const {
    const std::string_view word = phase();
    // Large enough for any values: with three ten-digit numbers and an eleven-letter phase the
    // line is 105 bytes, so snprintf does not truncate and length is what was written.
    char buffer[160];
    const int length = std::snprintf(buffer, sizeof buffer,
                                     "{\"event\":\"capability-change\",\"phase\":\"%.*s\",\"flags\":%u,"
                                     "\"from\":%u,\"to\":%u}\n",
                                     static_cast<int>(word.size()), word.data(), flags, from, to);
    return std::string(buffer, static_cast<std::size_t>(length));
}

} // namespace zentrova::powerwatch
