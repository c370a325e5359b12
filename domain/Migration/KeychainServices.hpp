#pragma once
// The one table of keychain service names: every credential store takes its service from here.

#include <string_view>

namespace zentrova::domain {

struct KeychainServices {
    /// The account credentials, the device identity ("login-device-id") and the relay history's
    /// session keys ("session-keys").
    static constexpr std::string_view credentials = "com.zentrova.ZentrovaKit";
    /// The Mac's account secret (account "mac").
    static constexpr std::string_view macAccountSecret = "com.zentrova.account-secret.mac";
    /// The watch's direct-link grant (default account "grant").
    static constexpr std::string_view watchDirect = "com.zentrova.watch.direct";
    /// Used by no component of the application; the identity migration moves its items over.
    static constexpr std::string_view pushCleanup = "com.zentrova.pushCleanup";
    /// Used by no component of the application; the identity migration moves its items over.
    static constexpr std::string_view replacedDraftNotes = "dev.zentrova.replaced-draft-notes";
};

} // namespace zentrova::domain
