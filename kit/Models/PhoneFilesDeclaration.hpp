#pragma once
// Which files a session accepts from the phone, as the computer side declares it in the session's
// metadata under "phoneFiles". All three fields are required.

#include "platform/JsonFwd.hpp"

#include <cstdint>

namespace zentrova::kit {

struct PhoneFilesDeclaration {
    bool images = false;
    bool documents = false;
    /// The largest file the computer side takes.
    std::int64_t maxBytes = 0;

    friend bool operator==(const PhoneFilesDeclaration&, const PhoneFilesDeclaration&) = default;
};

void to_json(platform::Json& j, const PhoneFilesDeclaration& v);
/// Strict: throws JsonError when a field is missing or of another kind.
void from_json(const platform::Json& j, PhoneFilesDeclaration& v);

} // namespace zentrova::kit
