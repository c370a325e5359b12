#pragma once
// The encrypted content of a message: its kind (writers always put "encrypted") and the ciphertext in
// standard base64. Neither is checked here; the session crypto refuses what it cannot read.

#include "platform/JsonFwd.hpp"

#include <string>

namespace zentrova::kit {

struct EncryptedEnvelope {
    /// Content kind; "encrypted" is the only kind that is read.
    std::string t;
    /// The ciphertext in standard base64.
    std::string c;

    friend bool operator==(const EncryptedEnvelope&, const EncryptedEnvelope&) = default;
};

void to_json(platform::Json& j, const EncryptedEnvelope& v);
/// Strict: a required field missing or null, or any field of the wrong kind, throws JsonError.
void from_json(const platform::Json& j, EncryptedEnvelope& v);

} // namespace zentrova::kit
