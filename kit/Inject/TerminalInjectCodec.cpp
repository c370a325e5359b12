#include "kit/Inject/TerminalInjectCodec.hpp"

#include "kit/Crypto/Base64Coding.hpp"
#include "kit/Crypto/Box.hpp"
#include "kit/Crypto/SessionEncryptor.hpp"
#include "kit/Inject/TerminalBridgeKey.hpp"
#include "kit/Inject/TerminalInjectCapability.hpp"
#include "kit/Inject/TerminalInjectCodecError.hpp"
#include "kit/Inject/TerminalInjectInbox.hpp"
#include "kit/Inject/TerminalInjectStatus.hpp"
#include "kit/Inject/TerminalMirrorNotifyState.hpp"
#include "kit/Inject/TerminalOpenSessions.hpp"
#include "platform/Json.hpp"

namespace zentrova::kit {

namespace json = platform::json;
using Code = TerminalInjectCodecError::Code;

platform::Bytes TerminalInjectCodec::decodeBase64(std::string_view text) {
    // The general decoder forgives white space and missing padding; the inject values never carry
    // either, and a value that does is damaged.
    if (!Base64Coding::isStrict(text))
        throw TerminalInjectCodecError(Code::invalidBase64);
    try {
        return Base64Coding::decode(text);
    } catch (const Base64CodingError&) {
        throw TerminalInjectCodecError(Code::invalidBase64);
    }
}

std::string TerminalInjectCodec::sealJson(const platform::Json& document, const SessionEncryptor& encryptor) {
    auto sealed =
        encryptor.encrypt(platform::bytesOf(json::writeCompact(document, platform::SlashEscaping::plain)));
    return Base64Coding::encode(sealed);
}

platform::Json TerminalInjectCodec::openJson(std::string_view value, const SessionEncryptor& encryptor) {
    auto sealed = decodeBase64(value);
    return json::parse(platform::textOf(encryptor.decrypt(sealed)));
}

std::string TerminalInjectCodec::seal(const TerminalInjectInbox& inbox, const SessionEncryptor& encryptor) {
    return sealJson(platform::Json(inbox), encryptor);
}

std::string TerminalInjectCodec::seal(const TerminalInjectStatus& status, const SessionEncryptor& encryptor) {
    return sealJson(platform::Json(status), encryptor);
}

TerminalInjectInbox TerminalInjectCodec::openInbox(std::string_view value,
                                                   const SessionEncryptor& encryptor) {
    return openJson(value, encryptor).get<TerminalInjectInbox>();
}

TerminalInjectStatus TerminalInjectCodec::openStatus(std::string_view value,
                                                     const SessionEncryptor& encryptor) {
    return openJson(value, encryptor).get<TerminalInjectStatus>();
}

std::string TerminalInjectCodec::sealAccountJson(const platform::Json& document,
                                                 platform::ByteView contentPublicKey) {
    auto box = Box::encrypt(platform::bytesOf(json::writeCompact(document)), contentPublicKey);
    platform::Bytes out;
    out.reserve(box.size() + 1);
    out.push_back(accountFormat);
    out.insert(out.end(), box.begin(), box.end());
    return Base64Coding::encode(out);
}

platform::Json TerminalInjectCodec::openAccountJson(std::string_view value,
                                                    platform::ByteView contentSecretKey) {
    auto bytes = decodeBase64(value);
    if (bytes.empty() || bytes[0] != accountFormat)
        throw TerminalInjectCodecError(Code::unsupportedFormat);
    auto plain = Box::decrypt(platform::ByteView(bytes.data() + 1, bytes.size() - 1), contentSecretKey);
    return json::parse(platform::textOf(plain));
}

std::string TerminalInjectCodec::sealCapability(const TerminalInjectCapability& capability,
                                                platform::ByteView contentPublicKey) {
    return sealAccountJson(platform::Json(capability), contentPublicKey);
}

TerminalInjectCapability TerminalInjectCodec::openCapability(std::string_view value,
                                                             platform::ByteView contentSecretKey) {
    return openAccountJson(value, contentSecretKey).get<TerminalInjectCapability>();
}

std::string TerminalInjectCodec::sealBridgeKey(const TerminalBridgeKey& key,
                                               platform::ByteView contentPublicKey) {
    return sealAccountJson(platform::Json(key), contentPublicKey);
}

TerminalBridgeKey TerminalInjectCodec::openBridgeKey(std::string_view value,
                                                     platform::ByteView contentSecretKey) {
    return openAccountJson(value, contentSecretKey).get<TerminalBridgeKey>();
}

std::string TerminalInjectCodec::sealOpenSessions(const TerminalOpenSessions& sessions,
                                                  platform::ByteView contentPublicKey) {
    return sealAccountJson(platform::Json(sessions), contentPublicKey);
}

TerminalOpenSessions TerminalInjectCodec::openOpenSessions(std::string_view value,
                                                           platform::ByteView contentSecretKey) {
    return openAccountJson(value, contentSecretKey).get<TerminalOpenSessions>();
}

std::string TerminalInjectCodec::sealNotifyState(const TerminalMirrorNotifyState& state,
                                                 platform::ByteView contentPublicKey) {
    return sealAccountJson(platform::Json(state), contentPublicKey);
}

TerminalMirrorNotifyState TerminalInjectCodec::openNotifyState(std::string_view value,
                                                               platform::ByteView contentSecretKey) {
    return openAccountJson(value, contentSecretKey).get<TerminalMirrorNotifyState>();
}

} // namespace zentrova::kit
