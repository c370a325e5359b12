#pragma once
// Which provider account a quota window belongs to, as a short hash of the account's identifier (never
// the identifier itself), and the quota directory where outside helpers leave quota files.

#include "app/Usage/AdapterEnvironment.hpp"
#include "app/Usage/UsageFileSystem.hpp"

#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova::app {

struct UsageAccountIdentity {
    UsageAccountIdentity() = delete;

    /// One candidate identifier of an account; prints only as a redacted text.
    struct Identity {
        /// "accountUuid", "organizationUuid", "email", …
        std::string source;
        std::string value;
        friend bool operator==(const Identity&, const Identity&) = default;
    };

    /// ZENTROVA_QUOTA_DIR when set and not empty, else ~/.zentrova/quota.
    static std::string quotaDirectory(const AdapterEnvironment& env);
    /// The manual account file first, then the live identities, then the agent's own account file.
    static std::optional<std::string> accountRef(const std::string& agent, const AdapterEnvironment& env,
                                                 const std::vector<Identity>& live);
    static std::optional<std::string> accountRef(const std::string& agent,
                                                 const std::vector<Identity>& identities);
    static std::optional<std::string> manualAccountRef(const std::string& agent, const std::string& directory,
                                                       const UsageFileSystem& fileSystem);
    static std::optional<std::string> claudeConfigAccountRef(const AdapterEnvironment& env);
    static std::optional<std::string> geminiFileAccountRef(const AdapterEnvironment& env);
    /// Trimmed; nothing when empty, over 512 bytes or holding a control or format character; e-mail
    /// addresses lower-cased.
    static std::optional<std::string> normalized(std::string_view value, std::string_view source);
    /// A reference made earlier (12 lower-case hex digits) as it is, anything else hashed.
    static std::optional<std::string> hashed(std::string_view text);
    static std::string shortHash(std::string_view text);
};

/// "UsageAccountIdentity.Identity(<redacted>)".
std::ostream& operator<<(std::ostream& out, const UsageAccountIdentity::Identity& identity);

} // namespace zentrova::app
