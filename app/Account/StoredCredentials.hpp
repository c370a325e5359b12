#pragma once
// The two files this computer shares with the daemon in the data home, as the application reads and
// writes them: access.key ({"token", "secret"?, "encryption"?}) and the one member of settings.json
// that it reads ("machineId"). A missing required member or a member of another JSON type makes the
// whole file undecodable; unknown members are ignored and a null counts as absent.

#include "platform/JsonFwd.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace zentrova::app {

/// The key block of access.key: the account's content public key and this computer's machine key,
/// both 32 bytes in standard base64, with the session root derived for key version `kver`.
struct StoredEncryption {
    std::string publicKey;
    std::string machineKey;
    std::optional<std::string> sessionRoot;
    std::optional<int> kver;
    friend bool operator==(const StoredEncryption&, const StoredEncryption&) = default;
};

struct StoredCredentials {
    static constexpr std::string_view fileName = "access.key";

    std::string token;
    /// The 32-byte account secret in standard base64 (the plain form).
    std::optional<std::string> secret;
    std::optional<StoredEncryption> encryption;

    /// Nothing when `text` is not such a document.
    static std::optional<StoredCredentials> decode(std::string_view text);
    /// Pretty-printed JSON; absent members are left out.
    std::string encode() const;
    friend bool operator==(const StoredCredentials&, const StoredCredentials&) = default;
};

struct StoredSettings {
    static constexpr std::string_view fileName = "settings.json";

    std::optional<std::string> machineId;

    /// Nothing when `text` is not a JSON object or "machineId" is not a string.
    static std::optional<StoredSettings> decode(std::string_view text);
};

} // namespace zentrova::app
