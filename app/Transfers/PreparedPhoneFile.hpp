#pragma once
// A file that passed the size checks and waits to be sent to the phone. Its id names the job and every
// identifier derived from the file (the inbox entry, the attachment, the record's local id).

#include "platform/Url.hpp"

#include <cstdint>
#include <string>

namespace zentrova::app {

struct PreparedPhoneFile {
    /// A random lower-case UUID, made at preparation.
    std::string id;
    /// As supplied; a file URL's path is the file-system path itself, not percent-encoded.
    platform::Url url;
    /// The URL's last path component.
    std::string name;
    /// As the file system reported it at preparation.
    std::int64_t size = 0;
    std::string mimeType;

    friend bool operator==(const PreparedPhoneFile&, const PreparedPhoneFile&) = default;
};

} // namespace zentrova::app
