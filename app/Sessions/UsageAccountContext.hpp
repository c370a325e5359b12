#pragma once
// The identity that the daemon's "access.key" and "settings.json" describe: the token, machine id and
// keys with which every component acts on the relay as this computer, so that the application and the
// daemon always agree. Read only; the files are written elsewhere.

#include "platform/Url.hpp"
#include "platform/crypto/Bytes.hpp"

#include <array>
#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace zentrova::app {

/// The content key last derived from an account secret, kept under a SHA-256 digest of the secret
/// (never the secret itself). Every service asks for the account context over and over (about once a
/// second between them) and deriving the account's keys is the costly part of it. The application
/// graph makes one for the process and hands it to every reader; safe from any thread.
class AccountKeyMemo {
public:
    /// The content key of `secret`; throws what `kit::AccountKeys` throws for a secret of the wrong
    /// size.
    platform::Bytes contentPublicKey(const platform::Bytes& secret);

private:
    std::mutex mutex_;
    std::optional<std::pair<std::array<std::uint8_t, 32>, platform::Bytes>> last_;
};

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
    /// `requireMatchingServer`, when "settings.json" does not name exactly `serverURL`. No side effects
    /// but `keys`: the content key of a secret comes from it when given, else it is derived afresh.
    static std::optional<UsageAccountContext> load(const std::filesystem::path& homeURL,
                                                   const platform::Url& serverURL, bool requireMatchingServer,
                                                   AccountKeyMemo* keys = nullptr);

    friend bool operator==(const UsageAccountContext&, const UsageAccountContext&) = default;
};

/// "UsageAccountContext(<redacted>)": the token and keys never reach a log or a test report.
std::ostream& operator<<(std::ostream& out, const UsageAccountContext& context);

} // namespace zentrova::app
