#include "kit/Sync/RelayGap.hpp"

namespace zentrova::kit {

std::string RelayGap::key(std::int64_t lowerSeq, std::int64_t upperSeq) {
    return std::to_string(lowerSeq) + "-" + std::to_string(upperSeq);
}

bool RelayGap::isHole(std::int64_t lowerSeq, std::int64_t upperSeq) {
    // lowerSeq >= 1 keeps lowerSeq + 1 from overflowing.
    return lowerSeq >= 1 && lowerSeq < std::numeric_limits<std::int64_t>::max() && lowerSeq + 1 < upperSeq;
}

} // namespace zentrova::kit
