#pragma once
// The system keychain on Linux: generic-password items in the Secret Service of the user's session
// (gnome-keyring, KeePassXC and the like), reached over the session bus.
//
// Every item carries its service, account, access group (when it has one) and keychain (file-based or
// data-protection) as attributes of our own item schema, so the two keychains keep separate items as
// the interface requires and items of other programs are never matched. New items go into the
// default collection; the Secret Service never synchronises them to other devices. When no Secret
// Service can be reached, or its collection stays locked, every call answers `notAvailable`: secrets
// are never written anywhere else.

#include "platform/keychain/KeychainBackend.hpp"

namespace zentrova::platform {

class SecretServiceKeychainBackend final : public KeychainBackend {
public:
    /// Connects lazily, on the first call, to the session bus of the process environment; a failed
    /// connection is tried again on the next call. Every backend of the process shares one
    /// connection, and their calls run one at a time.
    SecretServiceKeychainBackend();
    ~SecretServiceKeychainBackend() override;

    KeychainStatus add(const KeychainRecord& record) override;
    KeychainStatus read(const KeychainQuery& query, KeychainRecord* result) override;
    KeychainStatus list(const KeychainQuery& query, std::vector<KeychainRecord>* result) override;
    KeychainStatus update(const KeychainQuery& query, const KeychainChanges& changes) override;
    KeychainStatus remove(const KeychainQuery& query) override;

    /// The name of the item schema our items carry ("xdg:schema").
    static constexpr const char* schemaName = "com.zentrova.GenericPassword";

    /// The connection and its main context, one for the whole process; defined with the
    /// implementation.
    struct Impl;

private:
    Impl& impl_;
};

} // namespace zentrova::platform
