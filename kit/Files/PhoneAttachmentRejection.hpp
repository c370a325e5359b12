#pragma once
// Why one picked file may not be attached to a message.

#include <cstdint>
#include <string>

namespace zentrova::kit {

struct PhoneAttachmentRejection {
    enum class Kind { unavailable, tooBig, tooMany, tooManyImages, unsupportedType, empty };

    Kind kind = Kind::unsupportedType;
    /// unavailable: the capability's reason.
    std::string reason;
    /// tooBig: the limit in MB.
    std::int64_t limitMB = 0;

    static PhoneAttachmentRejection unavailable(std::string r) {
        return {Kind::unavailable, std::move(r), 0};
    }
    static PhoneAttachmentRejection tooBig(std::int64_t mb) { return {Kind::tooBig, {}, mb}; }
    static PhoneAttachmentRejection of(Kind k) { return {k, {}, 0}; }

    std::string message() const;

    friend bool operator==(const PhoneAttachmentRejection&, const PhoneAttachmentRejection&) = default;
};

} // namespace zentrova::kit
