#include "app/Sessions/UsageAccountContext.hpp"

#include "kit/Crypto/AccountKeys.hpp"
#include "kit/Crypto/Base64Coding.hpp"
#include "platform/Json.hpp"
#include "platform/crypto/Digest.hpp"

#include <array>
#include <mutex>
#include <ostream>
#include <utility>

namespace zentrova::app {

namespace {

std::optional<platform::Json> readObject(const std::filesystem::path& file) {
    return platform::json::readObjectFile(file);
}

std::optional<platform::Bytes> decodeBase64(const std::optional<std::string>& text) {
    if (!text)
        return std::nullopt;
    try {
        return kit::Base64Coding::decode(*text, kit::Base64Variant::base64);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

struct AccessKey {
    std::string token;
    std::optional<std::string> secret;
    bool hasEncryption = false;
    std::string publicKey;
    std::optional<std::string> machineKey;
};

/// "access.key" read strictly: a member of the wrong kind makes the file unusable.
std::optional<AccessKey> decodeAccessKey(const platform::Json& json) {
    try {
        AccessKey key;
        key.token = platform::json::requiredString(json, "token");
        key.secret = platform::json::optionalString(json, "secret");
        auto encryption = json.find("encryption");
        if (encryption != json.end() && !encryption->is_null()) {
            platform::json::requireObject(*encryption, "encryption");
            key.hasEncryption = true;
            key.publicKey = platform::json::requiredString(*encryption, "publicKey");
            key.machineKey = platform::json::optionalString(*encryption, "machineKey");
        }
        return key;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

struct Settings {
    std::optional<std::string> machineId;
    std::optional<std::string> serverUrl;
};

std::optional<Settings> decodeSettings(const platform::Json& json) {
    try {
        return Settings{platform::json::optionalString(json, "machineId"),
                        platform::json::optionalString(json, "serverUrl")};
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace

platform::Bytes AccountKeyMemo::contentPublicKey(const platform::Bytes& secret) {
    const auto digest = platform::Digest::sha256(secret);
    {
        std::lock_guard lock(mutex_);
        if (last_ && last_->first == digest)
            return last_->second;
    }
    auto key = kit::AccountKeys(secret).contentPublicKey();
    std::lock_guard lock(mutex_);
    last_.emplace(digest, key);
    return key;
}

std::optional<UsageAccountContext> UsageAccountContext::load(const std::filesystem::path& homeURL,
                                                             const platform::Url& serverURL,
                                                             bool requireMatchingServer,
                                                             AccountKeyMemo* keys) {
    auto accessJson = readObject(homeURL / "access.key");
    if (!accessJson)
        return std::nullopt;
    auto access = decodeAccessKey(*accessJson);
    if (!access)
        return std::nullopt;
    std::optional<Settings> settings;
    if (auto settingsJson = readObject(homeURL / "settings.json"))
        settings = decodeSettings(*settingsJson);
    if (requireMatchingServer &&
        (!settings || !settings->serverUrl || *settings->serverUrl != serverURL.string()))
        return std::nullopt;

    UsageAccountContext context;
    context.serverURL = serverURL;
    context.token = access->token;
    bool keysChosen = false;
    if (access->hasEncryption) {
        auto publicKey = decodeBase64(access->publicKey);
        if (publicKey && publicKey->size() == 32) {
            context.contentPublicKey = std::move(*publicKey);
            context.machineKey = decodeBase64(access->machineKey);
            keysChosen = true;
        }
    }
    if (!keysChosen) {
        auto secret = decodeBase64(access->secret);
        if (!secret)
            return std::nullopt;
        try {
            context.contentPublicKey = keys != nullptr ? keys->contentPublicKey(*secret)
                                                       : kit::AccountKeys(*secret).contentPublicKey();
            context.masterSecret = std::move(*secret);
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }
    context.machineId = settings && settings->machineId ? *settings->machineId : std::string();
    return context;
}

std::ostream& operator<<(std::ostream& out, const UsageAccountContext& context) {
    return out << "UsageAccountContext(serverURL: " << context.serverURL.string()
               << ", machineId: " << context.machineId << ", token: <redacted>, keys: <redacted>)";
}

} // namespace zentrova::app
