/*
 * Turns a usage snapshot into sealed text and back. Writing runs canonicalJSON, compression,
 * encryption and base64 in that order; reading undoes them in reverse, and both accepted formats
 * end in decodeJSON. Normalisation happens on both sides, inside fitting before writing and after
 * parsing when reading. Failures of base64, zlib and JSON are translated to this codec's own
 * error, while those of Box pass through decode untouched.
 */
#include "kit/Usage/UsageSnapshotV2Codec.hpp"

#include "kit/Crypto/AccountKeys.hpp"
#include "kit/Crypto/Base64Coding.hpp"
#include "kit/Crypto/Box.hpp"
#include "kit/Usage/UsageSnapshotCodec.hpp"
#include "kit/Usage/UsageSnapshotV2CodecError.hpp"
#include "kit/Usage/UsageZlib.hpp"
#include "kit/Usage/UsageZlibError.hpp"
#include "platform/Json.hpp"

namespace zentrova::kit {

using platform::Bytes;
using platform::ByteView;
using Error = UsageSnapshotV2CodecError;

std::string UsageSnapshotV2Codec::canonicalJSON(const UsageSnapshotV2& snapshot) {
    return UsageSnapshotCodec::writeCanonical(snapshot.fitting(UsageSnapshotV2::maxPlaintextBytes).encode());
}

std::string UsageSnapshotV2Codec::encode(const UsageSnapshotV2& snapshot, ByteView contentPublicKey) {
    const auto json = canonicalJSON(snapshot);
    const auto zipped = UsageZlib::compress(platform::bytesOf(json));
    const auto sealed = Box::encrypt(zipped, contentPublicKey);
    Bytes payload;
    payload.reserve(sealed.size() + 1);
    payload.push_back(formatByte);
    payload.insert(payload.end(), sealed.begin(), sealed.end());
    auto text = Base64Coding::encode(payload);
    // Base64 writes 4 characters for 3 bytes, so 262144 characters hold at most 196608 payload
    // bytes, format byte included.
    if (text.size() > maxEncodedValueBytes)
        throw Error::tooLarge();
    return text;
}

UsageSnapshotV2 UsageSnapshotV2Codec::decode(std::string_view text, ByteView contentSecretKey) {
    if (text.size() > maxEncodedValueBytes)
        throw Error::tooLarge();
    if (!Base64Coding::isStrict(text))
        throw Error::invalidBase64();
    Bytes payload;
    try {
        payload = Base64Coding::decode(text);
    } catch (const Base64CodingError&) {
        throw Error::invalidBase64();
    }
    // Must come before subspan(1) and front(), which are both undefined on an empty payload.
    if (payload.empty())
        throw Error::unsupportedFormat(std::nullopt);
    const auto bundle = ByteView(payload).subspan(1);
    if (payload.front() == 0x01) {
        const auto plain = Box::decrypt(bundle, contentSecretKey);
        if (plain.size() > maxDecodedJSONBytes)
            throw Error::tooLarge();
        return decodeJSON(platform::textOf(plain));
    }
    if (payload.front() == formatByte) {
        const auto zipped = Box::decrypt(bundle, contentSecretKey);
        Bytes json;
        try {
            // A short zlib stream can expand to many times its size, so the limit is passed into
            // decompression instead of being checked afterwards as for format 0x01.
            json = UsageZlib::decompress(zipped, static_cast<std::int64_t>(maxDecodedJSONBytes));
        } catch (const UsageZlibError& e) {
            if (e.code == UsageZlibError::Code::tooLarge)
                throw Error::tooLarge();
            throw Error::corruptPayload();
        }
        return decodeJSON(platform::textOf(json));
    }
    throw Error::unsupportedFormat(payload.front());
}

UsageSnapshotV2 UsageSnapshotV2Codec::decode(std::string_view text, const AccountKeys& accountKeys) {
    return decode(text, accountKeys.contentKeyPair().secretKey);
}

UsageSnapshotV2 UsageSnapshotV2Codec::decodeJSON(std::string_view text) {
    platform::Json document;
    std::int64_t version = 0;
    try {
        document = platform::json::parse(text);
        version = platform::json::requiredInt(document, "schemaVersion");
    } catch (const std::exception&) {
        throw Error::corruptPayload();
    }
    // Checked before the full decode, so a document of another schema is reported with its version
    // and not as corrupt.
    if (version != UsageSnapshotV2::currentSchemaVersion)
        throw Error::unsupportedSchema(version);
    UsageSnapshotV2 snapshot;
    try {
        snapshot = UsageSnapshotV2::decode(document);
    } catch (const std::exception&) {
        throw Error::corruptPayload();
    }
    // The sealed text may come from any writer, so its content is normalised again here.
    return snapshot.normalized();
}

} // namespace zentrova::kit
