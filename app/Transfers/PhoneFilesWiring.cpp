#include "app/Transfers/PhoneFilesWiring.hpp"

#include "app/MCP/McpDaemonControlClient.hpp"
#include "app/Transfers/DaemonPhoneInboxPoster.hpp"
#include "app/Transfers/LiveInboxFileSystem.hpp"
#include "app/Transfers/SystemPhoneFileNotifier.hpp"
#include "domain/Security/FileLocationGuard.hpp"
#include "platform/text/DateFormat.hpp"

#include <stdexcept>

namespace zentrova::app {

std::vector<std::string> PhoneFilesWiring::fallbackRoots(const std::filesystem::path& homeDataDirectory) {
    return {(homeDataDirectory / "inbox").string(),
            (domain::FileLocationGuard::applicationDataDirectory() / "inbox").string()};
}

PhoneFilesWiring::Controllers PhoneFilesWiring::make(Inputs in) {
    if (!in.pool || !in.sleeper || in.transferClock == nullptr)
        throw std::invalid_argument("PhoneFilesWiring: no pool, sleeper or transfer clock");
    Controllers out;
    auto live = in.liveSessionDirectories;
    out.backgroundProjects = std::make_shared<ThrottledList>(
        backgroundLifetime, [live] { return live ? live() : std::vector<std::string>{}; });

    PhoneInboxController::Configuration c;
    c.defaults = in.defaults;
    c.scanner.fileSystem = std::make_shared<LiveInboxFileSystem>();
    c.scanner.home = domain::FileLocationGuard::readOnlyHomePath();
    c.scanner.maxEntriesPerFolder = 300;
    c.scanner.maxFiles = 100;
    c.scanner.timeZone = platform::text::DateFormat::hostTimeZoneID().value_or("UTC");
    const auto fallbacks = fallbackRoots(in.homeDataDirectory);
    c.mainRoots = [choices = in.projectChoices, agents = in.knownProjectAgents, fallbacks] {
        PhoneInboxRoots roots;
        if (choices)
            roots.projects = choices();
        roots.fallbacks = fallbacks;
        if (agents)
            roots.agents = agents();
        return roots;
    };
    auto background = out.backgroundProjects;
    c.backgroundProjects = [background] { return background->get(); };
    // No system-wide file-access permission exists here: protected folders are always readable
    // as far as the scanner is concerned.
    c.fullDiskGranted = [] { return true; };
    c.notifier = in.notifier ? in.notifier : std::make_shared<SystemPhoneFileNotifier>();
    c.pollInterval = pollInterval;
    c.opener = in.opener;
    c.sleeper = in.sleeper.get();
    out.inbox = PhoneInboxController::make(in.main, std::move(c));
    out.inbox->start();

    const auto home = in.homeDataDirectory;
    const auto server = in.serverURL;
    auto poster = std::make_shared<DaemonPhoneInboxPoster>(mcp::McpDaemonControlClient::forStateFile(
        home / "daemon.state.json", mcp::McpDaemonControlClient::defaultTransport(), daemonTimeout));
    auto service = std::make_shared<PhoneFileSendService>(
        [home, server, keys = in.accountKeys] {
            return UsageAccountContext::load(home, server, false, keys.get());
        },
        std::move(poster), in.relaySession, in.sleeper,
        kit::AttachmentTiming{in.transferClock, in.sleeper.get()});
    out.sender =
        PhoneFileSendController::make(in.main, *in.pool, std::move(service), {}, std::move(in.openPanel));
    return out;
}

} // namespace zentrova::app
