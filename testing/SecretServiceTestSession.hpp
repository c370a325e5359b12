#pragma once
// A session bus of a test's own, with or without a gnome-keyring on it whose login keyring is created
// and unlocked with a test password in a private data folder. The bus offers no service activation,
// so nothing else is started behind the test's back. While the session runs, the process's
// DBUS_SESSION_BUS_ADDRESS points at it.

#include "platform/Files.hpp"
#include "platform/keychain/SecretServiceKeychainBackend.hpp"
#include "platform/process/ChildProcess.hpp"
#include "testing/Eventually.hpp"
#include "testing/TestEnvironment.hpp"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <signal.h>
#include <string>
#include <thread>
#include <unistd.h>

namespace zentrova::testing {

inline std::optional<std::filesystem::path> findTool(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr && *path != '\0' ? path : "/usr/local/bin:/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= dirs.size()) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos)
            end = dirs.size();
        std::filesystem::path candidate = std::filesystem::path(dirs.substr(start, end - start)) / name;
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return std::nullopt;
}

/// A session bus of the test's own, with or without an unlocked gnome-keyring on it. The process's
/// DBUS_SESSION_BUS_ADDRESS points at it while it runs.
class SecretServiceTestSession {
public:
    /// Empty on success, else why the session could not be started.
    std::string start(bool withKeyring) {
        auto runSession = findTool("dbus-run-session");
        if (!runSession)
            return "dbus-run-session is not installed (package dbus-daemon): run scripts/install-deps";
        auto keyring = findTool("gnome-keyring-daemon");
        if (withKeyring && !keyring)
            return "gnome-keyring-daemon is not installed (package gnome-keyring): run scripts/install-deps";
        std::filesystem::permissions(dir_.path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::replace);
        std::filesystem::create_directories(dir_ / "run");
        std::filesystem::permissions(dir_ / "run", std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::replace);
        std::filesystem::path config =
            dir_.write("session.conf", "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus "
                                       "Configuration 1.0//EN\" "
                                       "\"http://www.freedesktop.org/standards/dbus/1.0/"
                                       "busconfig.dtd\">\n"
                                       "<busconfig><type>session</type>"
                                       "<listen>unix:dir=" +
                                           (dir_ / "run").string() +
                                           "</listen><auth>EXTERNAL</auth>"
                                           "<policy context=\"default\"><allow send_destination=\"*\" "
                                           "eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                                           "<allow own=\"*\"/></policy></busconfig>\n");
        addressFile_ = dir_ / "bus-address";
        std::string script = withKeyring ? "printf '%s' \"$ZV_KEYRING_PASSWORD\" | \"$ZV_KEYRING_DAEMON\" "
                                           "--foreground --unlock --components=secrets &\n"
                                         : "sleep 3600 &\n";
        script += "printf '%s' \"$!\" > \"$ZV_JOB_FILE\"\n";
        script += "printf '%s' \"$DBUS_SESSION_BUS_ADDRESS\" > \"$ZV_ADDRESS_FILE.part\" && "
                  "mv \"$ZV_ADDRESS_FILE.part\" \"$ZV_ADDRESS_FILE\"\nwait\n";
        std::map<std::string, std::string> environment{
            {"PATH", "/usr/local/bin:/usr/bin:/bin"},
            {"HOME", (dir_ / "home").string()},
            {"XDG_DATA_HOME", (dir_ / "home/.local/share").string()},
            {"XDG_CONFIG_HOME", (dir_ / "home/.config").string()},
            {"XDG_CACHE_HOME", (dir_ / "home/.cache").string()},
            {"XDG_RUNTIME_DIR", (dir_ / "run").string()},
            {"ZV_KEYRING_PASSWORD", "zentrova-test-password"},
            {"ZV_KEYRING_DAEMON", keyring ? keyring->string() : ""},
            {"ZV_ADDRESS_FILE", addressFile_.string()},
            {"ZV_JOB_FILE", (dir_ / "job.pid").string()},
        };
        std::filesystem::create_directories(dir_ / "home/.local/share");
        process_.start({runSession->string(),
                        {"--config-file=" + config.string(), "--", "/bin/sh", "-c", script},
                        environment,
                        dir_ / "session.log",
                        true});
        if (!eventually([&] { return std::filesystem::exists(addressFile_) || !process_.isRunning(); },
                        std::chrono::seconds(10)) ||
            !std::filesystem::exists(addressFile_))
            return "the private session bus did not start: " + log();
        previousAddress_ = std::getenv("DBUS_SESSION_BUS_ADDRESS") != nullptr
                               ? std::optional<std::string>(std::getenv("DBUS_SESSION_BUS_ADDRESS"))
                               : std::nullopt;
        ::setenv("DBUS_SESSION_BUS_ADDRESS", platform::Files::read(addressFile_).value_or("").c_str(), 1);
        if (!withKeyring)
            return {};
        // The keyring owns its bus name a moment after it started (many seconds later on a machine
        // loaded with sanitizer builds).
        const auto keyringAnswers = [] {
            platform::SecretServiceKeychainBackend probe;
            return probe.read({"com.zentrova.tests.ready-probe", "probe"}, nullptr) ==
                   platform::KeychainStatus::itemNotFound;
        };
        if (!eventually(keyringAnswers, std::chrono::seconds(30)))
            return "gnome-keyring did not answer on the private bus: " + log();
        return {};
    }

    void stop() {
        if (previousAddress_)
            ::setenv("DBUS_SESSION_BUS_ADDRESS", previousAddress_->c_str(), 1);
        else
            ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        previousAddress_.reset();
        if (!process_.isRunning())
            return;
        // Ending the keyring (or the placeholder job) ends the script; dbus-run-session then stops
        // its bus and reaps it. Signalling the whole group is the fallback.
        auto job = platform::Files::read(dir_ / "job.pid");
        if (job && !job->empty() && std::stoi(*job) > 0)
            ::kill(std::stoi(*job), SIGTERM);
        if (eventually([&] { return !process_.isRunning(); }, std::chrono::seconds(5)))
            return;
        process_.terminate(true);
        if (!eventually([&] { return !process_.isRunning(); }, std::chrono::seconds(5)))
            process_.kill(true);
        eventually([&] { return !process_.isRunning(); }, std::chrono::seconds(5));
    }

    ~SecretServiceTestSession() { stop(); }

    std::string log() const {
        std::error_code ignored;
        return std::filesystem::exists(dir_ / "session.log", ignored)
                   ? platform::Files::read(dir_ / "session.log").value_or("")
                   : "(no output)";
    }

private:
    zentrova::testing::TempDir dir_{"secret-service"};
    std::filesystem::path addressFile_;
    platform::SystemChildProcess process_;
    std::optional<std::string> previousAddress_;
};

} // namespace zentrova::testing
