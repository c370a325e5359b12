#pragma once
// The phone's checks on a picked file and its image helpers: which photos are converted to JPEG
// before they are sent.

#include "kit/Files/PhoneAttachmentRejection.hpp"
#include "kit/Files/PhoneFileCapability.hpp"
#include "platform/crypto/Bytes.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zentrova::kit {

struct PhoneAttachmentPolicy {
    static std::optional<PhoneAttachmentRejection> check(std::string_view name, std::int64_t size,
                                                         int existingCount,
                                                         const PhoneFileCapability& capability,
                                                         int existingImageCount);
    static bool isImageName(std::string_view name);
    static bool isHEICName(std::string_view name);
    /// A HEIC name becomes the name without its extension (or "photo") + ".jpg"; others unchanged.
    static std::string jpegName(std::string_view name);
    static bool looksLikeHEIC(platform::ByteView data);
    static bool isPNGOrJPEG(platform::ByteView data);
    static bool needsJPEGConversion(std::string_view name, platform::ByteView data);
};

} // namespace zentrova::kit
