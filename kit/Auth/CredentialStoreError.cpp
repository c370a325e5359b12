/*
 * Builds credential store errors through one factory per code, each filling the field that its
 * code uses: a status for the keychain codes, a text for invalidJSON. The message is composed
 * once, at construction.
 */
#include "kit/Auth/CredentialStoreError.hpp"

namespace zentrova::kit {

namespace {

std::string describe(CredentialStoreError::Code code, std::int32_t status, const std::string& text) {
    switch (code) {
    case CredentialStoreError::Code::unavailable:
        return "credential keychain call failed with status " + std::to_string(status);
    case CredentialStoreError::Code::invalidData:
        return "credential keychain item is unusable (status " + std::to_string(status) + ")";
    case CredentialStoreError::Code::invalidJSON:
        return "stored credentials do not decode: " + text;
    }
    return "CredentialStoreError";
}

} // namespace

// The base class is initialised first, so the message is composed from `t` before `t` is moved
// into `text`.
CredentialStoreError::CredentialStoreError(Code c, std::int32_t s, std::string t)
    : Error(describe(c, s, t))
    , code(c)
    , status(s)
    , text(std::move(t)) {}

CredentialStoreError CredentialStoreError::unavailable(std::int32_t status) {
    return {Code::unavailable, status, {}};
}

CredentialStoreError CredentialStoreError::invalidData(std::int32_t status) {
    return {Code::invalidData, status, {}};
}

CredentialStoreError CredentialStoreError::invalidJSON(std::string description) {
    return {Code::invalidJSON, 0, std::move(description)};
}

// Compares just the field that belongs to the code: two invalidJSON errors differ by text, two
// unavailable errors by status.
bool CredentialStoreError::operator==(const CredentialStoreError& other) const {
    if (code != other.code)
        return false;
    return code == Code::invalidJSON ? text == other.text : status == other.status;
}

} // namespace zentrova::kit
