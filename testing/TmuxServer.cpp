/*
 * Drives a private tmux server by running the tmux program once per operation, each time with a
 * time limit and on a socket in a folder the constructor makes. No server exists until the first
 * `start`, whose new-session brings it up and sets `started_`; later calls add windows to that
 * session. `start` also collects the pids of its panes, which the destructor waits for after it
 * has killed the server and before it removes the folder. Captures and queries go through `run`,
 * so a tmux command that fails reaches the test as an exception.
 */
#include "testing/TmuxServer.hpp"

#include "platform/process/BoundedCommandProcess.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <unistd.h>

namespace zentrova::testing {

namespace fs = std::filesystem;

namespace {

// Built anew at each call, so a variable the test process has set by then reaches tmux too.
std::map<std::string, std::string> utf8Environment() {
    std::map<std::string, std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        std::string word = *entry;
        // Only the first '=' splits, so a value may hold more of them: "A=b=c" gives A the value
        // "b=c".
        auto equals = word.find('=');
        if (equals != std::string::npos)
            environment[word.substr(0, equals)] = word.substr(equals + 1);
    }
    // Set when the tests themselves run in a tmux pane; left in, it would tie these commands to
    // that outer server.
    environment.erase("TMUX");
    environment["LANG"] = "C.UTF-8";
    environment["LC_ALL"] = "C.UTF-8";
    environment["TERM"] = "xterm-256color";
    return environment;
}

// One word for a POSIX shell. Nothing expands inside single quotes, so only a single quote needs
// care: it closes the string, adds an escaped quote and opens it again, so it's becomes 'it'\''s'.
// An empty word becomes '' and still counts as an argument.
std::string quoted(const std::string& word) {
    std::string out = "'";
    for (char c : word) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

// Takes off line ends only: blanks and tabs at the end stay, as does anything at the front.
std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

/// Whether the process has ended: gone, or a zombie its new parent has not reaped yet.
bool ended(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return true;
    // The state letter follows the command name, which is in parentheses and may itself hold
    // blanks or a ')'. Searching from the end copes with that: in "42 (a) b) Z 1" the last ')' is
    // the one before " Z", and two places on is the state.
    const auto close = line.rfind(')');
    return close == std::string::npos || close + 2 >= line.size() || line[close + 2] == 'Z';
}

} // namespace

// Looks at two fixed paths, the first one winning, and not at PATH, so a test that changes PATH
// still gets the same tmux.
std::optional<std::string> TmuxServer::binary() {
    for (const char* candidate : {"/usr/local/bin/tmux", "/usr/bin/tmux"})
        if (::access(candidate, X_OK) == 0)
            return candidate;
    return std::nullopt;
}

fs::path TmuxServer::fakeAgentProgram() {
    return ZV_FAKEAGENT_PATH;
}

fs::path TmuxServer::installFakeAgent(const fs::path& binDirectory, const std::string& name) {
    fs::create_directories(binDirectory);
    fs::path target = binDirectory / name;
    fs::copy_file(fakeAgentProgram(), target, fs::copy_options::overwrite_existing);
    // Replaces the whole mode, giving 0700 whatever the built program had.
    fs::permissions(target, fs::perms::owner_all);
    return target;
}

TmuxServer::TmuxServer() {
    if (!binary())
        ADD_FAILURE() << "tmux is not installed (scripts/packages.txt lists it)";
    // In the binary's private root, which goes with the binary however it ends, where the socket's
    // path is short enough (a unix socket's path has 108 bytes, its end included); else in /tmp, as
    // short as it gets, where a killed binary leaves the folder.
    const auto& root = TestEnvironment::root();
    // With an empty root this pattern would be relative to the current directory, hence the check
    // for it below.
    std::string pattern = (root / "tmux-XXXXXX").string();
    if (root.empty() || (fs::path(pattern) / "s").string().size() > 100)
        pattern = "/tmp/zvtmux-XXXXXX";
    // mkdtemp writes over the six X in place, so the path keeps the length measured above.
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot make the tmux socket folder");
    directory_ = pattern;
    socket_ = (directory_ / "s").string();
}

TmuxServer::~TmuxServer() {
    if (started_)
        platform::BoundedCommandProcess::run(binary().value_or("/usr/bin/tmux"),
                                             {"-S", socket_, "kill-server"}, utf8Environment(),
                                             std::chrono::seconds(5));
    // A pane's shell writes its history into HOME as it hangs up; the test process removes its HOME
    // when it ends, so the shells go first.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // One deadline serves all panes, so the wait is five seconds in total, not for each. A pid of
    // 0, which atoi gives for text that is no number, is passed over.
    for (int pid : panePids_)
        while (pid > 0 && !ended(pid) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // With an error code remove_all reports a failure there instead of throwing out of the
    // destructor.
    std::error_code ignored;
    fs::remove_all(directory_, ignored);
}

std::string TmuxServer::run(const std::vector<std::string>& arguments) const {
    // These are options of tmux itself and must come before the command's name and its own
    // arguments.
    std::vector<std::string> all{"-u", "-f", "/dev/null", "-S", socket_};
    all.insert(all.end(), arguments.begin(), arguments.end());
    auto outcome = platform::BoundedCommandProcess::run(binary().value_or("/usr/bin/tmux"), all,
                                                        utf8Environment(), std::chrono::seconds(10));
    if (outcome.exitCode != 0)
        throw std::runtime_error("tmux " + (arguments.empty() ? std::string() : arguments.front()) +
                                 " failed: " + outcome.standardError);
    return outcome.standardOutput;
}

TmuxServer::Pane TmuxServer::start(const std::string& command,
                                   const std::map<std::string, std::string>& environment,
                                   const fs::path& workingDirectory, int width, int height) {
    std::vector<std::string> arguments;
    // Only new-session takes a size here; a new window gets its size from resize-window once it
    // exists.
    if (!started_)
        arguments = {"new-session", "-d", "-x", std::to_string(width), "-y", std::to_string(height)};
    else
        arguments = {"new-window", "-d"};
    // Makes tmux print the new pane as one line, such as "%3", "/dev/pts/7" and "4242" with tabs
    // between, which is split again below.
    arguments.insert(arguments.end(), {"-P", "-F", "#{pane_id}\t#{pane_tty}\t#{pane_pid}"});
    if (!workingDirectory.empty())
        arguments.insert(arguments.end(), {"-c", workingDirectory.string()});
    // The variables go on the command line: tmux keeps its server's PATH over a session's own.
    std::string line = "exec env";
    for (const auto& [name, value] : environment)
        line += " " + quoted(name + "=" + value);
    // For the command echo hi and A set to "b c" the line is: exec env 'A=b c' /bin/sh -c 'echo
    // hi'. Since exec and env each replace the process they run in, the pane's pid is that of this
    // last shell.
    arguments.push_back(line + " /bin/sh -c " + quoted(command));
    line = trimmed(run(arguments));
    // Set only once `run` has returned: if the first new-session throws, the next call tries
    // new-session again and the destructor has no server to kill.
    started_ = true;
    if (arguments.front() == "new-window")
        run({"resize-window", "-t", line.substr(0, line.find('\t')), "-x", std::to_string(width), "-y",
             std::to_string(height)});
    Pane pane;
    auto first = line.find('\t');
    auto second = line.find('\t', first + 1);
    pane.id = line.substr(0, first);
    pane.tty = line.substr(first + 1, second - first - 1);
    pane.pid = std::atoi(line.substr(second + 1).c_str());
    panePids_.push_back(pane.pid);
    return pane;
}

TmuxServer::Pane TmuxServer::attach(const TmuxServer& shown, int width, int height) {
    // The client runs inside our pane, so it must not think it is nested in this server.
    Pane pane = start("exec env -u TMUX " + quoted(binary().value_or("/usr/bin/tmux")) +
                          " -u -f /dev/null -S " + quoted(shown.socket()) + " attach-session",
                      {}, {}, width, height);
    // `start` returns when the pane exists, which can be before the client in it has connected, so
    // `shown` is asked until it lists one. `shown` needs a running server by then, or its `run`
    // throws.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        if (!trimmed(shown.run({"list-clients", "-F", "#{client_tty}"})).empty())
            return pane;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ADD_FAILURE() << "no client attached to " << shown.socket();
    return pane;
}

// Gives the visible screen as text, without the scrollback; -p prints it instead of putting it in
// a paste buffer.
std::string TmuxServer::capture(const std::string& paneId) const {
    return run({"capture-pane", "-p", "-t", paneId});
}

// Both numbers count from 0 at the top left: the output "12 3" gives column 12, row 3.
std::pair<int, int> TmuxServer::cursor(const std::string& paneId) const {
    std::string line = trimmed(run({"display-message", "-p", "-t", paneId, "#{cursor_x} #{cursor_y}"}));
    auto space = line.find(' ');
    return {std::atoi(line.substr(0, space).c_str()), std::atoi(line.substr(space + 1).c_str())};
}

std::string TmuxServer::currentCommand(const std::string& paneId) const {
    return trimmed(run({"display-message", "-p", "-t", paneId, "#{pane_current_command}"}));
}

std::string TmuxServer::waitFor(const std::string& paneId,
                                const std::function<bool(const std::string&)>& accept,
                                std::chrono::milliseconds limit) const {
    auto deadline = std::chrono::steady_clock::now() + limit;
    std::string last;
    while (true) {
        last = capture(paneId);
        // The deadline is checked after a capture, so even a limit of zero looks once. At a
        // time-out the text returned is one that `accept` refused, so the caller has to check it.
        if (accept(last) || std::chrono::steady_clock::now() >= deadline)
            return last;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

} // namespace zentrova::testing
