#pragma once
// How large a received file may be to be previewed or saved on the phone, by kind.

#include "kit/FileSafety/ReceivedFileKind.hpp"

#include <cstdint>

namespace zentrova::kit {

struct ReceivedFileSizePolicy {
    static constexpr std::int64_t transferMaxBytes = 26214400;
    static std::int64_t saveCap(ReceivedFileKind kind);
    /// 0: no preview at all.
    static std::int64_t previewCap(ReceivedFileKind kind);
};

} // namespace zentrova::kit
