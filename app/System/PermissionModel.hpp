#pragma once
// The permission probe and its snapshot: five items in a fixed order (full disk access, automation,
// the login item, accessibility, notifications), each with a state, its texts and, for two of them,
// subitems. On Linux there is no privacy database: full disk access, automation and accessibility do
// not apply (the application reads files with the user's rights and types and reads the cursor
// through tmux), so they are `notNeeded`. The login item is the autostart entry, and notifications
// hold while a notification server owns its name on the session bus.
//
// The portable pieces (the protected-file probe, the child-process read, the aggregations, the
// repository remote and the git credential check) are built as they would be anywhere; the probe
// itself never prompts, never throws and turns every failure into a state.

#include "app/System/PermissionDiagnosis.hpp"
#include "platform/runtime/Async.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zentrova::app {

class LoginItemManaging;

enum class PermissionState { granted, denied, optional, unknown, notNeeded };

/// In force: granted, or not needed on this platform. Every reader asking whether a permission holds
/// uses this rule.
inline bool isInForce(PermissionState state) {
    return state == PermissionState::granted || state == PermissionState::notNeeded;
}

struct PermissionSubitem {
    std::string id;
    std::string title;
    PermissionState state = PermissionState::unknown;
    /// The target application (automation targets only).
    std::optional<std::string> bundleIdentifier;
    /// Asking the target can still raise a consent prompt (automation targets only).
    bool requestable = false;
    friend bool operator==(const PermissionSubitem&, const PermissionSubitem&) = default;
};

struct PermissionItem {
    std::string id;
    std::string title;
    std::string detail;
    bool required = false;
    PermissionState state = PermissionState::unknown;
    /// Where the platform grants it; nothing on this platform opens it.
    std::optional<std::string> settingsURL;
    bool supportsAuthorizationRequest = false;
    std::vector<PermissionSubitem> subitems;
    /// Full disk access only: whether a child process could read a file the application was refused.
    std::optional<bool> childProcessCanRead;
    std::optional<PermissionDiagnosis> diagnosis;
    friend bool operator==(const PermissionItem&, const PermissionItem&) = default;
};

struct PermissionSnapshot {
    std::vector<PermissionItem> items;

    /// The first item with `id`, or none.
    const PermissionItem* item(std::string_view id) const;

    /// The ids the first-run guide covers, in its order.
    static const std::vector<std::string>& onboardingIDs();
    /// The guide's items in `onboardingIDs` order; automation narrowed to its installed targets.
    std::vector<PermissionItem> onboardingItems() const;
    /// The guide's required items that are not granted.
    std::vector<PermissionItem> missingOnboardingRequired() const;

    friend bool operator==(const PermissionSnapshot&, const PermissionSnapshot&) = default;
};

struct ProtectedFileProbe {
    enum class Kind { readable, denied, missing, failed };
    Kind kind = Kind::readable;
    /// The errno of `failed`.
    std::int32_t code = 0;
    static ProtectedFileProbe readable() { return {Kind::readable, 0}; }
    static ProtectedFileProbe denied() { return {Kind::denied, 0}; }
    static ProtectedFileProbe missing() { return {Kind::missing, 0}; }
    static ProtectedFileProbe failed(std::int32_t code) { return {Kind::failed, code}; }
    friend bool operator==(const ProtectedFileProbe& a, const ProtectedFileProbe& b) {
        return a.kind == b.kind && (a.kind != Kind::failed || a.code == b.code);
    }
};

class PermissionProbing {
public:
    virtual ~PermissionProbing() = default;
    /// Probes afresh; never throws.
    virtual platform::Async<PermissionSnapshot> snapshot() = 0;
};

class PermissionProbe final : public PermissionProbing {
public:
    using FileProbe = std::function<ProtectedFileProbe(const std::string&)>;
    using ChildProcessReader = std::function<bool(const std::string&)>;

