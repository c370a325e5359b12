#pragma once
// Runs a long install command line in the user's login shell ("-lc"), standard input on /dev/null,
// standard output and error merged into one pipe and streamed by lines, with no time limit. The shell
// leads a process group of its own. Cancelling the awaiting task sends SIGTERM to the walked process
// tree (deepest first) and to the group, and SIGKILL a grace period later to whatever is left; reading
// stops once the shell has ended and its group is gone, so a descendant that holds the pipe open
// cannot keep the run alive.

#include "app/Agents/InstallProcessRunning.hpp"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace zentrova::app {

class ManagedInstallRunner final : public InstallProcessRunning {
public:
    static constexpr std::chrono::milliseconds defaultKillGrace{3000};

    /// `shell` defaults to the user's login shell (UserShell::path()).
    explicit ManagedInstallRunner(std::optional<std::string> shell = std::nullopt,
                                  std::chrono::milliseconds killGrace = defaultKillGrace);

    platform::Async<InstallProcessResult>
    run(std::string command, std::map<std::string, std::string> environment, LineHandler onLine) override;
    void cancelAll() override;

    /// SIGTERM to `root` and every descendant, deepest first and the root last.
    static void terminateTree(std::int32_t root);
    /// The order `terminateTree` signals in: the walked tree, breadth first, reversed.
    static std::vector<std::int32_t> terminationOrder(std::int32_t root);
    static std::vector<std::int32_t> children(std::int32_t pid);

    struct RunState;

private:
    struct Active;
    std::shared_ptr<Active> active_;
    std::optional<std::string> shell_;
    std::chrono::milliseconds killGrace_;
};

} // namespace zentrova::app
