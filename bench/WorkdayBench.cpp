// A working day of the real `zentrova` binary, seen from outside: signed in at the local relay with
// written credentials, under Xvfb with a tray, one Claude Code session whose agent (the fake agent)
// runs in a pane of a private tmux server. A fixed workload: transcript lines at a steady pace and in
// bursts, replies the test phone seals into the session's inbox (typed into the pane and
// acknowledged), then an idle minute. It prints, each beside its anchor:
//
// - the mirror's latency (a line's write to its message stored at the relay) and the typing
//   acknowledgement (the inbox write stored to the status document naming the reply as sent), beside
//   the relay's own round trip from this process;
// - the first mirrored line after a start (the start to the relay storing a line written just
//   before it), on a clean start, a later start and a start after kill -9 with the state kept;
// - CPU and resident memory during the work and a minute after it, beside the same binary's fresh
//   idle start.
//
// Every figure is read afterwards from what the relay stored (each message's createdAt, the request
// journal's arrival times) with one clock, so polling adds nothing to them. Nothing fails on a
// figure: the goals are printed beside the readings. Defaults keep a run to about five minutes;
// `--soak <minutes>` makes the work that long (the memory after an hour of work), `--app <path>`
// measures another build's binary (the release build's build/release/app/zentrova), `--maps` shows
// where the resident memory lies at the end.

#include "app/System/OnboardingFlow.hpp"
#include "bench/BenchProcess.hpp"
#include "domain/Migration/LegacyIdentityMigration.hpp"
#include "kit/Crypto/KeyLabels.hpp"
#include "kit/Inject/TerminalInject.hpp"
#include "platform/Base64.hpp"
#include "platform/Json.hpp"
#include "platform/crypto/Bytes.hpp"
#include "platform/crypto/Hmac.hpp"
#include "platform/crypto/Sodium.hpp"
#include "platform/process/BoundedCommandProcess.hpp"
#include "platform/process/ProcessTable.hpp"
#include "testing/FakeDesktopBus.hpp"
#include "testing/FakeLogind.hpp"
#include "testing/LocalRelay.hpp"
#include "testing/TestEnvironment.hpp"
#include "testing/TmuxServer.hpp"
#include "testing/XvfbDisplay.hpp"

#include <arpa/inet.h>
#include <atomic>
#include <cmath>
#include <ctime>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>

namespace {

namespace fs = std::filesystem;
using namespace zentrova::bench;
using zentrova::platform::Json;

constexpr const char* token = "tok-workday";
constexpr const char* machineId = "m-workday";
// These 32 characters are used as the 32 bytes of the secret as they stand; `secretBytes` does not
// decode them as hexadecimal.
constexpr const char* secretText = "0123456789abcdef0123456789abcdef";
// This one id ties the pieces together: it names the transcript file, stands in the session
// registry entry and ends the key id under which the phone seals and opens documents.
constexpr const char* claudeId = "3c0e9a11-1111-4222-8333-844455556666";

// With these defaults the run spends 20 + 30 s on the fresh start's window, 90 s on the work, then
// 60 s idle and 30 s on the last window, before the restarts. The work writes about 180 steady
// lines and nine bursts of eight.
struct Options {
    fs::path application;
    int paceMs = 500;
    int workSeconds = 90;
    int burstEverySeconds = 10;
    int burstLines = 8;
    int replyEverySeconds = 4;
    int settleSeconds = 20;
    int measureSeconds = 30;
    int idleSeconds = 60;
    bool restarts = true;
    bool maps = false;
};

// Wall-clock milliseconds since the epoch, because the results are subtracted from the times the
// relay stored. A steady clock has no shared starting point and serves only for durations within
// this process.
long long nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

zentrova::platform::Bytes secretBytes() {
    const std::string text = secretText;
    return {text.begin(), text.end()};
}

/// The account's content secret key, in hexadecimal, as every device derives it from the secret: the
/// key tree's content key (HMAC-SHA512 from the root label, then the path) seeds a box key pair.
std::string contentSecretKey() {
    namespace labels = zentrova::kit::KeyLabels;
    using zentrova::platform::Hmac;
    const std::string root = std::string(labels::contentUsage) + std::string(labels::rootSuffix);
    const auto rootDigest = Hmac::sha512(secretBytes(), zentrova::platform::bytesOf(root));
    // The path goes in behind a zero byte, and the step also takes the last 32 bytes of the
    // 64-byte root digest. The first 32 bytes of the result then seed the key pair. A change to
    // any of these slices gives a different key, which no longer opens the session's documents.
    zentrova::platform::Bytes child{0x00};
    child.insert(child.end(), labels::contentPath.begin(), labels::contentPath.end());
    const auto childDigest = Hmac::sha512(zentrova::platform::ByteView(rootDigest).subspan(32), child);
    std::array<std::uint8_t, zentrova::platform::Sodium::boxPublicKeySize> publicKey{};
    std::array<std::uint8_t, zentrova::platform::Sodium::boxSecretKeySize> secretKey{};
    zentrova::platform::Sodium::boxSeedKeyPair(publicKey, secretKey,
                                               zentrova::platform::ByteView(childDigest).first(32));
    return zentrova::platform::Hex::encode(zentrova::platform::ByteView(secretKey));
}

// Both keys end in the relay's session id, not in the Claude session's id. The phone writes its
// replies under the inbox key, and the acknowledgements are read from documents stored under the
// status key.
std::string inboxKey(const std::string& session) {
    return std::string(zentrova::kit::TerminalInject::inboxPrefix) + session;
}
std::string statusKey(const std::string& session) {
    return std::string(zentrova::kit::TerminalInject::statusPrefix) + session;
}

/// One HTTP/1.1 exchange with the relay as the account, on a connection of its own.
std::pair<int, std::string> call(int port, const std::string& method, const std::string& path,
                                 const std::string& body = {}) {
    // Close-on-exec keeps the socket out of the processes this program starts, such as node or the
    // application. A copy held there would keep the connection open after the close here.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // A failure to connect, send or read a whole header gives status 0 and an empty body, so
    // callers need only compare the status with 200.
    if (fd < 0)
        return {0, {}};
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return {0, {}};
    }
    // The request asks the relay to close the connection after its answer, so the reading loop
    // below can take the end of the stream as the end of the reply and need not work out a length.
    std::string text = method + " " + path +
                       " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nAuthorization: Bearer " + token +
                       "\r\n";
    if (!body.empty())
        text += "Content-Type: application/json\r\n";
    text += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    // One send may take only part of the text, so the loop goes on from the count already sent.
    // MSG_NOSIGNAL turns a closed connection into an error return; otherwise SIGPIPE would end the
    // bench.
    for (std::size_t sent = 0; sent < text.size();) {
        const auto n = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            ::close(fd);
            return {0, {}};
        }
        sent += static_cast<std::size_t>(n);
    }
    std::string reply;
    char buffer[16384];
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
        reply.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    // The status is the number after the first space: "HTTP/1.1 200 OK" gives 200. The body starts
    // four characters after the start of the blank line's marker.
    const auto space = reply.find(' ');
    const auto end = reply.find("\r\n\r\n");
    if (space == std::string::npos || end == std::string::npos)
        return {0, {}};
    return {std::atoi(reply.c_str() + space + 1), reply.substr(end + 4)};
}

