#pragma once
// A keychain item as the identity migration carries it from an earlier service to the current one.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zentrova::domain {

/// Which item of a service: its account, access group and keychain.
struct KeychainItemRef {
    std::string account;
    std::optional<std::string> accessGroup;
    /// The item lives in the data-protection keychain rather than the file-based one.
    bool dataProtection = false;
    friend bool operator==(const KeychainItemRef&, const KeychainItemRef&) = default;
};

struct KeychainItem {
    KeychainItemRef ref;
    std::vector<std::uint8_t> data;
    /// The item's accessibility class.
    std::optional<std::string> accessible;
    std::optional<std::string> label;
    friend bool operator==(const KeychainItem&, const KeychainItem&) = default;
};

} // namespace zentrova::domain
