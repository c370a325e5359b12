#pragma once
// Runs the tmux command-line tool against a server socket, bounded by a time-out after which the
// child's process group is killed. A run blocks its thread (a debug build reports one made on a strand
// or a main queue): callers there go through Runtime::runBlocking. The executable is the first of the usual
// install paths; the sockets are the entries of the user's tmux socket folder ($TMUX_TMPDIR/tmux-UID, else
// /tmp/tmux-UID). Both can be given instead (tests pass their private server).

#include "app/Inject/Hosts/TmuxCommandRunning.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace zentrova::app {

class SystemTmuxRunner final : public TmuxCommandRunning {
public:
    struct Options {
        std::chrono::milliseconds timeout{5000};
        /// The executable; found on the install paths when not given; the empty text for none.
        std::optional<std::string> binary;
        /// The folder whose entries are the sockets; the user's tmux folder when not given.
        std::optional<std::string> socketDirectory;
    };

    SystemTmuxRunner()
        : SystemTmuxRunner(Options{}) {}
    explicit SystemTmuxRunner(Options options);

    /// The first executable of /usr/local/bin/tmux and /usr/bin/tmux.
    static std::optional<std::string> installedBinary();
    /// $TMUX_TMPDIR (when absolute) or /tmp, then "/tmux-" and the real user id.
    static std::string defaultSocketDirectory();

    const std::optional<std::string>& binary() const { return binary_; }
    std::chrono::milliseconds timeout() const { return timeout_; }

    /// The folder's entries as full paths, sorted by name; empty without a binary or a readable folder.
    std::vector<std::string> sockets() const override;
    /// The output of `tmux -u -S socket arguments…`; throws TerminalScriptError "no tmux" without a
    /// binary, "tmux exit N" for a non-zero exit (a run killed at its time-out included), or the
    /// launch error's text.
    std::string run(const std::string& socket, const std::vector<std::string>& arguments,
                    const std::optional<std::string>& standardInput) const override;

private:
    std::chrono::milliseconds timeout_;
    std::optional<std::string> binary_;
    std::string socketDirectory_;
};

} // namespace zentrova::app
