#pragma once
// Helpers of the agent discovery and install tests: environment changes undone at scope end, a
// temporary home with fake tools, and coroutines run to their end on a test's queue.

#include "app/Agents/AgentText.hpp"
#include "app/Agents/InstalledCommand.hpp"
#include "kit/Agents/AgentInstallPlanner.hpp"
#include "platform/runtime/MainQueue.hpp"
#include "testing/LocalHttpServer.hpp"
#include "testing/TestEnvironment.hpp"

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

namespace zentrova::app::testsupport {

/// A text of the application's table in the test's language, and the same with values.
inline std::string T(std::string_view key) {
    return AgentText::tr(key);
}
inline std::string F(std::string_view key, const std::vector<std::string>& values) {
    return AgentText::format(key, values);
}

/// Sets (or, with nothing, unsets) environment variables and restores them at scope end.
class ScopedEnvironment {
public:
    ScopedEnvironment() = default;
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
    ~ScopedEnvironment() {
        for (auto& [name, value] : saved_) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }
    void set(const std::string& name, const std::optional<std::string>& value) {
        if (!saved_.count(name)) {
            const char* old = std::getenv(name.c_str());
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

/// Writes an executable script (mode 0755) and returns its path.
inline std::filesystem::path writeExecutable(const std::filesystem::path& path, const std::string& body) {
    std::filesystem::create_directories(path.parent_path());
    {
        std::FILE* f = std::fopen(path.c_str(), "w");
        std::fputs(body.c_str(), f);
        std::fclose(f);
    }
    ::chmod(path.c_str(), 0755);
    return path;
}

/// npm as far as the installer asks it: its prefix and registry, and "install -g" creating the tool.
/// With `installLog`, every installed package is appended to that file, one a line.
inline std::string fakeNpm(const std::string& registry, bool slowInstall = false,
                           const std::string& installLog = {}) {
    return "#!/bin/sh\n"
           "prefix=\"${NPM_CONFIG_PREFIX:-$HOME/prefix}\"\n"
           "case \"$1 $2\" in\n"
           "  'config get') [ \"$3\" = prefix ] && echo \"$prefix\"; [ \"$3\" = registry ] && echo '" +
           registry +
           "'; exit 0;;\n"
           "  'prefix -g') echo \"$prefix\"; exit 0;;\n"
           "  'install -g')\n" +
           // The slow install waits until it is stopped: a wait ended by a signal (the runner stops the
           // deepest process first) ends the install unfinished, never with the tool in place.
           std::string(slowInstall ? "    echo 'fetching'; sleep 600 || exit 143\n" : "") +
           (installLog.empty() ? std::string() : "    echo \"$3\" >> '" + installLog + "'\n") +
           "    echo \"added 1 package ($3)\"\n"
           "    mkdir -p \"$prefix/bin\"\n"
           "    printf '#!/bin/sh\\necho dsh 1.0.0\\n' > \"$prefix/bin/dsh\"; chmod +x \"$prefix/bin/dsh\"\n"
           "    exit 0;;\n"
           "esac\n"
           "exit 1\n";
}

/// A temporary home that HOME points at, with a PATH of only the system folders, and fresh caches.
class TemporaryHome {
public:
    TemporaryHome() {
        env.set("HOME", dir.path().string());
        env.set("PATH", "/usr/bin:/bin");
        env.set("SHELL", "/bin/bash");
        for (const char* name : {"NVM_BIN", "PNPM_HOME", "BUN_INSTALL", "VOLTA_HOME", "CARGO_HOME",
                                 "NPM_CONFIG_PREFIX", "npm_config_prefix", "ASDF_DATA_DIR", "MISE_DATA_DIR",
                                 "HOMEBREW_PREFIX", "ZENTROVA_BIN_DIR", "ZENTROVA_INSTALL_DRYRUN"})
            env.set(name, std::nullopt);
        InstalledCommand::invalidateCaches();
    }
    ~TemporaryHome() { InstalledCommand::invalidateCaches(); }

    std::string path() const { return dir.path().string(); }
    std::filesystem::path tool(const std::string& relative,
                               const std::string& body = "#!/bin/sh\nexit 0\n") const {
        return writeExecutable(dir.path() / relative, body);
    }

    zentrova::testing::TempDir dir{"home"};
    ScopedEnvironment env;
};

/// Gives `home` node v20.11.1 and the fake npm in ~/.local/bin (first on PATH, also for its login
/// shell, whose ~/.bash_profile puts it there), npm's global prefix ~/prefix, and `registry` as the
/// registry npm reports, which the install plans name, answering "/".
inline void useFakeNpmHome(TemporaryHome& home, zentrova::testing::LocalHttpServer& registry,
                           bool slowInstall = false) {
    std::filesystem::create_directories(home.dir.path() / "prefix");
    home.dir.write(".bash_profile", "export PATH=\"$HOME/.local/bin:$PATH\"\n");
    home.tool(".local/bin/node", "#!/bin/sh\necho v20.11.1\n");
    home.tool(".local/bin/npm", fakeNpm(registry.baseURL() + "/", slowInstall));
    home.env.set("PATH", home.path() + "/.local/bin:/usr/bin:/bin");
    registry.route("/", {200, "registry"});
}

/// Runs `operation` to its end in real time on a private queue (actors run on the shared pool).
template <typename T>
T awaitReal(platform::Async<T> operation, std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
    platform::MainQueue queue;
    std::optional<T> result;
    auto holder = std::make_shared<platform::Async<T>>(std::move(operation));
    platform::runToCompletion(
        queue, [holder, &result]() -> platform::Async<void> { result.emplace(co_await std::move(*holder)); },
        timeout);
    return std::move(*result);
}

inline void awaitReal(platform::Async<void> operation,
                      std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
    platform::MainQueue queue;
    auto holder = std::make_shared<platform::Async<void>>(std::move(operation));
    platform::runToCompletion(
        queue, [holder]() -> platform::Async<void> { co_await std::move(*holder); }, timeout);
}

} // namespace zentrova::app::testsupport
