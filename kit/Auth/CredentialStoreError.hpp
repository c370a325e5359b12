#pragma once
// Why a credential store could not save, load or delete. Carries no user-facing text; callers map it.

#include "platform/Error.hpp"

#include <cstdint>
#include <string>

namespace zentrova::kit {

class CredentialStoreError : public Error {
public:
    enum class Code {
        /// A keychain call answered a status the operation does not accept.
        unavailable,
        /// Unusable item data (kept for callers that map it; no store raises it).
        invalidData,
        /// The stored JSON did not decode; `text` is the decoder's description.
        invalidJSON,
    };

    static CredentialStoreError unavailable(std::int32_t status);
    static CredentialStoreError invalidData(std::int32_t status);
    static CredentialStoreError invalidJSON(std::string description);

    bool operator==(const CredentialStoreError& other) const;

    Code code;
    std::int32_t status = 0;
    std::string text;

private:
    CredentialStoreError(Code code, std::int32_t status, std::string text);
};

} // namespace zentrova::kit