    /// The readers; each left empty takes its default.
    struct Readers {
        /// Default: `probeProtectedFile`.
        FileProbe fileProbe;
        /// Default: `childProcessCanRead` with 3 s.
        ChildProcessReader childProcessReader;
        /// The login item's service. Default: the autostart entry (`LoginItemManager`).
        std::shared_ptr<LoginItemManaging> loginItemManager;
        /// Whether a notification server is there. Default: one owns its name on the session bus.
        std::function<bool()> notificationServerAvailable;
        /// Whether this process may post notifications. Default: `hasNotificationAppIdentity()`.
        std::function<bool()> notificationAppIdentity;
        /// Carried for callers that want a git credential check; the snapshot reads neither.
        std::function<std::optional<std::string>()> repositoryRemoteReader;
        std::function<bool(const std::string& gitPath, const std::string& remote)> gitCredentialReader;
    };

    PermissionProbe();
    explicit PermissionProbe(Readers readers);

    platform::Async<PermissionSnapshot> snapshot() override;
    const Readers& readers() const { return readers_; }

    struct ProbeFile {
        std::string id;
        std::string title;
        std::string path;
    };
    /// The files whose reading tells whether full disk access holds, under the user's real home.
    static std::vector<ProbeFile> fullDiskProbePaths();

    /// Opens `path` read-only and reads one byte: EPERM is `denied`, ENOENT and ENOTDIR `missing`,
    /// any other errno `failed`; an empty file is `readable`.
    static ProtectedFileProbe probeProtectedFile(const std::string& path);
    /// Whether "/usr/bin/head -c 1 <path>" exits 0 within `timeoutSeconds`; false when it cannot start
    /// or overruns (then its process group is ended).
    static bool childProcessCanRead(const std::string& path, double timeoutSeconds = 3.0);

    struct FullDiskResult {
        PermissionState state = PermissionState::unknown;
        std::vector<PermissionSubitem> subitems;
        std::optional<bool> childProcessCanRead;
        friend bool operator==(const FullDiskResult&, const FullDiskResult&) = default;
    };
    /// The full-disk check over `files`: one readable file grants; otherwise the child process is
    /// asked, in order, about every file that is not missing, until one read succeeds.
    static FullDiskResult fullDiskState(const std::vector<ProbeFile>& files, const FileProbe& fileProbe,
                                        const ChildProcessReader& childProcessReader);

    /// Leaving out `notNeeded`: some granted → granted, else some denied → denied, else unknown.
    static PermissionState aggregateFullDisk(const std::vector<PermissionState>& states);
    /// Leaving out `notNeeded` and `optional`: nothing → optional, else denied, else unknown, else
    /// granted.
    static PermissionState aggregateAutomation(const std::vector<PermissionState>& states);
    /// Where a known application is installed on the platform it comes from; none for any other
    /// identifier (the match is exact).
    static std::optional<std::string> automationTargetPath(const std::string& bundleIdentifier);

    /// Whether this process may post desktop notifications under the application's name: false
    /// exactly in a test process, the guard the phone-file notifier posts under.
    static bool hasNotificationAppIdentity();

    /// The URL of the first `[remote "origin"]` of the projects in home/Documents and home/Developer,
    /// children in name order. `home`: the user's real home by default.
    static std::optional<std::string>
    firstRepositoryRemote(const std::optional<std::filesystem::path>& home = {});
    /// Whether git's credential helpers give both a user name and a password for `remote`, asked
    /// through "git credential fill" without a terminal prompt; false on any failure and when git takes
    /// longer than `timeout`. `environment`: the augmented tool environment by default.
    static bool gitCredentialAvailable(const std::string& gitPath, const std::string& remote,
                                       std::chrono::milliseconds timeout = std::chrono::seconds(5),
                                       std::optional<std::map<std::string, std::string>> environment = {});

private:
    Readers readers_;
};

} // namespace zentrova::app
