#pragma once
// Why a permission that the desktop shows as switched on may not be in force for the running build,
// and the running build's code identity that grants are remembered against. Linux has no code
// signature, so the identity of every build here is `unsigned`; the rules stay as they are so that
// an injected identity and history still give the diagnoses they would anywhere else.

#include <optional>
#include <set>
#include <string>

namespace zentrova::platform {
class DefaultsStore;
}

namespace zentrova::app {

struct PermissionSnapshot;

enum class PermissionDiagnosis { relaunchRequired, maybeRelaunch, staleGrant, unverifiable };

struct CodeIdentity {
    enum class Kind { adHoc, signed_, unsigned_, unknown };
    Kind kind = Kind::unknown;
    std::optional<std::string> identifier;
    std::optional<std::string> teamID;
    std::optional<std::string> cdHash;

    /// "adHoc", "signed", "unsigned", "unknown".
    static std::string rawValue(Kind kind);
    static std::optional<Kind> kindFromRawValue(std::string_view raw);

    /// The running build: always `unsigned` on this platform (nothing signs an executable).
    static CodeIdentity current();
    /// "adhoc:<identifier>:<cdHash>", "signed:<team>:<identifier>", "unsigned" or "unknown"; "?" for a
    /// missing part.
    std::string fingerprint() const;

    friend bool operator==(const CodeIdentity&, const CodeIdentity&) = default;
};

/// The fingerprint of the build that last saw each permission granted, in the defaults under
/// "permissionGrantFingerprint.<item id>".
class PermissionGrantHistory {
public:
    static constexpr std::string_view keyPrefix = "permissionGrantFingerprint.";
    explicit PermissionGrantHistory(platform::DefaultsStore& defaults)
        : defaults_(defaults) {}
    std::optional<std::string> fingerprint(const std::string& itemID) const;
    void store(const std::string& itemID, const std::string& fingerprint);

private:
    platform::DefaultsStore& defaults_;
};

struct PermissionAdvisor {
    /// The items the advisor diagnoses; the login item and notifications never are.
    static const std::set<std::string>& diagnosedIDs();
    /// `snapshot` with the diagnosed items' `diagnosis` set; records the fingerprint of each granted
    /// diagnosed item (unless the identity is `unknown`). An item that is not needed on this platform
    /// is in force and gets no diagnosis.
    static PermissionSnapshot annotate(PermissionSnapshot snapshot, const CodeIdentity& identity,
                                       PermissionGrantHistory& history,
                                       const std::set<std::string>& openedSettingsFor);
    /// The sentence shown for `diagnosis` (the identity does not change it).
    static std::string message(PermissionDiagnosis diagnosis, const CodeIdentity& identity);
};

} // namespace zentrova::app
