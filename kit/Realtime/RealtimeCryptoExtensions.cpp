// Encrypted remote calls to sessions and machines over the realtime channel, and the crypto of a
// machine record that such calls use.

#include "kit/Crypto/Base64Coding.hpp"
#include "kit/Crypto/DataKeySessionEncryptor.hpp"
#include "kit/Crypto/LegacySessionEncryptor.hpp"
#include "kit/Realtime/PeltoRealtime.hpp"
#include "kit/Realtime/PeltoRealtimeError.hpp"
#include "kit/Realtime/RPCLanguage.hpp"
#include "kit/Realtime/RPCResend.hpp"
#include "kit/SessionCrypto.hpp"
#include "platform/Json.hpp"
#include "platform/SecureRandom.hpp"
#include "platform/text/Text.hpp"

namespace zentrova::kit {

using platform::Async;
using platform::Bytes;

namespace {

/// The final parameters encrypted and written as base64; nothing is sent when this fails.
std::string encryptedParams(const std::string& params, const SessionEncryptor& encryptor) {
    if (!platform::text::isValidUTF8(params))
        throw PeltoRealtimeError::of(PeltoRealtimeError::Code::invalidParamsJSON);
    return Base64Coding::encode(encryptor.encrypt(platform::bytesOf(params)));
}

} // namespace

Async<Bytes> PeltoRealtime::sessionRPC(std::string sessionId, std::string method, std::string paramsJSON,
                                       std::shared_ptr<const SessionEncryptor> encryptor,
                                       std::optional<std::chrono::milliseconds> timeout) {
    return encryptedCall(std::move(sessionId), std::move(method), std::move(paramsJSON), std::move(encryptor),
                         timeout);
}

Async<Bytes> PeltoRealtime::machineRPC(std::string machineId, std::string method, std::string paramsJSON,
                                       std::shared_ptr<const SessionEncryptor> encryptor,
                                       std::optional<std::chrono::milliseconds> timeout) {
    return encryptedCall(std::move(machineId), std::move(method), std::move(paramsJSON), std::move(encryptor),
                         timeout);
}

Async<Bytes> PeltoRealtime::encryptedCall(std::string target, std::string method, std::string paramsJSON,
                                          std::shared_ptr<const SessionEncryptor> encryptor,
                                          std::optional<std::chrono::milliseconds> timeout) {
    auto self = shared_from_this(); // the client stays alive for the whole call
    std::string submissionID = platform::SecureRandom::upperCaseUUID();
    auto prepared = RPCIdempotency::prepare(method, paramsJSON, submissionID);
    auto language = environment_.language.value_or(domain::ZVLanguage::resolved());
    std::string params = RPCLanguage::attach(prepared.paramsJSON, language);
    std::string sealed = encryptedParams(params, *encryptor);
    std::string answer =
        co_await rpcCall(target + ":" + method, std::move(sealed), timeout, prepared.resendable);
    auto bytes = SessionCrypto::decodeBase64(answer);
    if (!bytes)
        throw SessionCryptoError(SessionCryptoError::Code::unsupportedEnvelope);
    co_return encryptor->decrypt(*bytes);
}

SessionCrypto SessionCrypto::machineCrypto(const AccountKeys& accountKeys, const Machine& machine) {
    using Code = SessionCryptoError::Code;
    if (machine.dataEncryptionKey) {
        auto wrapped = decodeBase64(*machine.dataEncryptionKey);
        if (!wrapped)
            throw SessionCryptoError(Code::invalidDataEncryptionKey);
        Bytes key;
        try {
            key = accountKeys.unwrapDataEncryptionKey(*wrapped);
        } catch (const SessionCryptoError&) {
            throw;
        } catch (const std::exception&) {
            throw SessionCryptoError(Code::decryptionFailed);
        }
        if (key.size() != 32)
            throw SessionCryptoError(Code::invalidDataEncryptionKey);
        return SessionCrypto(std::make_shared<DataKeySessionEncryptor>(std::move(key)));
    }
    if (machine.metadata) {
        SessionCrypto legacy(std::make_shared<LegacySessionEncryptor>(accountKeys.masterSecret()));
        try {
            auto sealed = decodeBase64(*machine.metadata);
            if (!sealed)
                throw SessionCryptoError(Code::decryptionFailed);
            auto plaintext = legacy.encryptor()->decrypt(*sealed);
            MachineMetadata::decode(platform::json::parse(platform::textOf(plaintext)));
        } catch (const std::exception&) {
            throw SessionCryptoError(Code::decryptionFailed);
        }
        return legacy;
    }
    throw SessionCryptoError(Code::missingDataEncryptionKey);
}

} // namespace zentrova::kit
