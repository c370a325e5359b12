#pragma once
// The plain file "Resent.json": per session, the local message ids the engine recorded as resent.

#include "platform/JsonFwd.hpp"

#include <map>
#include <string>
#include <vector>

namespace zentrova::kit {

struct PersistedResent {
    std::map<std::string, std::vector<std::string>> localIds{};

    /// "localIds" required, an object of string lists; throws JsonError otherwise.
    static PersistedResent decode(const platform::Json& json);
    platform::Json encode() const;

    friend bool operator==(const PersistedResent&, const PersistedResent&) = default;
};

} // namespace zentrova::kit
