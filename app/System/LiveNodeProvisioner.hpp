#pragma once
// Installs Node.js for a one-click install: with Homebrew ("brew install node" through the install
// runner), or from the Node.js project's release: the linux-x64 tarball named in the release's
// SHASUMS256.txt is downloaded (both through the one request path beside the relay's routes,
// `PeltoAPI::exchange`) into a private temporary folder, its SHA-256 checked against the list,
// unpacked there, moved under ~/.local with ~/.local/bin/node (and npm, npx) linked to it, and then
// node is looked for every 3 seconds until found or the wait ends.

#include "app/Agents/InstallProbing.hpp"
#include "app/Agents/InstallProcessRunning.hpp"
#include "app/Agents/NodeProvisioning.hpp"
#include "platform/runtime/Sleeper.hpp"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace zentrova::platform {
class HttpSession;
}

namespace zentrova::app {

class LiveNodeProvisioner final : public NodeProvisioning {
public:
    /// How often node is looked for once the release is in place.
    static constexpr std::chrono::seconds pollInterval{3};

    struct Options {
        /// The Node.js download site; the release directory is "dist/latest-v24.x/" below it.
        std::string site = "https://nodejs.org";
        std::shared_ptr<platform::HttpSession> session;
        /// Where "~/.local" is; the guarded home by default.
        std::optional<std::string> home;
        /// The waits between the polls; required, and it must outlive the provisioner's work.
        platform::Sleeper* sleeper = nullptr;
        /// The node lookup of each poll; defaults to a fresh findForEnvironmentCheck("node").
        std::function<bool()> nodeFound;
    };

    /// Throws `std::invalid_argument` without the options' sleeper.
    LiveNodeProvisioner(std::shared_ptr<InstallProcessRunning> runner, std::shared_ptr<InstallProbing> probe,
                        std::chrono::seconds wait, Options options);

    platform::Async<bool> install(kit::NodeInstallMethod method,
                                  std::function<void(const std::string&)> onLine) override;

    /// The verified tarball in a private folder (removed by the caller), or nothing.
    platform::Async<std::optional<std::filesystem::path>>
    downloadPackage(std::function<void(const std::string&)> onLine);

private:
    platform::Async<bool> installWithHomebrew(std::function<void(const std::string&)> onLine);
    platform::Async<bool> installPackage(std::function<void(const std::string&)> onLine);
    bool unpack(const std::filesystem::path& tarball, const std::function<void(const std::string&)>& onLine);
    std::string releaseDirectory() const;
    std::string siteHost() const;

    std::shared_ptr<InstallProcessRunning> runner_;
    std::shared_ptr<InstallProbing> probe_;
    std::chrono::seconds wait_;
    Options options_;
};

} // namespace zentrova::app
