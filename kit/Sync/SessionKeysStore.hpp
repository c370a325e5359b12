#pragma once
// Where the sync engine keeps the keys of the sessions it has opened: one map from session id to key
// text, read, replaced and wiped whole. Implementations throw CredentialStoreError (or the error they
// were told to raise); the sync disk store absorbs every failure.

#include <map>
#include <string>

namespace zentrova::kit {

class SessionKeysStore {
public:
    virtual ~SessionKeysStore() = default;
    SessionKeysStore(const SessionKeysStore&) = delete;
    SessionKeysStore& operator=(const SessionKeysStore&) = delete;

    /// The stored map; empty when nothing is stored.
    virtual std::map<std::string, std::string> loadSessionKeys() = 0;
    /// Replaces the stored map with `keys`.
    virtual void saveSessionKeys(const std::map<std::string, std::string>& keys) = 0;
    /// Removes the stored map; nothing stored is not an error.
    virtual void deleteSessionKeys() = 0;

protected:
    SessionKeysStore() = default;
};

} // namespace zentrova::kit
