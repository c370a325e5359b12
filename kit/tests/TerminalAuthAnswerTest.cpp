#include "kit/Crypto/TerminalAuthAnswer.hpp"

#include "kit/Crypto/Box.hpp"
#include "kit/Crypto/KeyDerivation.hpp"
#include "kit/tests/CryptoTestSupport.hpp"

#include <gtest/gtest.h>

using namespace zentrova::kit;
using namespace zentrova::kit::testsupport;

TEST(TerminalAuthAnswerTest, SealsTheAccountSecretToTheTerminal) {
    BoxKeyPair terminal = Box::keyPair(repeated(32, 0x71));
    auto answer = TerminalAuthAnswer::v1(sequenceSecret(), terminal.publicKey);
    EXPECT_EQ(answer.size(), 104u);
    EXPECT_EQ(Box::decrypt(answer, terminal.secretKey), sequenceSecret());
    EXPECT_EQ(Box::decryptSecureSecret(answer, terminal.secretKey), SecureSecret(sequenceSecret()));
}

TEST(TerminalAuthAnswerTest, RefusesWrongSizes) {
    BoxKeyPair terminal = Box::keyPair(repeated(32, 0x71));
    EXPECT_EQ(
        thrownCode<KeyDerivationError>([&] { TerminalAuthAnswer::v1(repeated(16, 1), terminal.publicKey); }),
        KeyDerivationError::Code::invalidMasterSecret);
    EXPECT_EQ(
        thrownCode<KeyDerivationError>([&] { TerminalAuthAnswer::v1(repeated(16, 1), repeated(31, 1)); }),
        KeyDerivationError::Code::invalidMasterSecret);
    EXPECT_EQ(thrownCode<BoxError>([&] { TerminalAuthAnswer::v1(sequenceSecret(), repeated(31, 1)); }),
              BoxError::Code::invalidPublicKey);
}