// Percent-encodes everything but letters, digits and - _ . ~ so that a key fits into one path
// segment: "a:b" becomes "a%3Ab", and a slash does not split the path.
std::string escaped(const std::string& key) {
    std::string out;
    // The bytes are read as unsigned because isalnum is undefined for negative values, which a
    // plain char can hold for text outside ASCII.
    for (unsigned char c : key) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            // Room for the percent sign, two digits and the closing zero.
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        }
    }
    return out;
}

std::string script(const std::string& name) {
    return (zentrova::testing::TestEnvironment::sourceDir() / "testing/relay" / name).string();
}

/// The test phone (phone-terminal.js) sealing or opening documents under the session's key.
Json phone(Json request, const std::string& keyId, const fs::path& work) {
    // The request and response files have fixed names in the work folder, so two calls must not
    // overlap. The phone's thread calls this during the work, and the main thread only after
    // joining it.
    request["seed"] = zentrova::platform::Hex::encode(secretBytes());
    request["machineId"] = machineId;
    request["keyId"] = keyId;
    request["secretKey"] = contentSecretKey();
    const auto in = work / "phone-request.json";
    const auto out = work / "phone-response.json";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before node opens it.
    std::ofstream(in, std::ios::trunc) << request.dump();
    const auto outcome = zentrova::platform::BoundedCommandProcess::run(
        "/usr/bin/env", {"node", script("phone-terminal.js"), in.string(), out.string()}, std::nullopt,
        std::chrono::seconds(60));
    // A failed script gives an object with only an error field. Callers look for "sealed" or
    // "opened" in the answer and so treat it as no result.
    if (outcome.exitCode != 0)
        return Json{{"error", outcome.standardError}};
    return Json::parse(textOf(out), nullptr, false);
}

/// Every message of the session as a second device reads it (mirror-reader.js): seq and text.
std::vector<std::pair<long long, std::string>> mirroredTexts(int port, const std::string& sessionId,
                                                             const std::string& keyId) {
    const Json request{{"secret", zentrova::platform::Hex::encode(secretBytes())},
                       {"machineId", machineId},
                       {"keyIds", Json::array()},
                       {"read",
                        {{"relay", "http://127.0.0.1:" + std::to_string(port)},
                         {"token", token},
                         {"sessionId", sessionId},
                         {"keyId", keyId},
                         {"contentSecretKey", contentSecretKey()}}}};
    const auto outcome = zentrova::platform::BoundedCommandProcess::run(
        "/usr/bin/env", {"node", script("mirror-reader.js"), request.dump()}, std::nullopt,
        std::chrono::seconds(120));
    std::vector<std::pair<long long, std::string>> texts;
    const auto read = Json::parse(outcome.standardOutput, nullptr, false);
    // If the reader gives no usable answer the list stays empty, and the evaluation then counts
    // each written line as lost.
    if (!read.is_object() || !read.contains("read"))
        return texts;
    for (const auto& message : read["read"]["messages"]) {
        // The body is itself JSON text inside the message. A text field is taken as it is, other
        // content is kept as its JSON form, and a body without content leaves an empty text, so
        // the message still appears with its seq.
        const auto body = Json::parse(message.value("body", ""), nullptr, false);
        std::string text;
        if (body.is_object() && body.contains("content")) {
            const auto& content = body["content"];
            text = content.is_object() && content.contains("text") && content["text"].is_string()
                       ? content["text"].get<std::string>()
                       : content.dump();
        }
        texts.emplace_back(message.value("seq", 0LL), text);
    }
    return texts;
}

/// Each stored message's seq and the relay's createdAt.
std::map<long long, long long> storedTimes(int port, const std::string& sessionId) {
    std::map<long long, long long> times;
    // Pages through the messages by the highest seq seen so far: 1,200 messages come as 500, 500
    // and 200. An error or an empty page ends the loop with what was read up to then, even if the
    // relay had announced more.
    for (long long after = 0;;) {
        const auto [status, body] = call(port, "GET",
                                         "/v3/sessions/" + escaped(sessionId) +
                                             "/messages?after_seq=" + std::to_string(after) + "&limit=500");
        const auto page = Json::parse(body, nullptr, false);
        if (status != 200 || !page.is_object() || !page.contains("messages") || page["messages"].empty())
            return times;
        for (const auto& m : page["messages"]) {
            times[m.value("seq", 0LL)] = m.value("createdAt", 0LL);
            after = std::max(after, m.value("seq", 0LL));
        }
        if (!page.value("hasMore", false))
            return times;
    }
}

