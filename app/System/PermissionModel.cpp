/*
 * Gathers the state of each permission into one snapshot, using replaceable reader functions for
 * whatever depends on the machine. The constructor fills in the readers left empty, and the
 * snapshot coroutine then awaits the login item's service and asks for a notification server,
 * while the privacy items get a fixed state. The static helpers work apart from the snapshot: the
 * full-disk check combines a direct file probe, an aggregation and a child-process read, and the
 * credential check can be given the remote that the repository search finds.
 */
#include "app/System/PermissionModel.hpp"

#include "app/Agents/ToolEnvironment.hpp"
#include "app/Localization/AppResources.hpp"
#include "app/System/LoginItemManager.hpp"
#include "domain/Security/FileLocationGuard.hpp"
#include "domain/TestNetworkIsolation.hpp"
#include "platform/Files.hpp"
#include "platform/Url.hpp"
#include "platform/desktop/DesktopNotifications.hpp"
#include "platform/process/BoundedCommandProcess.hpp"
#include "platform/runtime/Runtime.hpp"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace zentrova::app {

namespace fs = std::filesystem;

namespace {

constexpr const char* fullDiskURL =
    "x-apple.systempreferences:com.apple.preference.security?Privacy_AllFiles";
constexpr const char* automationURL =
    "x-apple.systempreferences:com.apple.preference.security?Privacy_Automation";
constexpr const char* loginItemsURL = "x-apple.systempreferences:com.apple.LoginItems-Settings.extension";
constexpr const char* accessibilityURL =
    "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility";
constexpr const char* notificationsURL = "x-apple.systempreferences:com.apple.preference.notifications";

// EACCES, the ordinary file-mode refusal, is not treated as denied: it becomes failed with its
// code, which subitemState() then reports as unknown.
ProtectedFileProbe mapErrno(int code) {
    if (code == EPERM)
        return ProtectedFileProbe::denied();
    if (code == ENOENT || code == ENOTDIR)
        return ProtectedFileProbe::missing();
    return ProtectedFileProbe::failed(code);
}

// A missing file or an unexpected error shows neither a grant nor a refusal, so both give unknown.
PermissionState subitemState(const ProtectedFileProbe& probe) {
    switch (probe.kind) {
    case ProtectedFileProbe::Kind::readable:
        return PermissionState::granted;
    case ProtectedFileProbe::Kind::denied:
        return PermissionState::denied;
    case ProtectedFileProbe::Kind::missing:
    case ProtectedFileProbe::Kind::failed:
        break;
    }
    return PermissionState::unknown;
}

// A disabled login item is the user's choice and maps to optional; only an entry still waiting for
// approval counts as denied.
PermissionState loginItemState(const LoginItemStatus& status) {
    switch (status.kind) {
    case LoginItemStatus::Kind::enabled:
        return PermissionState::granted;
    case LoginItemStatus::Kind::requiresApproval:
        return PermissionState::denied;
    case LoginItemStatus::Kind::disabled:
        return PermissionState::optional;
    case LoginItemStatus::Kind::unavailable:
        break;
    }
    return PermissionState::unknown;
}

// Strips spaces and tabs only. For "  ab " first is 2 and last is 3, so two characters are kept.
// The early return matters because substr() throws when its start is npos.
std::string trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t");
    return std::string(text.substr(first, last - first + 1));
}

// Splits at any character of `separators` and drops empty pieces, so "a\r\n\nb" split at "\n\r"
// gives "a" and "b". A last line without a separator is kept.
std::vector<std::string> nonEmptyLines(const std::string& text, std::string_view separators) {
    std::vector<std::string> lines;
    std::string current;
    for (char c : text) {
        if (separators.find(c) != std::string_view::npos) {
            if (!current.empty())
                lines.push_back(std::move(current));
            // A moved-from string has an unspecified value, so it is cleared before the next line
            // is collected.
            current.clear();
        } else {
            current.push_back(c);
        }
    }
    if (!current.empty())
        lines.push_back(std::move(current));
    return lines;
}

// The header line must equal [remote "origin"] once trimmed, so indentation does not matter but
// other spellings do not match.
std::optional<std::string> originURL(const std::string& config) {
    const auto lines = nonEmptyLines(config, "\n");
    const auto header = std::find_if(
        lines.begin(), lines.end(), [](const std::string& l) { return trimmed(l) == "[remote \"origin\"]"; });
    if (header == lines.end())
        return std::nullopt;
    for (auto it = std::next(header); it != lines.end(); ++it) {
        if (it->find("url =") == std::string::npos)
            continue;
        const auto eq = it->find('=');
        return trimmed(std::string_view(*it).substr(eq + 1));
    }
    return std::nullopt;
}

} // namespace

