#pragma once
// The identity that the daemon's "access.key" and "settings.json" describe: the token, machine id and
// keys with which every component acts on the relay as this computer, so that the application and the
// daemon always agree. Read only; the files are written elsewhere.

#include "platform/Url.hpp"
#include "platform/crypto/Bytes.hpp"

#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>

namespace zentrova::app {

struct UsageAccountContext {
    /// The URL the caller passed to `load`, never the one in "settings.json".
    platform::Url serverURL;
    std::string token;
    /// 32 bytes; wraps data keys for the account.
    platform::Bytes contentPublicKey;
    /// The 32-byte account secret, present only when the content key was derived from it.
    std::optional<platform::Bytes> masterSecret;
    /// The empty text when unknown.
    std::string machineId;
    std::optional<platform::Bytes> machineKey;

    /// The context of the files in `homeURL`; nothing when "access.key" is missing or unusable, or, with
    /// `requireMatchingServer`, when "settings.json" does not name exactly `serverURL`. No side effects.
    static std::optional<UsageAccountContext>
    load(const std::filesystem::path& homeURL, const platform::Url& serverURL, bool requireMatchingServer);

    friend bool operator==(const UsageAccountContext&, const UsageAccountContext&) = default;
};

/// "UsageAccountContext(<redacted>)": the token and keys never reach a log or a test report.
std::ostream& operator<<(std::ostream& out, const UsageAccountContext& context);

} // namespace zentrova::app