std::optional<std::string> mirroredSession(int port) {
    const auto [status, body] = call(port, "GET", "/v2/sessions");
    const auto listing = Json::parse(body, nullptr, false);
    // The bench mirrors a single session, so anything but exactly one in the list counts as not
    // ready. The first start polls this until the session appears.
    if (status != 200 || !listing.is_object() || !listing.contains("sessions") ||
        listing["sessions"].size() != 1)
        return std::nullopt;
    return listing["sessions"][0].value("id", "");
}

long long newestSeq(int port, const std::string& sessionId) {
    const auto times = storedTimes(port, sessionId);
    // The map is ordered by seq, so its last key is the newest; 0 stands for a session with no
    // messages.
    return times.empty() ? 0 : times.rbegin()->first;
}

void appendLine(const fs::path& transcript, const fs::path& cwd, const std::string& uuid,
                const std::string& text) {
    // The file is opened and closed for each line, so the whole line has left this process's
    // buffer when the function returns. The caller notes its time after that.
    std::ofstream out(transcript, std::ios::binary | std::ios::app);
    out << Json{{"type", "user"},
                {"uuid", uuid},
                {"cwd", cwd.string()},
                {"entrypoint", "cli"},
                {"message", {{"role", "user"}, {"content", text}}}}
               .dump()
        << '\n';
}

/// How ps shows a start time (its lstart column), which the Claude Code session registry holds.
std::string lstart(std::chrono::system_clock::time_point time) {
    // The time is written in UTC, whatever zone the machine is set to. %e pads a one-digit day
    // with a space, so the fifth appears as " 5" and the column keeps its width.
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm parts{};
    ::gmtime_r(&seconds, &parts);
    char text[64];
    std::strftime(text, sizeof text, "%a %b %e %H:%M:%S %Y", &parts);
    return text;
}

// The figures start as NaN so that an empty set does not pass for a fast one: a comparison with
// NaN is false, and each goal set on it reads "not met".
struct Percentiles {
    std::size_t count = 0;
    double p50 = NAN;
    double p95 = NAN;
    double max = NAN;
};

Percentiles percentiles(std::vector<double> values) {
    Percentiles p;
    p.count = values.size();
    if (values.empty())
        return p;
    std::sort(values.begin(), values.end());
    const auto at = [&](double q) {
        // Nearest rank: the smallest value with at least the share q of the values at or below it.
        // Of ten values, p50 is the fifth (ceil 5.0, index 4) and p95 the tenth (ceil 9.5, index
        // 9). Results are measured values, never interpolated ones. The subtraction needs a
        // non-empty list, which the return above ensures.
        return values[std::min(values.size() - 1,
                               static_cast<std::size_t>(std::ceil(q * values.size())) - 1)];
    };
    p.p50 = at(0.50);
    p.p95 = at(0.95);
    p.max = values.back();
    return p;
}

const char* verdict(bool met) {
    return met ? "met" : "not met";
}

/// The application's resident memory and CPU once a second while it runs.
class Sampler {
public:
    explicit Sampler(pid_t pid)
        : pid_(pid)
        , thread_([this] { run(); }) {}
    // The thread holds a pointer to this object, so it must not be copied or moved.
    Sampler(const Sampler&) = delete;
    Sampler& operator=(const Sampler&) = delete;
    ~Sampler() {
        // The thread checks the flag once per round, so the join can wait up to about a second for
        // its sleep to end.
        stop_ = true;
        thread_.join();
    }

    /// Opens a window now; `close` ends it with the readings since.
    void open() {
        std::lock_guard lock(mutex_);
        // Starting afresh drops the readings taken since the last window. First and last begin as
        // the same reading, the base from which the window's use is counted.
        window_ = Window{};
        if (const auto reading = readProcess(pid_)) {
            window_.first = window_.last = *reading;
            window_.noteResident(*reading);
        }
        began_ = std::chrono::steady_clock::now();
    }
    Window close() {
        std::lock_guard lock(mutex_);
        // A last reading is taken here, so the window runs right up to the call and not just to
        // the latest whole-second sample. The caller gets a copy; the thread goes on adding to its
        // own window until the next `open`.
        if (const auto reading = readProcess(pid_)) {
            window_.last = *reading;
            window_.noteResident(*reading);
        }
        window_.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began_).count();
        return window_;
    }

private:
    void run() {
        while (!stop_) {
            // The sleep comes before the lock is taken, so `open` and `close` wait for one reading
            // at most and not for a whole second.
            std::this_thread::sleep_for(1s);
            std::lock_guard lock(mutex_);
            if (const auto reading = readProcess(pid_)) {
                window_.last = *reading;
                window_.noteResident(*reading);
            }
        }
    }

    // The pid is fixed for the sampler's life. Its windows must be closed before the application
    // is restarted, since the later starts run under other pids.
    pid_t pid_;
    std::mutex mutex_;
    Window window_;
    std::chrono::steady_clock::time_point began_ = std::chrono::steady_clock::now();
    std::atomic<bool> stop_{false};
    // Declared last because members are built in this order: the thread starts inside the
    // constructor and at once uses the flag, the mutex and the window above.
    std::thread thread_;
};

int fail(const std::string& why) {
    std::fprintf(stderr, "bench_Workday: %s\n", why.c_str());
    return 1;
}

