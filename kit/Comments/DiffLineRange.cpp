/*
 * Normalises, prints and serialises an inclusive line range; decode() goes through the
 * constructor, so JSON input is normalised too.
 */
#include "kit/Comments/DiffLineRange.hpp"

#include "kit/Models/HashMix.hpp"
#include "platform/Json.hpp"

#include <algorithm>

namespace zentrova::kit {

// (5, 3) becomes 3-5 and (-2, 0) becomes 1-1. end_ is computed from start_, so start_ must stay
// declared first.
DiffLineRange::DiffLineRange(std::int64_t a, std::int64_t b)
    : start_(std::max<std::int64_t>(std::min(a, b), 1))
    , end_(std::max(std::max(a, b), start_)) {}

std::string DiffLineRange::displayText() const {
    if (start_ == end_)
        return std::to_string(start_);
    return std::to_string(start_) + "-" + std::to_string(end_);
}

DiffLineRange DiffLineRange::decode(const platform::Json& json) {
    platform::json::requireObject(json, "lineRange");
    return DiffLineRange(platform::json::requiredInt(json, "start"),
                         platform::json::requiredInt(json, "end"));
}

platform::Json DiffLineRange::encode() const {
    return platform::Json{{"start", start_}, {"end", end_}};
}

std::size_t DiffLineRange::hash() const {
    return records::hashFields(start_, end_);
}

} // namespace zentrova::kit