// The pointer refers into `items`, so it is valid only while this snapshot lives and its vector is
// not changed.
const PermissionItem* PermissionSnapshot::item(std::string_view id) const {
    const auto it =
        std::find_if(items.begin(), items.end(), [&](const PermissionItem& i) { return i.id == id; });
    return it == items.end() ? nullptr : &*it;
}

PermissionProbe::PermissionProbe()
    : PermissionProbe(Readers{}) {}

// Each empty reader gets its default here, so snapshot() can call the readers it needs without
// testing them; calling an empty std::function would throw. Readers supplied by the caller are
// left as they are.
PermissionProbe::PermissionProbe(Readers readers)
    : readers_(std::move(readers)) {
    if (!readers_.fileProbe)
        readers_.fileProbe = [](const std::string& path) { return probeProtectedFile(path); };
    if (!readers_.childProcessReader)
        readers_.childProcessReader = [](const std::string& path) { return childProcessCanRead(path, 3.0); };
    if (!readers_.loginItemManager)
        readers_.loginItemManager = std::make_shared<LoginItemManager>();
    if (!readers_.notificationServerAvailable)
        readers_.notificationServerAvailable = [] { return platform::DesktopNotifications().isAvailable(); };
    if (!readers_.notificationAppIdentity)
        readers_.notificationAppIdentity = [] { return hasNotificationAppIdentity(); };
    if (!readers_.repositoryRemoteReader)
        readers_.repositoryRemoteReader = [] { return firstRepositoryRemote(); };
    if (!readers_.gitCredentialReader)
        readers_.gitCredentialReader = [](const std::string& git, const std::string& remote) {
            return gitCredentialAvailable(git, remote);
        };
}

// The three privacy items have no meaning here and are `notNeeded` without subitems; the file and
// automation checks are not run. The login item is read from its service, and notifications need a
// server on the session bus (asked on the blocking pool, since the bus call may wait).
platform::Async<PermissionSnapshot> PermissionProbe::snapshot() {
    // The copy lives in the coroutine frame and shares ownership of the login item manager. After
    // this line the body no longer touches the probe, so a suspension does not depend on its
    // members.
    const Readers readers = readers_;
    PermissionSnapshot snapshot;
    auto notNeeded = [](std::string id, std::string_view title, std::string_view detail, const char* url) {
        PermissionItem item;
        item.id = std::move(id);
        item.title = AppResources::tr(title);
        item.detail = AppResources::tr(detail);
        item.required = false;
        item.state = PermissionState::notNeeded;
        item.settingsURL = url;
        return item;
    };
    snapshot.items.push_back(notNeeded("fullDiskAccess", "完全磁盘访问",
                                       "读写文稿、桌面、下载、iCloud 和外接磁盘里的项目", fullDiskURL));
    snapshot.items.push_back(notNeeded("automation", "自动化",
                                       "允许 Zentrova 控制“终端”和 iTerm2，读取画面并输入手机上的消息",
                                       automationURL));

    // Starting from unavailable means a failed reading ends up as unknown through
    // loginItemState().
    LoginItemStatus login = LoginItemStatus::unavailable({});
    try {
        // The call itself is inside the try block, so an exception thrown before the await is
        // handled like one thrown during it.
        auto reading = readers.loginItemManager->status();
        login = co_await std::move(reading);
    } catch (const platform::CancellationError&) {
        // Cancellation has to be caught ahead of the catch-all; otherwise a cancelled probe would
        // carry on and report an unavailable login item.
        throw;
    } catch (...) {
        login = LoginItemStatus::unavailable({});
    }
    PermissionItem loginItem;
    loginItem.id = "loginItem";
    loginItem.title = AppResources::tr("开机自动运行");
    loginItem.detail = AppResources::tr("重启后后台服务自动上线");
    loginItem.state = loginItemState(login);
    loginItem.settingsURL = loginItemsURL;
    snapshot.items.push_back(std::move(loginItem));

    snapshot.items.push_back(
        notNeeded("accessibility", "辅助功能", "识别终端光标与灰色建议文字", accessibilityURL));

    PermissionState notifications = PermissionState::unknown;
    // Without an application identity, as in a test process by default, the server is not asked
    // and the state stays unknown.
    if (readers.notificationAppIdentity()) {
        bool available = false;
        // The lambda writes to a local of this coroutine by reference, so the await has to
        // complete before `available` is read.
        co_await platform::Runtime::runBlocking([&] { available = readers.notificationServerAvailable(); });
        // An absent server gives unknown, not denied, because nobody has refused the permission.
        notifications = available ? PermissionState::granted : PermissionState::unknown;
    }
    PermissionItem notificationItem;
    notificationItem.id = "notifications";
    notificationItem.title = AppResources::tr("通知");
    notificationItem.detail = AppResources::tr("允许显示本机系统提醒");
    notificationItem.state = notifications;
    notificationItem.settingsURL = notificationsURL;
    snapshot.items.push_back(std::move(notificationItem));
    co_return snapshot;
}

