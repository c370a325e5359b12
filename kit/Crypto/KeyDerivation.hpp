#pragma once
// The account's HMAC-SHA512 key tree: a root step turns the 32-byte account secret and a usage label
// into a key and a chain code, and each child step turns a chain code and a path label into the next
// pair. The "upstream" root swaps the roles of secret and label as the HMAC key.

#include "platform/Error.hpp"
#include "platform/crypto/Bytes.hpp"

#include <string_view>
#include <vector>

namespace zentrova::kit {

class KeyDerivationError : public Error {
public:
    enum class Code { invalidMasterSecret };
    explicit KeyDerivationError(Code c = Code::invalidMasterSecret)
        : Error("account secret is not 32 bytes")
        , code(c) {}
    bool operator==(const KeyDerivationError& other) const { return code == other.code; }
    Code code;
};

/// One node of the key tree: 32-byte key and 32-byte chain code.
struct KeyTreeNode {
    platform::Bytes key;
    platform::Bytes chainCode;
    bool operator==(const KeyTreeNode&) const = default;
};

struct KeyDerivation {
    static constexpr std::size_t accountSecretByteCount = 32;
    static constexpr std::size_t keyByteCount = 32;

    /// The plain root: HMAC-SHA512(key: secret, message: usage + root suffix). Throws
    /// KeyDerivationError for a secret that is not 32 bytes.
    static KeyTreeNode deriveSecretKeyTreeRoot(platform::ByteView master, std::string_view usage);
    /// The child for a path label: HMAC-SHA512(key: chain code, message: 0x00 + label). Never fails.
    static KeyTreeNode deriveSecretKeyTreeChild(platform::ByteView chainCode, std::string_view index);
    /// The key at the end of `path` below the plain root (the root key for an empty path).
    static platform::Bytes deriveKey(platform::ByteView master, std::string_view usage,
                                     const std::vector<std::string_view>& path);
    /// The same below the upstream root.
    static platform::Bytes deriveUpstreamKey(platform::ByteView master, std::string_view usage,
                                             const std::vector<std::string_view>& path);
};

} // namespace zentrova::kit
