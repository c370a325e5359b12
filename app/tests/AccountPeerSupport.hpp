#pragma once
// What the tests of the real binary use to see a signed-in application from outside: the account's
// other devices at the local relay (the key-value store through curl with the account's token, the
// test phone's inject documents through testing/relay/phone-terminal.js, mirrored sessions through
// mirror-reader.js, usage snapshots through usage-writer.js), and a folder for a data home that must
// lie neither in a temporary folder (the phone inbox scan passes over those) nor in the user's real
// home (a test process refuses it).

#include "app/Daemon/DaemonEnvironment.hpp"
#include "app/Transfers/PhoneInboxScanner.hpp"
#include "domain/Migration/LegacyIdentityMigration.hpp"
#include "domain/Security/FileLocationGuard.hpp"
#include "kit/Crypto/AccountKeys.hpp"
#include "platform/Base64.hpp"
#include "platform/Files.hpp"
#include "platform/Json.hpp"
#include "platform/crypto/Bytes.hpp"
#include "platform/process/BoundedCommandProcess.hpp"
#include "platform/process/Spawn.hpp"
#include "testing/TestEnvironment.hpp"
#include "testing/TestProcessReaper.hpp"
#include "testing/TmuxServer.hpp"

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace zentrova::app::peertest {

/// Whether `condition` holds within `limit`, checked every 250 ms; the last check decides.
template <typename F>
bool within(std::chrono::milliseconds limit, F&& condition) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    return condition();
}

/// Every process below `pid` now, from /proc.
inline std::set<pid_t> descendants(pid_t pid) {
    std::map<pid_t, pid_t> parents;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const auto name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const auto stat = zentrova::testing::fileText(entry.path() / "stat");
        const auto close = stat.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream rest(stat.substr(close + 2));
        char state = 0;
        pid_t parent = 0;
        rest >> state >> parent;
        parents[std::stoi(name)] = parent;
    }
    std::set<pid_t> found{pid};
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto& [child, parent] : parents)
            if (found.count(parent) != 0 && found.insert(child).second)
                grew = true;
    }
    found.erase(pid);
    return found;
}

/// The fake agent running as claude in a new pane of `tmux` (typed at a shell prompt, as a user
/// starts it), idle, with the server's socket where the application looks under TMUX_TMPDIR; its
/// submits go to `submits`. The pane and the agent's pid (0 when it never showed).
inline std::pair<zentrova::testing::TmuxServer::Pane, pid_t>
startFakeClaude(zentrova::testing::TmuxServer& tmux, const std::filesystem::path& bin,
                const std::filesystem::path& project, const std::filesystem::path& submits) {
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
    tmux.waitFor(pane.id, [](const std::string& s) { return s.find("shell$") != std::string::npos; });
    tmux.run({"send-keys", "-t", pane.id, "-l", "claude"});
    tmux.run({"send-keys", "-t", pane.id, "Enter"});
    tmux.waitFor(pane.id, [](const std::string& screen) {
        return screen.find("? for shortcuts") != std::string::npos &&
               screen.find("esc to interrupt") == std::string::npos;
    });
    const auto socketFolder = tmux.directory() / ("tmux-" + std::to_string(::getuid()));
    std::filesystem::create_directories(socketFolder);
    std::filesystem::create_symlink(tmux.socket(), socketFolder / "default");
    pid_t agent = 0;
    within(std::chrono::seconds(10), [&] {
        for (pid_t child : descendants(pane.pid))
            if (zentrova::testing::fileText("/proc/" + std::to_string(child) + "/comm") == "claude\n")
                agent = child;
        return agent != 0;
    });
    return {pane, agent};
}

/// The texts of the mirrored messages in the order the reader got them (mirror-reader.js's answer):
/// a message's plain text, or its content whole where that is structured (an agent's answer).
inline std::vector<std::string> mirroredTexts(const platform::Json& read) {
    std::vector<std::string> texts;
    if (!read.is_object() || !read.contains("read"))
        return texts;
    for (const auto& message : read["read"]["messages"]) {
        const auto body = platform::Json::parse(message.value("body", ""), nullptr, false);
        if (!body.is_object() || !body.contains("content"))
            continue;
        const auto& content = body["content"];
        texts.push_back(content.is_object() && content.contains("text") && content["text"].is_string()
                            ? content["text"].get<std::string>()
                            : content.dump());
    }
    return texts;
}

