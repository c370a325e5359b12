/*
 * Hands the coding to platform/Base64 and adds the URL-safe spelling, made by rewriting the
 * standard text, and an exception where the platform's decoder returns no value.
 */
#include "kit/Crypto/Base64Coding.hpp"

#include "platform/Base64.hpp"

namespace zentrova::kit {

void Base64Coding::append(platform::ByteView bytes, std::string& out) {
    platform::Base64::append(bytes, out);
}

std::string Base64Coding::encode(platform::ByteView bytes, Base64Variant variant) {
    std::string out = platform::Base64::encode(bytes);
    if (variant == Base64Variant::base64url) {
        std::string url;
        // The standard text's length is enough, since characters are only swapped or dropped: the
        // byte 0xFF gives "/w==", which becomes "_w".
        url.reserve(out.size());
        for (char c : out) {
            if (c == '=')
                continue;
            url += c == '+' ? '-' : c == '/' ? '_' : c;
        }
        return url;
    }
    return out;
}

platform::Bytes Base64Coding::decode(std::string_view text, Base64Variant variant) {
    auto bytes = platform::Base64::decodeLenient(text, variant == Base64Variant::base64url);
    if (!bytes)
        throw Base64CodingError();
    return std::move(*bytes);
}

bool Base64Coding::isStrict(std::string_view text) {
    return platform::Base64::isStrict(text);
}

} // namespace zentrova::kit
