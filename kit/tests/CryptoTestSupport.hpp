#pragma once
// Helpers the crypto tests share: hex literals for fixed vectors (and testing/'s thrownCode).

#include "platform/crypto/Bytes.hpp"
#include "testing/ThrownCode.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace zentrova::kit::testsupport {

inline platform::Bytes hex(std::string_view text) {
    auto bytes = platform::Hex::decode(text);
    if (!bytes)
        ADD_FAILURE() << "bad hex in a test vector: " << text;
    return bytes.value_or(platform::Bytes{});
}

inline std::string hexOf(platform::ByteView bytes) {
    return platform::Hex::encode(bytes);
}

inline platform::Bytes repeated(std::size_t count, std::uint8_t value) {
    return platform::Bytes(count, value);
}

using zentrova::testing::thrownCode;

/// The account secret and box seed of the fixed vectors: the bytes 0x00 to 0x1f.
inline platform::Bytes sequenceSecret() {
    platform::Bytes out(32);
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<std::uint8_t>(i);
    return out;
}

} // namespace zentrova::kit::testsupport
