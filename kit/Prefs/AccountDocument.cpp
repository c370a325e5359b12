#include "kit/Prefs/AccountDocument.hpp"

#include "kit/Crypto/Base64Coding.hpp"
#include "kit/Crypto/Box.hpp"
#include "kit/Usage/UsageSnapshotCodec.hpp"

namespace zentrova::kit {

OpenedAccountDocument<platform::Bytes>
AccountDocument::openBytes(std::string_view text, const AccountKeys& keys, std::uint8_t formatByte) {
    platform::Bytes payload;
    try {
        payload = Base64Coding::decode(text);
    } catch (const Base64CodingError&) {
        throw UsageSnapshotCodecError::invalidBase64();
    }
    if (payload.empty())
        throw UsageSnapshotCodecError::unsupportedFormat(std::nullopt);
    if (payload.front() != formatByte)
        throw UsageSnapshotCodecError::unsupportedFormat(payload.front());

    const platform::ByteView bundle(payload.data() + 1, payload.size() - 1);
    try {
        return {Box::decrypt(bundle, keys.contentKeyPair().secretKey), keys.contentKeyPair().publicKey};
    } catch (const BoxError& error) {
        if (error.code != BoxError::Code::authenticationFailed)
            throw;
    }
    return {Box::decrypt(bundle, keys.upstreamContentKeyPair().secretKey),
            keys.upstreamContentKeyPair().publicKey};
}

} // namespace zentrova::kit
