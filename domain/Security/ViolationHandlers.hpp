#pragma once
// What replaces the stop of a test process's guards (the network isolation, the file location guard,
// the keychain guard) when a handler is set. The one-machine mode (LocalRun) sets all three; the
// tests' own processes leave them unset and stop. A slot is set from one thread and read from any
// (the guards run on pool threads); each reader holds its own share of the handler, which it calls
// outside the slot's lock.

#include "platform/Url.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace zentrova::domain {

struct ViolationHandlers {
    /// Hears of a blocked request: the violation's text and the URL. The request then fails as an
    /// offline one: `TestNetworkIsolation::assertAllowed` throws URLError notConnectedToInternet with
    /// the violation as its detail.
    using Network =
        std::function<void(const std::string& violation, const std::optional<platform::Url>& url)>;
    /// Hears of a refused real location (its path and the refusal message) and names the location to
    /// hand out in its place; none: the refused one itself.
    using FileLocation =
        std::function<std::optional<std::string>(const std::string& path, const std::string& message)>;
    /// Hears of a refused real keychain service (the service and the refusal message);
    /// `KeychainGuard::requireOrDie` then returns, and the item calls of the test process refuse.
    using Keychain = std::function<void(const std::string& service, const std::string& message)>;

    static void setNetwork(Network handler);
    static std::shared_ptr<const Network> network();
    static void setFileLocation(FileLocation handler);
    static std::shared_ptr<const FileLocation> fileLocation();
    static void setKeychain(Keychain handler);
    static std::shared_ptr<const Keychain> keychain();

    /// True when a request to `url` is refused without a stop: a network violation while the network
    /// handler is set.
    static bool refusesWithoutStop(const std::optional<platform::Url>& url);
};

} // namespace zentrova::domain