// Both are macOS locations that need full disk access there. The titles are translated on each
// call, so they follow the language in use at that time.
std::vector<PermissionProbe::ProbeFile> PermissionProbe::fullDiskProbePaths() {
    const std::string home = domain::FileLocationGuard::readOnlyHomePath();
    return {
        {"safariBookmarks", AppResources::tr("Safari 书签（检测用）"),
         home + "/Library/Safari/Bookmarks.plist"},
        {"tccDatabase", AppResources::tr("系统隐私设置（检测用）"),
         home + "/Library/Application Support/com.apple.TCC/TCC.db"},
    };
}

// A successful open is not enough, so one byte is read as well. A directory, for example, opens
// read-only on Linux but fails the read with EISDIR and is reported as failed.
ProtectedFileProbe PermissionProbe::probeProtectedFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return mapErrno(errno);
    char byte = 0;
    ssize_t got = 0;
    // A signal may interrupt the read before any data arrives; that says nothing about access, so
    // the read is repeated.
    do {
        got = ::read(fd, &byte, 1);
    } while (got < 0 && errno == EINTR);
    // The error is saved before close(), which may itself change errno.
    const int readError = got < 0 ? errno : 0;
    ::close(fd);
    return got < 0 ? mapErrno(readError) : ProtectedFileProbe::readable();
}

// A negative time-out is raised to 0, and fractions of a millisecond are cut off: 3.0 gives 3000
// ms. The path is passed as its own argument, not through a shell, so spaces in it need no
// quoting.
bool PermissionProbe::childProcessCanRead(const std::string& path, double timeoutSeconds) {
    const auto limit =
        std::chrono::milliseconds(static_cast<std::int64_t>(std::max(0.0, timeoutSeconds) * 1000.0));
    const auto outcome =
        platform::BoundedCommandProcess::run("/usr/bin/head", {"-c", "1", path}, std::nullopt, limit);
    return !outcome.timedOut && outcome.exitCode == 0;
}

// With one missing and one denied file the states are unknown and denied, which aggregate to
// denied, and only the denied file is offered to the child. If the child reads it,
// childProcessCanRead becomes true, the value PermissionAdvisor::annotate() turns into
// relaunchRequired.
PermissionProbe::FullDiskResult PermissionProbe::fullDiskState(const std::vector<ProbeFile>& files,
                                                               const FileProbe& fileProbe,
                                                               const ChildProcessReader& childProcessReader) {
    FullDiskResult result;
    std::vector<PermissionState> states;
    std::vector<std::string> candidates;
    for (const auto& file : files) {
        const ProtectedFileProbe probe = fileProbe(file.path);
        const PermissionState state = subitemState(probe);
        result.subitems.push_back({file.id, file.title, state, std::nullopt, false});
        states.push_back(state);
        if (probe.kind != ProtectedFileProbe::Kind::missing)
            candidates.push_back(file.path);
    }
    result.state = aggregateFullDisk(states);
    // Returning here leaves childProcessCanRead empty, which means the child was not asked; that
    // differs from false, where it was asked and every read failed.
    if (result.state == PermissionState::granted || candidates.empty())
        return result;
    // any_of stops at the first success, which matters because each default child read may take up
    // to its 3 s limit.
    result.childProcessCanRead = std::any_of(candidates.begin(), candidates.end(),
                                             [&](const std::string& p) { return childProcessReader(p); });
    return result;
}

// One readable file is enough proof, so a grant outweighs refusals: {denied, granted} gives
// granted. An empty list gives unknown.
PermissionState PermissionProbe::aggregateFullDisk(const std::vector<PermissionState>& states) {
    auto has = [&](PermissionState s) { return std::find(states.begin(), states.end(), s) != states.end(); };
    if (has(PermissionState::granted))
        return PermissionState::granted;
    if (has(PermissionState::denied))
        return PermissionState::denied;
    return PermissionState::unknown;
}

// Here every remaining target has to be granted, so the weakest state wins: {granted, denied}
// gives denied, and {granted, optional, unknown} gives unknown.
PermissionState PermissionProbe::aggregateAutomation(const std::vector<PermissionState>& states) {
    std::vector<PermissionState> left;
    std::copy_if(states.begin(), states.end(), std::back_inserter(left), [](PermissionState s) {
        return s != PermissionState::notNeeded && s != PermissionState::optional;
    });
    auto has = [&](PermissionState s) { return std::find(left.begin(), left.end(), s) != left.end(); };
    // Must come before the final return, or a list with nothing left to judge would be reported as
    // granted.
    if (left.empty())
        return PermissionState::optional;
    if (has(PermissionState::denied))
        return PermissionState::denied;
    if (has(PermissionState::unknown))
        return PermissionState::unknown;
    return PermissionState::granted;
}

