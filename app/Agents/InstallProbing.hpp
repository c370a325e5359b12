#pragma once
// The facts about the computer that an install's preflight gathers.

#include "platform/runtime/Async.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace zentrova::app {

class InstallProbing {
public:
    InstallProbing() = default;
    InstallProbing(const InstallProbing&) = delete;
    InstallProbing& operator=(const InstallProbing&) = delete;
    virtual ~InstallProbing() = default;

    virtual platform::Async<bool> npmPrefixWritable() = 0;
    /// `node --version` as printed ("v22.15.0"); nothing when it cannot be told.
    virtual platform::Async<std::optional<std::string>> nodeVersion() = 0;
    virtual std::int64_t freeDiskBytes() = 0;
    /// Any answer of https://<host> counts; a transport failure does not.
    virtual platform::Async<bool> networkReachable(std::string host) = 0;
    /// The host that npm installs from, as the machine's npm is set up; nothing when unknown.
    virtual platform::Async<std::optional<std::string>> npmRegistryHost() { co_return std::nullopt; }
};

} // namespace zentrova::app
