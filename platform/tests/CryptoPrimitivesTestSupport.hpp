#pragma once
// Hex helpers for the known-answer tests of the crypto primitives.

#include "platform/crypto/Bytes.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace zentrova::platform::testsupport {

inline Bytes hex(std::string_view text) {
    auto bytes = Hex::decode(text);
    if (!bytes)
        ADD_FAILURE() << "bad hex in a test vector: " << text;
    return bytes.value_or(Bytes{});
}

template <typename Range>
std::string hexOf(const Range& bytes) {
    return Hex::encode(ByteView(bytes.data(), bytes.size()));
}

} // namespace zentrova::platform::testsupport
