#include "kit/Auth/TerminalPairing.hpp"

#include "kit/Crypto/Base64Coding.hpp"
#include "platform/SecureRandom.hpp"

#include <gtest/gtest.h>

using namespace zentrova::kit;
using zentrova::platform::SecureRandom;
using TerminalPairingErrorCode = TerminalPairingError::Code;

TEST(TerminalPairingTest, ReadsTheKeyInEitherAlphabet) {
    for (int i = 0; i < 20; ++i) {
        auto key = SecureRandom::bytes(32);
        auto urlSafe = Base64Coding::encode(key, Base64Variant::base64url);
        auto standard = Base64Coding::encode(key, Base64Variant::base64);
        EXPECT_EQ(TerminalPairing::parse("pelto://terminal?" + urlSafe).publicKey, key);
        EXPECT_EQ(TerminalPairing::parse("pelto://terminal?" + standard).publicKey, key);
        auto broken = urlSafe.substr(0, 20) + "\n" + urlSafe.substr(20);
        EXPECT_EQ(TerminalPairing::parse("pelto://terminal?" + broken).publicKey, key);
    }
}

TEST(TerminalPairingTest, RefusesTextsThatAreNoLoginRequest) {
    const auto key = Base64Coding::encode(SecureRandom::bytes(32), Base64Variant::base64url);
    const std::pair<std::string, TerminalPairingErrorCode> cases[] = {
        {"https://relay.example/terminal?" + key, TerminalPairingErrorCode::invalidURL},
        {"PELTO://TERMINAL?" + key, TerminalPairingErrorCode::invalidURL},
        {" pelto://terminal?" + key, TerminalPairingErrorCode::invalidURL},
        {"", TerminalPairingErrorCode::invalidURL},
        {"pelto://terminal?", TerminalPairingErrorCode::invalidPublicKeyLength},
        {"pelto://terminal?" + key.substr(0, 40) + "!!!", TerminalPairingErrorCode::invalidPublicKeyLength},
        {"pelto://terminal?" + Base64Coding::encode(SecureRandom::bytes(16), Base64Variant::base64url),
         TerminalPairingErrorCode::invalidPublicKeyLength},
        {"pelto://terminal?" + Base64Coding::encode(SecureRandom::bytes(33), Base64Variant::base64url),
         TerminalPairingErrorCode::invalidPublicKeyLength},
        {"pelto://terminal?" + key + "&server=x", TerminalPairingErrorCode::invalidPublicKeyLength},
    };
    for (const auto& [text, expected] : cases) {
        try {
            TerminalPairing::parse(text);
            ADD_FAILURE() << "parsed " << text;
        } catch (const TerminalPairingError& e) {
            EXPECT_EQ(e.code, expected) << text;
        }
    }
}
