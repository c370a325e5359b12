#pragma once
// Whose account database is open: the account id and the relay server's URL text, both compared as
// exact strings (a trailing slash makes another identity and another file).

#include <string>

namespace zentrova::store {

struct KXStoreIdentity {
    std::string accountID{};
    std::string serverURL{};

    friend bool operator==(const KXStoreIdentity&, const KXStoreIdentity&) = default;
};

} // namespace zentrova::store
