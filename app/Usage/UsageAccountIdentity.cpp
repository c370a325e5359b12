/*
 * Works out a short hashed reference for an agent's account from a manually kept file, from
 * identifiers the caller already holds, or from the agent's own file in the home folder. The
 * overload of accountRef that takes an environment tries these in that order and stops at the
 * first that gives a reference. Candidates are normalized, then hashed together with their agent
 * and source, so one value used under two agents is hashed from two different texts. A missing,
 * malformed or unusable file counts as no answer, and nothing is kept between calls.
 */
#include "app/Usage/UsageAccountIdentity.hpp"

#include "app/Usage/UsageReportBuilder.hpp"
#include "platform/Json.hpp"
#include "platform/text/CharacterCategory.hpp"
#include "platform/text/Text.hpp"

#include <algorithm>
#include <ostream>

namespace zentrova::app {

namespace json = platform::json;

namespace {

std::optional<platform::Json> readObject(const UsageFileSystem& fileSystem, const std::string& path,
                                         std::int64_t limit) {
    // A file cut off at `limit` is no longer a whole JSON object, so it fails to parse and counts
    // as absent.
    auto bytes = fileSystem.readHead(path, limit);
    if (!bytes)
        return std::nullopt;
    auto parsed = json::tryParse(*bytes);
    if (!parsed || !parsed->is_object())
        return std::nullopt;
    return parsed;
}

std::string trimmed(std::string_view text) {
    return platform::text::trim(text, platform::text::isWhiteSpace);
}

} // namespace

std::ostream& operator<<(std::ostream& out, const UsageAccountIdentity::Identity&) {
    return out << "UsageAccountIdentity.Identity(<redacted>)";
}

std::string UsageAccountIdentity::quotaDirectory(const AdapterEnvironment& env) {
    auto found = env.environment.find("ZENTROVA_QUOTA_DIR");
    if (found != env.environment.end() && !found->second.empty())
        return found->second;
    return env.home + "/.zentrova/quota";
}

std::string UsageAccountIdentity::shortHash(std::string_view text) {
    return UsageReportBuilder::shortHash(text);
}

std::optional<std::string> UsageAccountIdentity::hashed(std::string_view text) {
    std::string value = trimmed(text);
    if (value.empty())
        return std::nullopt;
    // What already looks like a reference passes through, so a second pass does not change it:
    // "0123456789ab" stays as it is, while "0123456789AB" is hashed because of its capitals.
    bool reference = value.size() == 12 && std::all_of(value.begin(), value.end(), [](char c) {
                         return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
                     });
    return reference ? value : shortHash(value);
}

std::optional<std::string> UsageAccountIdentity::normalized(std::string_view value, std::string_view source) {
    std::string out = trimmed(value);
    if (out.empty() || out.size() > 512)
        return std::nullopt;
    for (char32_t c : platform::text::codePoints(out))
        if (platform::text::isControlOrFormat(c))
            return std::nullopt;
    if (source == "email")
        return platform::text::lowercased(out);
    return out;
}

std::optional<std::string> UsageAccountIdentity::accountRef(const std::string& agent,
                                                            const std::vector<Identity>& identities) {
    for (const auto& identity : identities)
        if (auto value = normalized(identity.value, identity.source))
            return shortHash(agent + ":" + identity.source + ":" + *value);
    return std::nullopt;
}

std::optional<std::string> UsageAccountIdentity::manualAccountRef(const std::string& agent,
                                                                  const std::string& directory,
                                                                  const UsageFileSystem& fileSystem) {
    auto document = readObject(fileSystem, directory + "/account.json", 4096);
    if (!document)
        return std::nullopt;
    // The member named after the agent may hold a finished reference or a plain identifier;
    // `hashed` tells them apart.
    auto value = json::tolerantString(*document, agent);
    return value ? hashed(*value) : std::nullopt;
}

std::optional<std::string> UsageAccountIdentity::claudeConfigAccountRef(const AdapterEnvironment& env) {
    auto document = readObject(*env.fileSystem, env.home + "/.claude.json", 524288);
    if (!document)
        return std::nullopt;
    auto account = json::tolerantObject(*document, "oauthAccount");
    if (account == nullptr)
        return std::nullopt;
    std::vector<Identity> identities;
    // Pairs of source label and JSON member, most preferred first. The label is part of the hashed
    // text, so renaming one changes the references. The member emailAddress is labelled "email"
    // because `normalized` lower-cases under that label.
    for (auto [source, member] :
         {std::pair{"accountUuid", "accountUuid"}, std::pair{"organizationUuid", "organizationUuid"},
          std::pair{"email", "emailAddress"}})
        if (auto value = json::tolerantString(*account, member))
            identities.push_back({source, *value});
    return accountRef("claude", identities);
}

std::optional<std::string> UsageAccountIdentity::geminiFileAccountRef(const AdapterEnvironment& env) {
    auto document = readObject(*env.fileSystem, env.home + "/.gemini/google_accounts.json", 65536);
    if (!document)
        return std::nullopt;
    auto active = json::tolerantString(*document, "active");
    if (!active)
        return std::nullopt;
    auto address = normalized(*active, "email");
    if (!address)
        return std::nullopt;
    // The same form accountRef builds for an "email" identity, so a live address and the same
    // address from this file give one reference.
    return shortHash("gemini:email:" + *address);
}

std::optional<std::string> UsageAccountIdentity::accountRef(const std::string& agent,
                                                            const AdapterEnvironment& env,
                                                            const std::vector<Identity>& live) {
    if (auto manual = manualAccountRef(agent, quotaDirectory(env), *env.fileSystem))
        return manual;
    if (auto fromLive = accountRef(agent, live))
        return fromLive;
    if (agent == "claude")
        return claudeConfigAccountRef(env);
    if (agent == "gemini")
        return geminiFileAccountRef(env);
    return std::nullopt;
}

} // namespace zentrova::app
