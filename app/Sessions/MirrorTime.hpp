#pragma once
// The two time encodings of the mirror's files: state files count seconds since 2001-01-01T00:00:00Z,
// claim files shared with the daemon count milliseconds since 1970.

#include <chrono>
#include <cmath>
#include <cstdint>

namespace zentrova::app {

struct MirrorTime {
    using WallTime = std::chrono::system_clock::time_point;
    /// 2001-01-01T00:00:00Z in seconds since 1970.
    static constexpr std::int64_t referenceEpoch = 978307200;

    static double referenceSeconds(WallTime time) {
        return std::chrono::duration<double>(time.time_since_epoch()).count() - double(referenceEpoch);
    }
    static WallTime fromReferenceSeconds(double seconds) {
        return WallTime(std::chrono::duration_cast<WallTime::duration>(
            std::chrono::duration<double>(seconds + double(referenceEpoch))));
    }
    static double unixMilliseconds(WallTime time) {
        return std::chrono::duration<double, std::milli>(time.time_since_epoch()).count();
    }
};

} // namespace zentrova::app
