#pragma once
// Starts the local relay (testing/relay/server.js, run by Node) on a free loopback port for a test or
// a benchmark and stops it again; reads its request journal and scripts its faults through the
// relay's control routes. Self-contained (POSIX and the standard library only), so that any binary
// can use it without linking the test support library.

#include <arpa/inet.h>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace zentrova::testing {

class LocalRelay {
public:
    struct Answer {
        int status = 0;
        std::string body;
    };

    /// Starts the relay with `arguments` besides its own (e.g. "--state-dir" and a folder); throws
    /// std::runtime_error with the reason when Node or the script is missing or the relay does not
    /// report its port within 15 s.
    explicit LocalRelay(const std::vector<std::string>& arguments = {}) {
        auto script = scriptPath();
        if (!std::filesystem::exists(script))
            throw std::runtime_error("local relay script not found at " + script.string());
        int out[2];
        int in[2];
        if (pipe2(out, O_CLOEXEC) != 0 || pipe2(in, O_CLOEXEC) != 0)
            throw std::runtime_error("local relay: pipe failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, in[1]);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        std::string node = "node";
        std::string scriptText = script.string();
        std::string portFlag = "--port";
        std::string portValue = "0";
        // The relay ends when the pipe to its standard input closes, so it never outlives the test.
        std::string exitFlag = "--exit-with-stdin";
        std::vector<char*> argv = {node.data(), scriptText.data(), portFlag.data(), portValue.data(),
                                   exitFlag.data()};
        std::vector<std::string> more(arguments);
        for (auto& argument : more)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        int rc = posix_spawnp(&pid_, "node", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        close(out[1]);
        stdin_ = in[1];
        stdout_ = out[0];
        if (rc != 0) {
            pid_ = -1;
            cleanup();
            throw std::runtime_error("local relay: cannot start node (" + std::string(std::strerror(rc)) +
                                     "); scripts/install-deps installs Node.js");
        }
        port_ = readPort();
        if (port_ == 0) {
            cleanup();
            throw std::runtime_error("local relay did not report its port within 15 s");
        }
    }
    LocalRelay(const LocalRelay&) = delete;
    LocalRelay& operator=(const LocalRelay&) = delete;
    ~LocalRelay() { cleanup(); }

    int port() const { return port_; }
    pid_t pid() const { return pid_; }
    /// "http://127.0.0.1:<port>".
    std::string baseURL() const { return "http://127.0.0.1:" + std::to_string(port_); }

    /// One blocking HTTP/1.1 exchange with the relay on a connection of its own; `headers` are whole
    /// header lines without their line end ("Authorization: Bearer …").
    Answer request(const std::string& method, const std::string& path, const std::string& body = {},
                   const std::vector<std::string>& headers = {}) const {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        if (fd < 0)
            throw std::runtime_error("local relay: socket failed");
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port_));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            close(fd);
            throw std::runtime_error("local relay: connect failed");
        }
        std::string text = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
        for (const auto& header : headers)
            text += header + "\r\n";
        if (!body.empty())
            text += "Content-Type: application/json\r\n";
        text += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
        for (std::size_t sent = 0; sent < text.size();) {
            auto n = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) {
                close(fd);
                throw std::runtime_error("local relay: send failed");
            }
            sent += static_cast<std::size_t>(n);
        }
        std::string reply;
        char buffer[8192];
        for (;;) {
            auto n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            reply.append(buffer, static_cast<std::size_t>(n));
        }
        close(fd);
        Answer answer;
        auto space = reply.find(' ');
        auto end = reply.find("\r\n\r\n");
        if (space == std::string::npos || end == std::string::npos)
            throw std::runtime_error("local relay: malformed answer to " + path);
        answer.status = std::atoi(reply.c_str() + space + 1);
        answer.body = reply.substr(end + 4);
        return answer;
    }

    /// {"requests": [...]}: every request the relay received, oldest first, each with "seq",
    /// "method", "url", "path", "headers" (name/value pairs in wire order), "body", "connection",
    /// "outcome" and "aborted".
    /// Ends the relay now, as a relay that went away would: requests under way lose their connection
    /// and later ones find nothing listening.
    void stop() { cleanup(); }
    /// Asks the relay to stop as a user's signal does (SIGTERM, its kept state written first) and
    /// gives its exit status once it ended within `limit`; none when it did not (it is killed then).
    std::optional<int> stopWithStatus(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        if (pid_ <= 0)
            return std::nullopt;
        kill(pid_, SIGTERM);
        std::optional<int> status;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        int raw = 0;
        while (!status) {
            if (waitpid(pid_, &raw, WNOHANG) == pid_)
                status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
            else if (std::chrono::steady_clock::now() > deadline)
                break;
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (!status) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &raw, 0);
        }
        pid_ = -1;
        cleanup();
        return status;
    }

    std::string journal() const { return control("GET", "/__relay/journal"); }
    void reset() const { control("POST", "/__relay/reset", "{}"); }
    /// A fault rule as JSON text, see server.js.
    void addFault(const std::string& rule) const { control("POST", "/__relay/faults", rule); }
    /// "revoked", "deleted" or "valid".
    void setTokenState(const std::string& token, const std::string& state) const {
        control("POST", "/__relay/tokens", R"({"token":")" + token + R"(","state":")" + state + R"("})");
    }

private:
    std::string control(const std::string& method, const std::string& path,
                        const std::string& body = {}) const {
        auto answer = request(method, path, body);
        if (answer.status != 200)
            throw std::runtime_error("local relay control " + path + " answered " +
                                     std::to_string(answer.status));
        return answer.body;
    }

    static std::filesystem::path scriptPath() {
        namespace fs = std::filesystem;
        if (const char* source = std::getenv("ZENTROVA_SOURCE_DIR"); source != nullptr && *source != '\0')
            return fs::path(source) / "testing" / "relay" / "server.js";
        // Tests run inside the source tree; the compiler's idea of this file's path may be relative
        // to a build folder that is elsewhere.
        for (fs::path p = fs::current_path(); !p.empty() && p != p.root_path(); p = p.parent_path())
            if (fs::exists(p / "testing" / "relay" / "server.js"))
                return p / "testing" / "relay" / "server.js";
        return fs::path(__FILE__).parent_path() / "relay" / "server.js";
    }

    int readPort() {
        static constexpr std::string_view marker = "relay listening on ";
        std::string line;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd p{stdout_, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0)
                continue;
            char c;
            auto n = read(stdout_, &c, 1);
            if (n <= 0)
                return 0;
            if (c != '\n') {
                line += c;
                continue;
            }
            auto at = line.find(marker);
            auto colon = line.rfind(':');
            if (at != std::string::npos && colon != std::string::npos)
                return std::atoi(line.c_str() + colon + 1);
            line.clear();
        }
        return 0;
    }

    void cleanup() {
        if (stdin_ >= 0)
            close(stdin_);
        stdin_ = -1;
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status = 0;
            auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
            while (waitpid(pid_, &status, WNOHANG) == 0) {
                if (std::chrono::steady_clock::now() > deadline) {
                    kill(pid_, SIGKILL);
                    waitpid(pid_, &status, 0);
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        pid_ = -1;
        if (stdout_ >= 0)
            close(stdout_);
        stdout_ = -1;
    }

    pid_t pid_ = -1;
    int stdin_ = -1;
    int stdout_ = -1;
    int port_ = 0;
};

} // namespace zentrova::testing