/// Writes `text` to `path`, readable and writable by its owner only.
inline void writeOwnerOnly(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    std::filesystem::permissions(path,
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

/// A Claude Code user line of a transcript.
inline std::string claudeUserLine(const std::string& uuid, const std::filesystem::path& cwd,
                                  const std::string& text) {
    return platform::Json{{"type", "user"},
                          {"uuid", uuid},
                          {"cwd", cwd.string()},
                          {"entrypoint", "cli"},
                          {"message", {{"role", "user"}, {"content", text}}}}
        .dump();
}

/// Writes (or extends) the Claude Code transcript of `sessionId` for the project `cwd` in the user's home.
inline void appendClaudeTranscript(const std::filesystem::path& userHome, const std::string& sessionId,
                                   const std::filesystem::path& cwd, const std::vector<std::string>& lines) {
    std::string folderName = cwd.string();
    for (auto& c : folderName)
        if (c == '/' || c == '.')
            c = '-';
    const auto file = userHome / ".claude/projects" / folderName / (sessionId + ".jsonl");
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::app);
    for (const auto& line : lines)
        out << line << '\n';
}

/// Starts the build tree's application with `defaults` in its user defaults and `variables` over the
/// test's own environment (no display of the desktop, the offscreen platform), its output in
/// `folder`/app.log. Its defaults live in the sandbox named after its pid, so a shell written to
/// `folder`/start puts them there and execs the application, which keeps that pid. Returns the
/// pid, or -1 when it could not be started. `prelude` (shell lines) runs in that shell before the exec.
inline pid_t startApplication(const std::filesystem::path& folder, const platform::Json& defaults,
                              const std::map<std::string, std::string>& variables,
                              const std::string& prelude = {}) {
    const std::string domainName(domain::LegacyIdentityMigration::applicationDefaultsDomain);
    const auto script = folder / "start";
    writeOwnerOnly(script,
                   "#!/bin/sh\numask 077\n"
                   "d=\"${TMPDIR:-/tmp}/zentrova-test-home-$$/.config/zentrova\"\n"
                   "mkdir -p \"$d\"\n"
                   "cat > \"$d/" +
                       domainName + ".json\" <<'EOF'\n" + defaults.dump() + "\nEOF\n" + prelude + "exec '" +
                       (zentrova::testing::TestEnvironment::buildDir() / "app/zentrova").string() + "'\n");
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    auto env = DaemonEnvironment::processEnvironment();
    env.erase("DISPLAY");
    env.erase("WAYLAND_DISPLAY");
    env.erase("ZENTROVA_INSTALL_DRYRUN");
    env["QT_QPA_PLATFORM"] = "offscreen";
    for (const auto& [key, value] : variables)
        env[key] = value;
    const auto log = folder / "app.log";
    const int output = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (output < 0)
        return -1;
    platform::SpawnRequest request;
    request.executablePath = script.string();
    request.environment = std::move(env);
    request.standardOutput = output;
    request.standardError = output;
    pid_t pid = -1;
    const int spawned = platform::spawnChild(request, pid);
    ::close(output);
    return spawned == 0 ? pid : -1;
}

/// A fresh folder under build/<preset>/test-homes (zentrova-test-home-<prefix>-XXXXXX), removed with
/// its content when the value goes, or by the binary's watchdog when the binary is killed first. A
/// checkout in a temporary folder or in the user's home cannot hold a scanned home: there the folder
/// is made directly in /dev/shm instead (neither temporary to the scan nor in the home), as
/// zentrova-test-home-<prefix>-XXXXXX, where the sticky bit keeps other users from moving it away and
/// putting a link in its place. No folder is shared between runs: one another user could make first
/// would be theirs to redirect. test-homes is made the user's alone (0700), and refused when it is a
/// link or another user's.
class BuildTreeFolder {
public:
    explicit BuildTreeFolder(const std::string& prefix) {
        std::string pattern = patternFor(prefix);
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("cannot make a folder for a test home at " + pattern);
        path_ = std::filesystem::canonical(pattern);
        // Named in the binary's root, so that a binary killed before it removes the folder itself
        // leaves nothing behind.
        zentrova::testing::TestProcessReaper::nameOutside(zentrova::testing::TestEnvironment::root(), path_);
    }
    BuildTreeFolder(const BuildTreeFolder&) = delete;
    BuildTreeFolder& operator=(const BuildTreeFolder&) = delete;
    ~BuildTreeFolder() {
        zentrova::testing::TestProcessReaper::forgetOutside(zentrova::testing::TestEnvironment::root(),
                                                            path_);
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    /// mkdtemp's template for a folder of `prefix`.
    static std::string patternFor(const std::string& prefix) {
        const auto inBuild = zentrova::testing::TestEnvironment::buildDir() / "test-homes";
        const auto where = inBuild.lexically_normal().string();
        const bool usable =
            !PhoneInboxScanner::isTemporary(where, PhoneInboxScanner::temporaryRoots()) &&
            !domain::FileLocationGuard::isRealLocation(where, domain::FileLocationGuard::realHome());
        struct stat shared {};
        if (!usable && ::lstat("/dev/shm", &shared) == 0 && S_ISDIR(shared.st_mode)) {
            if ((shared.st_mode & S_ISVTX) == 0 && (shared.st_mode & (S_IWGRP | S_IWOTH)) != 0)
                throw std::runtime_error(
                    "/dev/shm lets other users move what is in it: no test home is made there");
            return "/dev/shm/zentrova-test-home-" + prefix + "-XXXXXX";
        }
        makeOwnFolder(inBuild);
        return (inBuild / ("zentrova-test-home-" + prefix + "-XXXXXX")).string();
    }

    /// Makes `folder` (and its missing parents) and keeps it to this user alone (0700); throws when it
    /// is a link, not a folder, or another user's.
    static void makeOwnFolder(const std::filesystem::path& folder) {
        platform::Files::createDirectories(folder, 0700);
        const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        struct stat found {};
        const bool own = descriptor >= 0 && ::fstat(descriptor, &found) == 0 && found.st_uid == ::geteuid() &&
                         ::fchmod(descriptor, 0700) == 0;
        if (descriptor >= 0)
            ::close(descriptor);
        if (!own)
            throw std::runtime_error(folder.string() +
                                     " is a link or not this user's own folder: no test home is made in it");
    }

    std::filesystem::path path_;
};

/// The account's other devices at the relay.
class AccountPeer {
public:
    AccountPeer(std::string relayURL, std::string token, platform::Bytes secret, std::string machineId,
                std::filesystem::path work)
        : relayURL_(std::move(relayURL))
        , token_(std::move(token))
        , secret_(std::move(secret))
        , machineId_(std::move(machineId))
        , work_(std::move(work)) {
        std::filesystem::create_directories(work_);
    }

    /// One exchange with the relay as this account: the HTTP status (0 when curl failed) and body.
    std::pair<int, std::string> call(const std::string& method, const std::string& path,
                                     const std::optional<std::string>& body = std::nullopt) const {
        std::vector<std::string> arguments{
            "-s", "-o", "-", "-w", "\n%{http_code}", "-X", method, "-H", "Authorization: Bearer " + token_};
        if (body)
            arguments.insert(arguments.end(),
                             {"-H", "Content-Type: application/json", "--data-binary", *body});
        arguments.push_back(relayURL_ + path);
        const auto outcome = platform::BoundedCommandProcess::run(
            "/usr/bin/curl", arguments, std::map<std::string, std::string>{}, std::chrono::seconds(20));
        const auto cut = outcome.standardOutput.rfind('\n');
        if (outcome.exitCode != 0 || cut == std::string::npos)
            return {0, outcome.standardError};
        return {std::atoi(outcome.standardOutput.c_str() + cut + 1), outcome.standardOutput.substr(0, cut)};
    }

    /// The key's entry ({"key", "value", "version"}), or null while there is none.
    platform::Json entry(const std::string& key) const {
        std::string escaped;
        for (unsigned char c : key) {
            if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
                escaped += static_cast<char>(c);
            } else {
                char hex[4];
                std::snprintf(hex, sizeof hex, "%%%02X", c);
                escaped += hex;
            }
        }
        const auto [status, body] = call("GET", "/v1/kv/" + escaped);
        return status == 200 ? platform::Json::parse(body, nullptr, false) : platform::Json();
    }

    /// Writes `value` over the key's current version; the HTTP status and body.
    std::pair<int, std::string> put(const std::string& key, const std::string& value) const {
        const auto current = entry(key);
        const platform::Json mutation{{"key", key},
                                      {"value", value},
                                      {"version", current.is_object() ? current.value("version", -1) : -1}};
        return call("POST", "/v1/kv",
                    platform::Json{{"mutations", platform::Json::array({mutation})}}.dump());
    }

    /// The test phone: derives the data key of `keyId` (a shared Claude Code session's is its native
    /// key id) from the account and seals or opens documents (phone-terminal.js's request).
    platform::Json phone(platform::Json request, const std::string& keyId) const {
        const kit::AccountKeys keys(secret_);
        request["seed"] = platform::Hex::encode(secret_);
        request["machineId"] = machineId_;
        request["keyId"] = keyId;
        request["secretKey"] = platform::Hex::encode(keys.contentKeyPair().secretKey);
        std::ofstream(work_ / "phone-request.json", std::ios::trunc) << request.dump();
        const auto outcome = platform::BoundedCommandProcess::run("/usr/bin/env",
                                                                  {"node", script("phone-terminal.js"),
                                                                   (work_ / "phone-request.json").string(),
                                                                   (work_ / "phone-response.json").string()},
                                                                  std::nullopt, std::chrono::seconds(30));
        if (outcome.exitCode != 0)
            return platform::Json{{"error", outcome.standardError}};
        return platform::Json::parse(zentrova::testing::fileText(work_ / "phone-response.json"), nullptr,
                                     false);
    }

    /// An account document the application sealed to the account, as the phone opens it.
    platform::Json openAccountDocument(const std::string& key) const {
        const auto found = entry(key);
        if (!found.is_object())
            return platform::Json();
        const auto opened = phone(
            {{"open", platform::Json::array({{{"family", "account"}, {"value", found.value("value", "")}}})}},
            "-");
        return opened.contains("opened") ? opened["opened"][0] : platform::Json();
    }

    /// The mirrored session as a second device of the account reads it (mirror-reader.js's answer).
    platform::Json readMirrored(const std::string& sessionId, const std::string& keyId) const {
        const kit::AccountKeys keys(secret_);
        const platform::Json request{
            {"secret", platform::Hex::encode(secret_)},
            {"machineId", machineId_},
            {"keyIds", platform::Json::array()},
            {"read",
             {{"relay", relayURL_},
              {"token", token_},
              {"sessionId", sessionId},
              {"keyId", keyId},
              {"contentSecretKey", platform::Hex::encode(keys.contentKeyPair().secretKey)}}}};
        const auto outcome = platform::BoundedCommandProcess::run(
            "/usr/bin/env", {"node", script("mirror-reader.js"), request.dump()}, std::nullopt,
            std::chrono::seconds(30));
        return outcome.exitCode == 0 ? platform::Json::parse(outcome.standardOutput, nullptr, false)
                                     : platform::Json();
    }

    /// The usage snapshot the application published for its machine, opened by another device
    /// (usage-writer.js: {"format", "header", "json"}); null while there is none.
    platform::Json usageSnapshot() const {
        const auto found = entry("usage.v2." + machineId_);
        if (!found.is_object())
            return platform::Json();
        std::ofstream(work_ / "usage-sealed.txt", std::ios::trunc) << found.value("value", "");
        const kit::AccountKeys keys(secret_);
        const auto outcome =
            platform::BoundedCommandProcess::run("/usr/bin/env",
                                                 {"node", script("usage-writer.js"), "open", "--secret-key",
                                                  platform::Base64::encode(keys.contentKeyPair().secretKey),
                                                  "--input", (work_ / "usage-sealed.txt").string()},
                                                 std::nullopt, std::chrono::seconds(30));
        return outcome.exitCode == 0 ? platform::Json::parse(outcome.standardOutput, nullptr, false)
                                     : platform::Json{{"error", outcome.standardError}};
    }

private:
    static std::string script(const std::string& name) {
        return (zentrova::testing::TestEnvironment::sourceDir() / "testing/relay" / name).string();
    }

    std::string relayURL_;
    std::string token_;
    platform::Bytes secret_;
    std::string machineId_;
    std::filesystem::path work_;
};

} // namespace zentrova::app::peertest