// A plain table lookup that does not touch the disk, so a returned path does not mean the
// application is installed.
std::optional<std::string> PermissionProbe::automationTargetPath(const std::string& bundleIdentifier) {
    static const std::map<std::string, std::string, std::less<>> paths = {
        {"com.apple.Terminal", "/System/Applications/Utilities/Terminal.app"},
        {"com.googlecode.iterm2", "/Applications/iTerm.app"},
        {"com.apple.finder", "/System/Library/CoreServices/Finder.app"},
        {"com.apple.systemevents", "/System/Library/CoreServices/System Events.app"},
        {"com.apple.dt.Xcode", "/Applications/Xcode.app"},
    };
    const auto it = paths.find(bundleIdentifier);
    if (it == paths.end())
        return std::nullopt;
    return it->second;
}

bool PermissionProbe::hasNotificationAppIdentity() {
    return !domain::TestNetworkIsolation::isTestProcess();
}

// Looks only at direct children, and finishes Documents before Developer, so a remote in Documents
// wins whatever the project names are.
std::optional<std::string> PermissionProbe::firstRepositoryRemote(const std::optional<fs::path>& home) {
    const fs::path base = home ? *home : fs::path(domain::FileLocationGuard::readOnlyHomePath());
    for (const char* folder : {"Documents", "Developer"}) {
        const fs::path root = base / folder;
        // The error-code overloads keep an unreadable folder from throwing; it is skipped and the
        // search goes on.
        std::error_code error;
        if (!fs::exists(root, error))
            continue;
        std::vector<fs::path> children;
        for (fs::directory_iterator it(root, error), end; !error && it != end; it.increment(error))
            children.push_back(it->path());
        // A listing that broke off part way is dropped whole, so the answer does not depend on how
        // far it got.
        if (error)
            children.clear();
        // Directory iteration has no defined order, so sorting makes the result repeatable. The
        // comparison is by bytes, which puts "Beta" before "alpha".
        std::sort(children.begin(), children.end(), [](const fs::path& a, const fs::path& b) {
            return a.filename().string() < b.filename().string();
        });
        for (const auto& child : children) {
            const auto config = platform::Files::read(child / ".git" / "config");
            if (!config)
                continue;
            // A repository without an origin URL does not end the search; the next child is tried.
            if (auto url = originURL(*config))
                return url;
        }
    }
    return std::nullopt;
}

// The remote is split into the key=value lines that git reads on standard input. A remote lacking
// a scheme or host, such as a plain local path, is answered with false before git is started.
bool PermissionProbe::gitCredentialAvailable(const std::string& gitPath, const std::string& remote,
                                             std::chrono::milliseconds timeout,
                                             std::optional<std::map<std::string, std::string>> environment) {
    const auto url = platform::Url::parse(remote);
    if (!url || url->scheme.empty() || url->host.empty())
        return false;
    std::string input = "protocol=" + url->scheme + "\nhost=" + url->host + "\n";
    if (!url->path.empty())
        input += "path=" + url->path + "\n";
    // The blank line ends the credential description for git.
    input += "\n";
    auto env = environment ? *environment : ToolEnvironment::augmentedEnvironment();
    // Set after the environment is chosen, so it also overrides a value from the caller; with 0,
    // git fails instead of asking on a terminal.
    env["GIT_TERMINAL_PROMPT"] = "0";
    const auto outcome =
        platform::BoundedCommandProcess::run(gitPath, {"credential", "fill"}, env, timeout, input);
    if (outcome.timedOut || outcome.exitCode != 0)
        return false;
    std::map<std::string, std::string> fields;
    for (const auto& line : nonEmptyLines(outcome.standardOutput, "\n\r")) {
        // Splits at the first '=', so "password=ab=c" keeps "ab=c" as its value. Lines without a
        // key or a value are skipped.
        const auto eq = line.find('=');
        if (eq == std::string::npos || eq == 0 || eq + 1 == line.size())
            continue;
        fields[line.substr(0, eq)] = line.substr(eq + 1);
    }
    // operator[] creates an empty string for a key git did not return, so a missing field fails
    // the same test as an empty one. Only the yes or no leaves this method, not the credentials.
    return !fields["username"].empty() && !fields["password"].empty();
}

} // namespace zentrova::app
