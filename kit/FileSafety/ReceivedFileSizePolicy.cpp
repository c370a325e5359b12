/*
 * Sets the byte limits: one shared limit for saving and a separate one per kind for previewing.
 */
#include "kit/FileSafety/ReceivedFileSizePolicy.hpp"

namespace zentrova::kit {

std::int64_t ReceivedFileSizePolicy::saveCap(ReceivedFileKind) {
    return transferMaxBytes;
}

std::int64_t ReceivedFileSizePolicy::previewCap(ReceivedFileKind kind) {
    using V = ReceivedFileKind::Value;
    // Without a default label, compilers can warn when a new kind is missing here; the final
    // return covers values outside the enumeration.
    switch (kind.value) {
    case V::text:
    case V::html:
    case V::svg:
        return 4194304;
    case V::image:
    case V::document:
    case V::media:
        return 26214400;
    case V::script:
        return 2097152;
    case V::archive:
    case V::executable:
    case V::binary:
    case V::unknown:
        return 0;
    }
    return 0;
}

} // namespace zentrova::kit
