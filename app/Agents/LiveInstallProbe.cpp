/*
 * Answers each preflight question by asking the machine at the time of the call and keeps no
 * results. The npm and Node.js questions go through shellOutput, which runs the command in the
 * user's login shell, and each caller then checks the shape of the text before using it. A failed
 * question turns into false, 0 or nothing, while a cancelled network check is passed on as an
 * exception.
 */
#include "app/Agents/LiveInstallProbe.hpp"

#include "app/Agents/ToolEnvironment.hpp"
#include "app/Agents/UserShell.hpp"
#include "domain/Security/FileLocationGuard.hpp"
#include "kit/API/PeltoAPI.hpp"
#include "platform/DiskSpace.hpp"
#include "platform/http/SystemHttpSession.hpp"
#include "platform/process/CommandRunner.hpp"
#include "platform/runtime/Runtime.hpp"
#include "platform/text/Text.hpp"

#include <filesystem>
#include <unistd.h>

// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace zentrova::app {

using platform::Async;

LiveInstallProbe::LiveInstallProbe(std::shared_ptr<platform::HttpSession> session, std::string scheme)
    : session_(std::move(session))
    , scheme_(std::move(scheme)) {
    if (!session_)
        session_ = std::make_shared<platform::SystemHttpSession>();
}

Async<std::optional<std::string>> LiveInstallProbe::shellOutput(std::string command) {
    // The tool environment may run the login shell; it is made off the caller's strand.
    std::map<std::string, std::string> environment;
    // The lambda writes into a local of this coroutine by reference, which holds only because the
    // blocking run is awaited before the variable is used or goes away.
    std::function<void()> making = [&environment] { environment = ToolEnvironment::augmentedEnvironment(); };
    co_await platform::Runtime::runBlocking(std::move(making));
    auto run = platform::CommandRunner::shared().run(UserShell::path(), {"-lc", std::move(command)},
                                                     std::move(environment), shellTimeout);
    auto outcome = co_await std::move(run);
    // A command that fails or outlasts shellTimeout gives nothing, even if it printed something.
    if (outcome.exitCode != 0 || outcome.timedOut)
        co_return std::nullopt;
    co_return platform::text::trim(outcome.standardOutput, platform::text::isWhiteSpace);
}

Async<bool> LiveInstallProbe::npmPrefixWritable() {
    auto ask = shellOutput("npm config get prefix");
    auto prefix = co_await std::move(ask);
    // Only an absolute path counts, so text printed ahead of it by a shell startup file makes the
    // answer false.
    if (!prefix || prefix->empty() || prefix->front() != '/')
        co_return false;
    std::error_code ec;
    std::string target = *prefix + "/lib/node_modules";
    // On a fresh prefix lib/node_modules may not exist yet, so the prefix itself is tested
    // instead.
    if (!std::filesystem::exists(target, ec))
        target = *prefix;
    co_return ::access(target.c_str(), W_OK) == 0;
}

Async<std::optional<std::string>> LiveInstallProbe::nodeVersion() {
    auto ask = shellOutput("node --version");
    auto version = co_await std::move(ask);
    // Rejects output that is not a version, such as a startup message before it.
    if (!version || version->empty() || version->front() != 'v')
        co_return std::nullopt;
    co_return version;
}

std::int64_t LiveInstallProbe::freeDiskBytes(const std::string& path) {
    return static_cast<std::int64_t>(platform::DiskSpace::availableBytes(path).value_or(0));
}

std::int64_t LiveInstallProbe::freeDiskBytes() {
    return freeDiskBytes(domain::FileLocationGuard::readOnlyHomePath());
}

Async<bool> LiveInstallProbe::networkReachable(std::string host) {
    auto url = platform::Url::parse(scheme_ + "://" + host);
    // A host that does not form a URL counts as unreachable, and no request is sent.
    if (!url || !url->hasHost())
        co_return false;
    auto request = kit::PeltoAPI::exchangeRequest("HEAD", *url, std::chrono::seconds(6));
    try {
        auto send = kit::PeltoAPI::exchange(std::move(request), session_);
        co_await std::move(send);
        co_return true;
    } catch (const platform::CancellationError&) {
        // Must come before the general handler, or a cancelled check could be reported as an
        // unreachable host.
        throw;
    } catch (const std::exception&) {
        co_return false;
    }
}

Async<std::optional<std::string>> LiveInstallProbe::npmRegistryHost() {
    auto ask = shellOutput("npm config get registry");
    auto registry = co_await std::move(ask);
    if (!registry)
        co_return std::nullopt;
    auto url = platform::Url::parse(*registry);
    if (!url || !url->hasHost())
        co_return std::nullopt;
    // The port stays with the host, as in "localhost:4873", so that networkReachable can put the
    // scheme in front and reach the same server.
    if (url->port)
        co_return url->host + ":" + std::to_string(*url->port);
    co_return url->host;
}

} // namespace zentrova::app
