/*
 * Converts the credentials document to and from its struct, and reads the settings document. Both
 * decoders parse the text, insist on a JSON object, fill a local result and give up at the first
 * member of a wrong type, so a caller never gets a half-filled value. Encoding writes just the
 * members that are set; its output decodes again only while `kver` lies within 0 to 255, because
 * the encoder does not check that range.
 */
#include "app/Account/StoredCredentials.hpp"

#include "platform/Json.hpp"

namespace zentrova::app {

using platform::Json;

namespace {

/// The member as a string; nothing when absent or null; false when of another type.
bool optionalString(const Json& object, const char* key, std::optional<std::string>& out) {
    // True with `out` untouched means absent, so callers test the return value for validity and
    // `out` for presence.
    auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return true;
    if (!it->is_string())
        return false;
    out = it->get<std::string>();
    return true;
}

std::optional<StoredEncryption> decodeEncryption(const Json& object) {
    StoredEncryption out;
    // Both keys are required here, and a null fails the string test just as a missing member does.
    auto publicKey = object.find("publicKey");
    auto machineKey = object.find("machineKey");
    if (publicKey == object.end() || !publicKey->is_string() || machineKey == object.end() ||
        !machineKey->is_string())
        return std::nullopt;
    out.publicKey = publicKey->get<std::string>();
    out.machineKey = machineKey->get<std::string>();
    if (!optionalString(object, "sessionRoot", out.sessionRoot))
        return std::nullopt;
    if (auto kver = object.find("kver"); kver != object.end() && !kver->is_null()) {
        // A key version is one byte.
        if (!kver->is_number_integer())
            return std::nullopt;
        auto value = kver->get<std::int64_t>();
        // Unsigned numbers are compared in their own type, so one too large for a signed 64-bit
        // integer is refused whatever it converts to. For example, 256 stops here and -1 stops at
        // the next test.
        if (kver->is_number_unsigned() && kver->get<std::uint64_t>() > 255)
            return std::nullopt;
        if (value < 0 || value > 255)
            return std::nullopt;
        out.kver = static_cast<int>(value);
    }
    return out;
}

} // namespace

std::optional<StoredCredentials> StoredCredentials::decode(std::string_view text) {
    auto json = platform::json::tryParse(text);
    if (!json || !json->is_object())
        return std::nullopt;
    StoredCredentials out;
    auto token = json->find("token");
    if (token == json->end() || !token->is_string())
        return std::nullopt;
    out.token = token->get<std::string>();
    if (!optionalString(*json, "secret", out.secret))
        return std::nullopt;
    if (auto encryption = json->find("encryption"); encryption != json->end() && !encryption->is_null()) {
        if (!encryption->is_object())
            return std::nullopt;
        // A malformed block fails the whole document instead of being dropped, so damaged keys are
        // not mistaken for credentials without encryption.
        out.encryption = decodeEncryption(*encryption);
        if (!out.encryption)
            return std::nullopt;
    }
    return out;
}

std::string StoredCredentials::encode() const {
    Json json = Json::object();
    json["token"] = token;
    if (secret)
        json["secret"] = *secret;
    if (encryption) {
        Json block = Json::object();
        block["publicKey"] = encryption->publicKey;
        block["machineKey"] = encryption->machineKey;
        if (encryption->sessionRoot)
            block["sessionRoot"] = *encryption->sessionRoot;
        // Presence decides, not the value: a version of 0 is written.
        if (encryption->kver)
            block["kver"] = *encryption->kver;
        json["encryption"] = std::move(block);
    }
    return platform::json::writePretty(json);
}

std::optional<StoredSettings> StoredSettings::decode(std::string_view text) {
    auto json = platform::json::tryParse(text);
    if (!json || !json->is_object())
        return std::nullopt;
    StoredSettings out;
    // An object without the member still decodes, to settings whose `machineId` is unset.
    if (!optionalString(*json, "machineId", out.machineId))
        return std::nullopt;
    return out;
}

} // namespace zentrova::app