// The last value given for a setting wins; --soak and --work set the same field. An unknown flag
// or a missing value returns false, and `main` prints the usage.
bool parse(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string flag = argv[i];
        if (flag == "--no-restarts") {
            options.restarts = false;
            continue;
        }
        if (flag == "--maps") {
            options.maps = true;
            continue;
        }
        if (i + 1 >= argc)
            return false;
        const std::string value = argv[++i];
        // Text that is not a number reads as 0, which the lower bounds below turn into the
        // smallest accepted value: "--pace x" gives 10 ms. The bounds of 1 keep the schedule's
        // steps from being zero.
        const int number = std::atoi(value.c_str());
        if (flag == "--app")
            options.application = value;
        else if (flag == "--soak")
            options.workSeconds = std::max(1, number) * 60;
        else if (flag == "--work")
            options.workSeconds = std::max(1, number);
        else if (flag == "--pace")
            options.paceMs = std::max(10, number);
        else if (flag == "--burst-every")
            options.burstEverySeconds = std::max(1, number);
        else if (flag == "--burst-lines")
            options.burstLines = std::max(1, number);
        else if (flag == "--reply-every")
            options.replyEverySeconds = std::max(1, number);
        else if (flag == "--settle")
            options.settleSeconds = std::max(0, number);
        else if (flag == "--measure")
            options.measureSeconds = std::max(1, number);
        else if (flag == "--idle")
            options.idleSeconds = std::max(0, number);
        else
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    {
        // From <tree>/bench/bench_Workday two parents up is the build tree. The application built
        // beside the bench is preferred, then the one in the neighbouring release tree. It is set
        // before the arguments are read, so --app can replace it.
        const auto tree = fs::canonical("/proc/self/exe").parent_path().parent_path();
        options.application = fs::exists(tree / "app/zentrova") ? tree / "app/zentrova"
                                                                : tree.parent_path() / "release/app/zentrova";
    }
    if (!parse(argc, argv, options))
        return fail("usage: bench_Workday [--app path] [--soak minutes | --work s] [--pace ms] "
                    "[--burst-every s] [--burst-lines n] [--reply-every s] [--settle s] [--measure s] "
                    "[--idle s] [--no-restarts] [--maps]");
    if (!fs::exists(options.application))
        return fail("no application binary at " + options.application.string() +
                    " (build the release preset, or pass --app)");
    if (!zentrova::testing::TmuxServer::binary())
        return fail("tmux is missing: run scripts/install-deps");

    zentrova::testing::TestEnvironment::installProcessIsolation();
    try {
        // Locals end in the reverse order of their declaration. The application, declared further
        // down, therefore goes before the tmux server, the relay, the bus and the display it uses,
        // on early returns and exceptions too. Keep new helpers in that order.
        zentrova::testing::XvfbDisplay display;
        zentrova::testing::FakeDesktopBus bus(true, zentrova::testing::FakeDesktopBus::Tray::watcher);
        zentrova::testing::FakeLogind logind;
        zentrova::testing::LocalRelay relay;
        zentrova::testing::TempDir dir("workday");
        const int port = relay.port();

        const auto userHome = dir / "user";
        const auto home = userHome / ".zentrova";
        // The daemon that the application starts outlives its quit; it goes at the end of the run,
        // before the folders it writes into.
        struct DaemonEnd {
            fs::path stateFile;
            ~DaemonEnd() {
                // The file is read when the run ends, not here at the declaration, since no daemon
                // has written its pid yet. Without a valid object the pid is 0, and the test below
                // matters then: a kill on pid 0 would signal this program's whole process group.
                const auto state = Json::parse(textOf(stateFile), nullptr, false);
                const pid_t pid = state.is_object() ? state.value("pid", 0) : 0;
                if (pid > 0)
                    ::kill(pid, SIGTERM);
            }
        } daemonEnd{home / "daemon.state.json"};
        fs::create_directories(home);
        const auto writeOwnerOnly = [](const fs::path& path, const std::string& text) {
            // The temporary stream closes at the end of this statement, so the text is in the file
            // before the permissions are narrowed to the owner.
            std::ofstream(path, std::ios::trunc) << text;
            fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
        };
        writeOwnerOnly(
            home / "access.key",
            Json{{"token", token}, {"secret", zentrova::platform::Base64::encode(secretBytes())}}.dump());
        writeOwnerOnly(home / "settings.json",
                       Json{{"serverUrl", relay.baseURL()}, {"machineId", machineId}}.dump());
        const auto runtime = dir / "run";
        fs::create_directories(runtime);
        // The folder becomes XDG_RUNTIME_DIR, which by its specification must be accessible to its
        // owner alone.
        fs::permissions(runtime, fs::perms::owner_all);
        const auto project = dir / "Project";
        const auto bin = dir / "bin";
        const auto work = dir / "phone";
        for (const auto& folder : {project, bin, work})
            fs::create_directories(folder);
        const auto submits = dir / "submits";

        // The fake agent runs as claude in a pane of a private tmux server, found under TMUX_TMPDIR.
        zentrova::testing::TmuxServer tmux;
        zentrova::testing::TmuxServer::installFakeAgent(bin, "claude");
        const auto pane =
            tmux.start("exec /bin/bash --norc --noprofile -i",
                       {{"PATH", bin.string() + ":/usr/bin:/bin"},
                        {"PS1", "shell$ "},
                        {"ZENTROVA_FAKEAGENT_SCENARIO", (zentrova::testing::TestEnvironment::sourceDir() /
                                                         "testing/fakeagent/scenarios/claude-inject.scenario")
                                                            .string()},
                        {"ZENTROVA_FAKEAGENT_SUBMITS", submits.string()}},
                       project, 100, 30);
        // The command is typed only once the shell shows its prompt, and the next steps wait for
        // the agent's own screen, so neither the shell's nor the agent's start-up can swallow
        // keys.
        tmux.waitFor(pane.id, [](const std::string& s) { return s.find("shell$") != std::string::npos; });
        // With -l tmux sends the text letter by letter and looks up no key names. Enter is meant
        // as a key, so it goes in a call of its own.
        tmux.run({"send-keys", "-t", pane.id, "-l", "claude"});
        tmux.run({"send-keys", "-t", pane.id, "Enter"});
        tmux.waitFor(pane.id,
                     [](const std::string& s) { return s.find("? for shortcuts") != std::string::npos; });
        // A tmux client looks for its server at tmux-<uid>/default below TMUX_TMPDIR. The link
        // there leads to the private server's socket, so plain tmux commands from the application
        // reach it and not the user's own server.
        const auto socketFolder = tmux.directory() / ("tmux-" + std::to_string(::getuid()));
        fs::create_directories(socketFolder);
        fs::create_symlink(tmux.socket(), socketFolder / "default");
        std::optional<pid_t> agentPid;
        waitFor(10s, [&] { return (agentPid = processNamed(pane.pid, "claude")).has_value(); });
        if (!agentPid)
            return fail("the fake agent did not start in its pane");
        const auto started =
            zentrova::platform::ProcessTable::startTime(*zentrova::platform::ProcessTable::entry(*agentPid));
        fs::create_directories(userHome / ".claude/sessions");
        // The registry file is named after the agent's pid and must describe the live process: the
        // same pid, the pane's folder and the process's real start time. It is written before the
        // application starts.
        std::ofstream(userHome / ".claude/sessions" / (std::to_string(*agentPid) + ".json")) << Json{
            {"pid", *agentPid},
            {"sessionId", claudeId},
            {"cwd", project.string()},
            {"procStart", lstart(*started)},
            {"status", "idle"}}.dump();
        // The folder name is the project path with slashes and dots turned into dashes:
        // /tmp/a.b/Project becomes -tmp-a-b-Project. The transcript itself is created by the first
        // appended line.
        std::string folderName = project.string();
        for (auto& c : folderName)
            if (c == '/' || c == '.')
                c = '-';
        const auto transcript =
            userHome / ".claude/projects" / folderName / (std::string(claudeId) + ".jsonl");
        fs::create_directories(transcript.parent_path());

        // The anchor of the latencies: the relay's own round trip from this process.
        std::vector<double> roundTrips;
        // The key belongs to no session of the run, and the application is not running yet, so the
        // trips show the relay without other load. Each includes opening a connection, as the
        // other calls from here do.
        for (int i = 0; i < 200; ++i) {
            const auto before = std::chrono::steady_clock::now();
            call(port, "GET", "/v1/kv/" + escaped(statusKey("none")));
            roundTrips.push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - before).count());
        }
        const auto relayTrip = percentiles(roundTrips);

        // Typing from the phone switched on and consented, the first-run guide done.
        const auto defaults = Json{
            {"usagePriceListURL", relay.baseURL() + "/prices.json"},
            {zentrova::app::OnboardingFlow::completedKey, true},
            {"terminalInjectEnabled", true},
            {"terminalInjectConsented",
             true}}.dump();
        // The application's sandbox is kept across its starts, as a user's folders are: otherwise each
        // start gets one named after its pid, without the mirror's state of the start before. The
        // daemon it starts puts its mirror owner claim under XDG_DATA_HOME, which must therefore be the
        // sandbox's own, where the application looks for the claim. The defaults are written once.
        const auto sandbox = dir / "sandbox";
        const auto defaultsFolder = sandbox / "home/.config/zentrova";
        fs::create_directories(defaultsFolder);
        fs::permissions(sandbox, fs::perms::owner_all);
        writeOwnerOnly(
            defaultsFolder /
                (std::string(zentrova::domain::LegacyIdentityMigration::applicationDefaultsDomain) + ".json"),
            defaults + "\n");
        const auto start = options.application;
        // The copy of this process's environment is overridden piece by piece, so the application
        // talks to the test display, bus, relay and tmux server.
        auto env = currentEnvironment();
        env["ZENTROVA_TEST_SANDBOX"] = sandbox.string();
        env["XDG_DATA_HOME"] = (sandbox / "home/.local/share").string();
        env["DISPLAY"] = display.name();
        env["DBUS_SESSION_BUS_ADDRESS"] = bus.address();
        env["QT_QPA_PLATFORM"] = "xcb";
        env["XDG_RUNTIME_DIR"] = runtime.string();
        env["HOME"] = userHome.string();
        env["ZENTROVA_HOME_DIR"] = "~/.zentrova";
        env["ZENTROVA_SERVER"] = relay.baseURL();
        env["TMUX_TMPDIR"] = tmux.directory().string();
        // With a Wayland display still named, software in the child could reach the user's real
        // desktop instead of Xvfb.
        env.erase("WAYLAND_DISPLAY");

        // A start: a line written just before it, and the time until the relay stores it.
        int starts = 0;
        // Filled by the first start and kept. Later starts look for their line in this same
        // session, which works because the state stays in place between them.
        std::string relaySession;
        const auto startApplication = [&](std::unique_ptr<Child>& app, const char* kind,
                                          std::vector<std::pair<std::string, double>>& firstLines) -> bool {
            // The newest seq is read before the line is written, so whatever comes after it
            // belongs to this start. If the session stood at 250, the search below takes the first
            // message from 251 on.
            const long long seen = relaySession.empty() ? 0 : newestSeq(port, relaySession);
            appendLine(transcript, project, "start-" + std::to_string(starts),
                       "workday start " + std::to_string(starts));
            ++starts;
            // The clock is read before the process is created, so the figure includes loading the
            // binary.
            const long long spawned = nowMs();
            // The counter has already been raised, so the first log is app-1.log although its line
            // says "workday start 0". The new process is created before the old pointer is
            // released, so the old application must have been stopped by then.
            app = std::make_unique<Child>(std::vector<std::string>{start.string()}, env,
                                          dir / ("app-" + std::to_string(starts) + ".log"));
            std::optional<long long> stored;
            waitFor(180s, [&] {
                if (relaySession.empty())
                    if (const auto session = mirroredSession(port))
                        relaySession = *session;
                if (relaySession.empty())
                    return false;
                const auto times = storedTimes(port, relaySession);
                // The first message above the old newest seq is taken without comparing its text.
                // Its time is the relay's own, so the polling interval does not count.
                const auto next = times.upper_bound(seen);
                if (next != times.end())
                    stored = next->second;
                return stored.has_value();
            });
            if (!stored)
                return false;
            firstLines.emplace_back(kind, static_cast<double>(*stored - spawned) / 1000.0);
            return true;
        };

        std::vector<std::pair<std::string, double>> firstLines;
        std::unique_ptr<Child> app;
        if (!startApplication(app, "clean start", firstLines))
            return fail("nothing was mirrored within 180 s of the start:\n" + textOf(dir / "app-1.log"));
        // A shared Claude Code session's key id, under which the phone seals and opens its documents.
        const auto keyId = std::string("adopt:claude:") + claudeId;
        // Replies make sense only once the application offers typing for this machine, so the
        // measured part waits for the capability document to exist.
        if (!waitFor(60s, [&] {
                return call(port, "GET",
                            "/v1/kv/" + escaped(std::string(zentrova::kit::TerminalInject::capabilityPrefix) +
                                                machineId))
                           .first == 200;
            }))
            return fail("the application published no inject capability:\n" + textOf(dir / "app-1.log"));
        // The process is looked up by name starting from the child, so the readings belong to the
        // application itself.
        const auto appPid = processNamed(app->pid(), "zentrova");
        if (!appPid)
            return fail("no zentrova process");

        Sampler sampler(*appPid);
        // The window opens after the settling time, so the load of starting up is not counted in
        // the anchor.
        std::this_thread::sleep_for(std::chrono::seconds(options.settleSeconds));
        sampler.open();
        std::this_thread::sleep_for(std::chrono::seconds(options.measureSeconds));
        const auto fresh = sampler.close();
        std::string freshMaps;

        // The work: lines at a steady pace, a burst every so often, replies from the phone.
        struct Written {
            // The text carries the line's number and is therefore unique. It is the key by which
            // the stored message is found again.
            std::string text;
            long long at;
            bool burst;
        };
        std::vector<Written> written;
        // Only the phone's thread adds to this list, and the main thread reads it after the join,
        // so it needs no lock. The lines above are touched by the main thread alone.
        std::vector<std::string> replies;
        std::atomic<bool> working{true};
        const auto inbox = inboxKey(relaySession);
        const auto status = statusKey(relaySession);
        std::thread phoneThread([&] {
            const auto began = std::chrono::steady_clock::now();
            for (int n = 1; working; ++n) {
                // Each reply is due at a fixed time from the start: with the default, 4, 8, 12 s
                // and so on. The time spent sealing and sending one does not push back the next.
                std::this_thread::sleep_until(began + std::chrono::seconds(options.replyEverySeconds * n));
                // The work may have ended during the sleep, and a reply sent then would fall
                // outside it.
                if (!working)
                    break;
                const std::string id = "r-" + std::to_string(n);
                const auto now = nowMs();
                const Json request = {
                    {"id", id}, {"kind", "send"}, {"text", "reply " + std::to_string(n)}, {"createdAt", now}};
                // Each sealed document holds just the new request, and the one time stands for
                // both the request and the watch mark.
                const auto sealed = phone(
                    {{"seal",
                      Json::array({{{"v", 1}, {"watchAt", now}, {"requests", Json::array({request})}}})}},
                    keyId, work);
                if (!sealed.contains("sealed"))
                    continue;
                // The write names the version it replaces, so the current one is read first; -1 is
                // used when the answer holds none. A reply is listed as sent only if the relay
                // answers 200, so a refused write does not show up as a missing acknowledgement.
                const auto current =
                    Json::parse(call(port, "GET", "/v1/kv/" + escaped(inbox)).second, nullptr, false);
                const Json mutation{{"key", inbox},
                                    {"value", sealed["sealed"][0]},
                                    {"version", current.is_object() ? current.value("version", -1) : -1}};
                if (call(port, "POST", "/v1/kv", Json{{"mutations", Json::array({mutation})}}.dump()).first ==
                    200)
                    replies.push_back(id);
            }
        });
        sampler.open();
        {
            const auto began = std::chrono::steady_clock::now();
            const auto end = began + std::chrono::seconds(options.workSeconds);
            auto nextLine = began;
            auto nextBurst = began + std::chrono::seconds(options.burstEverySeconds);
            int n = 0;
            // The time is taken after the line is in the file, so the latency runs from the
            // finished write and leaves out the writing itself.
            const auto write = [&](bool burst) {
                const auto text = "workday line " + std::to_string(n);
                appendLine(transcript, project, "line-" + std::to_string(n), text);
                written.push_back({text, nowMs(), burst});
                ++n;
            };
            while (std::chrono::steady_clock::now() < end) {
                // Both schedules move by fixed steps from one start. If writing falls behind, the
                // next sleeps return at once and the pace catches up. With the defaults both are
                // due at 10 s: the burst goes first and the steady line follows straight after it.
                // The last step may end slightly past the set time.
                const auto next = std::min(nextLine, nextBurst);
                std::this_thread::sleep_until(next);
                if (next == nextBurst) {
                    for (int k = 0; k < options.burstLines; ++k)
                        write(true);
                    nextBurst += std::chrono::seconds(options.burstEverySeconds);
                } else {
                    write(false);
                    nextLine += std::chrono::milliseconds(options.paceMs);
                }
            }
        }
        // The flag is seen only when the thread wakes, so the join can take up to one reply
        // interval, or longer while a reply is being sealed. That time is part of the window
        // closed below, and the idle time is counted from after it.
        working = false;
        phoneThread.join();
        const auto during = sampler.close();
        const auto workEnded = std::chrono::steady_clock::now();

        // The idle minute after the work, then a window as long as the fresh start's.
        std::this_thread::sleep_until(workEnded + std::chrono::seconds(options.idleSeconds));
        sampler.open();
        std::this_thread::sleep_for(std::chrono::seconds(options.measureSeconds));
        const auto after = sampler.close();
        // This must come before the restarts, which end the process with this pid.
        if (options.maps)
            printMappings("zentrova after the work", *appPid);

        // Later starts: after a quit, and after kill -9 with the state kept.
        if (options.restarts) {
            // The old application has to be gone before the next start, or two would mirror the
            // same transcript and the first new message could be the old one's work.
            app->stop();
            if (!startApplication(app, "later start", firstLines))
                std::printf("later start: nothing mirrored within 180 s\n");
            std::this_thread::sleep_for(10s);
            // The pid is looked up again because this is a new process. The kill gives the
            // application no chance to save anything on its way out; the stop after it deals with
            // the child that was started.
            if (const auto pid = processNamed(app->pid(), "zentrova"))
                ::kill(*pid, SIGKILL);
            app->stop();
            if (!startApplication(app, "start after kill -9", firstLines))
                std::printf("start after kill -9: nothing mirrored within 180 s\n");
        }

        // What the relay stored, read once at the end.
        const auto times = storedTimes(port, relaySession);
        const auto texts = mirroredTexts(port, relaySession, keyId);
        // A text maps to the seqs under which it is stored, so a missing entry is a lost line and
        // a list longer than one is a line stored twice. The lines written at the starts are read
        // too, but are not among `written` and so do not count.
        std::map<std::string, std::vector<long long>> seqsByText;
        for (const auto& [seq, text] : texts)
            seqsByText[text].push_back(seq);
        std::vector<double> steady, bursts;
        int lost = 0, doubled = 0, outOfOrder = 0;
        long long previousSeq = 0;
        for (const auto& line : written) {
            const auto found = seqsByText.find(line.text);
            if (found == seqsByText.end()) {
                ++lost;
                continue;
            }
            if (found->second.size() > 1)
                ++doubled;
            const auto seq = found->second.front();
            // Each line is compared with the one found before it, whose seq is kept even when it
            // went back. Seqs of 5, 9, 6, 7 count as one line out of order, not two.
            if (seq < previousSeq)
                ++outOfOrder;
            previousSeq = seq;
            (line.burst ? bursts : steady).push_back(static_cast<double>(times.at(seq) - line.at));
        }
        auto all = steady;
        all.insert(all.end(), bursts.begin(), bursts.end());

        // Acknowledgements: each inbox write and each status write the relay got, opened by the phone.
        const auto journal = Json::parse(relay.journal(), nullptr, false);
        std::vector<std::pair<long long, std::string>> statusWrites;
        std::map<std::string, long long> inboxWrites;
        std::vector<std::pair<long long, std::string>> inboxValues;
        for (const auto& entry : journal["requests"]) {
            // The journal holds each request the relay received. Only writes to the key store
            // matter here, and a mutation whose value is not text has nothing to open.
            if (entry.value("method", "") != "POST" || entry.value("path", "") != "/v1/kv")
                continue;
            const auto body = Json::parse(entry.value("body", ""), nullptr, false);
            if (!body.is_object() || !body.contains("mutations"))
                continue;
            for (const auto& m : body["mutations"]) {
                if (m.value("key", "") == status && m.contains("value") && m["value"].is_string())
                    statusWrites.emplace_back(entry.value("at", 0LL), m["value"].get<std::string>());
                if (m.value("key", "") == inbox && m.contains("value") && m["value"].is_string())
                    inboxValues.emplace_back(entry.value("at", 0LL), m["value"].get<std::string>());
            }
        }
        // One call opens them all, inbox documents first and status documents after. The answers
        // are matched by position: with 3 inbox and 5 status writes, index 3 is the first status
        // document.
        Json opens = Json::array();
        for (const auto& [at, value] : inboxValues)
            opens.push_back({{"family", "session"}, {"value", value}});
        for (const auto& [at, value] : statusWrites)
            opens.push_back({{"family", "session"}, {"value", value}});
        // With nothing to open the phone is not called, and the null left here makes both loops
        // below end at once.
        const auto opened = opens.empty() ? Json() : phone({{"open", opens}}, keyId, work)["opened"];
        // `emplace` keeps the first entry for an id, so a reply counts from the earliest inbox
        // write that contains it.
        for (std::size_t i = 0; i < inboxValues.size() && opened.is_array() && i < opened.size(); ++i)
            if (opened[i].contains("requests"))
                for (const auto& r : opened[i]["requests"])
                    inboxWrites.emplace(r.value("id", ""), inboxValues[i].first);
        std::map<std::string, long long> acked;
        for (std::size_t i = 0; i < statusWrites.size() && opened.is_array(); ++i) {
            const auto& doc = opened[inboxValues.size() + i];
            if (!doc.is_object() || !doc.contains("acks"))
                continue;
            // Later status documents may name the same reply again, and `emplace` keeps the time
            // of the first that says "sent". Other results are left out, so such a reply is
            // missing from the count of acknowledged ones.
            for (const auto& ack : doc["acks"])
                if (ack.value("result", "") == "sent")
                    acked.emplace(ack.value("id", ""), statusWrites[i].first);
        }
        std::vector<double> acks;
        // Both times come from the relay's journal, so the difference does not depend on this
        // process's timing. A reply without either one is skipped rather than counted as zero.
        for (const auto& id : replies)
            if (acked.count(id) && inboxWrites.count(id))
                acks.push_back(static_cast<double>(acked[id] - inboxWrites[id]));
        const auto typed = textOf(submits);
        int typedLines = 0;
        for (const auto& id : replies) {
            // "r-12" gives "reply 12" and a line end. The line end keeps "reply 1" from matching
            // inside "reply 12", and the test in the loop accepts a match only at the start of a
            // line.
            const auto text = "reply " + id.substr(2) + "\n";
            std::size_t count = 0;
            for (auto at = typed.find(text); at != std::string::npos; at = typed.find(text, at + 1))
                if (at == 0 || typed[at - 1] == '\n')
                    ++count;
            // A reply typed twice counts as little as one never typed, so the total falls short of
            // the replies sent in both cases.
            typedLines += count == 1 ? 1 : 0;
        }

        const auto steadyP = percentiles(steady), burstP = percentiles(bursts), allP = percentiles(all),
                   ackP = percentiles(acks);
        std::printf(
            "Workday of %s: %d s of work (a line every %d ms, %d lines every %d s, a reply every %d s), "
            "%d s idle\n",
            options.application.c_str(), options.workSeconds, options.paceMs, options.burstLines,
            options.burstEverySeconds, options.replyEverySeconds, options.idleSeconds);
        std::printf("%-46s %7s %9s %9s %9s\n", "latency (ms)", "count", "p50", "p95", "max");
        const auto latency = [](const char* name, const Percentiles& p) {
            std::printf("%-46s %7zu %9.1f %9.1f %9.1f\n", name, p.count, p.p50, p.p95, p.max);
        };
        latency("relay round trip from here (anchor)", relayTrip);
        latency("mirror, steady lines", steadyP);
        latency("mirror, lines of a burst", burstP);
        latency("mirror, all lines", allP);
        latency("typing ack (inbox stored to ack stored)", ackP);
        std::printf("mirror: %zu lines written, %d lost, %d doubled, %d out of order\n", written.size(), lost,
                    doubled, outOfOrder);
        std::printf("replies: %zu sent, %zu acked as sent, %d typed exactly once\n", replies.size(),
                    acks.size(), typedLines);
        for (const auto& [kind, seconds] : firstLines)
            std::printf("first mirrored line after a %-22s %7.1f s (goal 5 s: %s)\n", (kind + ":").c_str(),
                        seconds, verdict(seconds <= 5.0));

        std::printf("%-46s %9s %12s %16s %12s %8s\n", "process", "CPU %", "RSS max MB", "(anon + file)",
                    "RSS end MB", "threads");
        // The two parts in brackets belong to the moment of the highest resident memory, not to
        // the end of the window.
        const auto row = [](const char* name, const Window& w) {
            char parts[48];
            std::snprintf(parts, sizeof parts, "(%.1f + %.1f)", w.anonymousAtHighest, w.fileAtHighest);
            std::printf("%-46s %9.3f %12.1f %16s %12.1f %8d\n", name, w.cpuPercent(), w.highestRss, parts,
                        w.last.rssMegabytes, w.last.threads);
        };
        row("fresh idle start (anchor)", fresh);
        row("during the work", during);
        row("a minute after the work", after);
        // Memory during the work is set against the anchor's peak, memory afterwards against the
        // anchor's last reading. An idle start that used no measurable CPU would mean a division
        // by zero, so NaN is printed instead.
        std::printf("x anchor: RSS during %.2f, after %.2f; CPU after %.2f\n",
                    during.highestRss / fresh.highestRss, after.last.rssMegabytes / fresh.last.rssMegabytes,
                    fresh.cpuPercent() > 0 ? after.cpuPercent() / fresh.cpuPercent() : NAN);
        // The latency goals are judged on the burst lines, the harder case; the steady lines are
        // only shown in the table. "Nothing lost or doubled" also requires that no line is out of
        // order.
        std::printf(
            "goals: mirror of bursts p50 <= 50 ms (%s), p95 <= 150 ms (%s), nothing lost or doubled (%s); "
            "ack p50 <= 500 ms (%s), p95 <= 700 ms (%s)\n",
            verdict(burstP.p50 <= 50), verdict(burstP.p95 <= 150),
            verdict(lost == 0 && doubled == 0 && outOfOrder == 0), verdict(ackP.p50 <= 500),
            verdict(ackP.p95 <= 700));
        std::printf(
            "goals: RSS peak during <= 100 MB (%s), a minute after <= 60 MB (%s), CPU a minute after <= "
            "0.2 %% (%s)%s\n",
            verdict(during.highestRss <= 100), verdict(after.last.rssMegabytes <= 60),
            verdict(after.cpuPercent() <= 0.2),
            options.workSeconds < 3600 ? "; the memory goal is for an hour of work: --soak 60" : "");
        // The report is written out before the application is stopped, so it can be read even if
        // stopping takes a while.
        std::fflush(stdout);
        app->stop();
        return 0;
    } catch (const std::exception& error) {
        // By now the locals of the try block are gone, so the application, the daemon and the
        // helpers have been ended before the message is printed.
        return fail(error.what());
    }
}
