#pragma once
// A real tmux server for one test: private socket in a folder of the test binary's private root (in
// /tmp when the root's path is too long for a socket's, about 100 bytes), no configuration file,
// UTF-8 on. It starts commands in panes, captures them and is killed with its panes when the object
// goes away, waiting for their processes to end. Also installs the fake agent program under an
// agent's name.

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zentrova::testing {

class TmuxServer {
public:
    /// Fails the test with a clear message when tmux is not installed.
    TmuxServer();
    TmuxServer(const TmuxServer&) = delete;
    TmuxServer& operator=(const TmuxServer&) = delete;
    ~TmuxServer();

    /// The tmux executable, or nothing when it is not installed.
    static std::optional<std::string> binary();
    /// The fake agent program as built.
    static std::filesystem::path fakeAgentProgram();
    /// Copies the fake agent into `binDirectory` as `name` (claude, codex, …), executable; returns it.
    static std::filesystem::path installFakeAgent(const std::filesystem::path& binDirectory,
                                                  const std::string& name);

    const std::string& socket() const { return socket_; }
    const std::filesystem::path& directory() const { return directory_; }

    /// Runs tmux on this server's socket; the output, or throws std::runtime_error with the error text.
    std::string run(const std::vector<std::string>& arguments) const;

    struct Pane {
        std::string id;
        std::string tty;
        int pid = 0;
    };
    /// Runs `command` (through the shell) in a new pane of the given size and working directory, with
    /// extra environment variables. The first pane starts the server.
    Pane start(const std::string& command, const std::map<std::string, std::string>& environment = {},
               const std::filesystem::path& workingDirectory = {}, int width = 80, int height = 24);
    /// A terminal that shows `shown`: a client of that server attached in a new pane of this one.
    /// Returns once `shown` lists the client (the test fails when it never does).
    Pane attach(const TmuxServer& shown, int width = 80, int height = 24);
    std::string capture(const std::string& paneId) const;
    /// The pane's cursor column and row.
    std::pair<int, int> cursor(const std::string& paneId) const;
    /// The command that runs in the pane now ("bash", "claude", …).
    std::string currentCommand(const std::string& paneId) const;

    /// Captures the pane until `accept` holds or `limit` passes; the last capture.
    std::string waitFor(const std::string& paneId, const std::function<bool(const std::string&)>& accept,
                        std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

private:
    std::filesystem::path directory_;
    std::string socket_;
    bool started_ = false;
    std::vector<int> panePids_;
};

} // namespace zentrova::testing
