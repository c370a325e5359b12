/*
 * Checks the account secret's length before sealing it to the terminal's key, so a wrong length is
 * reported ahead of any Box error.
 */
#include "kit/Crypto/TerminalAuthAnswer.hpp"

#include "kit/Crypto/Box.hpp"
#include "kit/Crypto/KeyDerivation.hpp"

namespace zentrova::kit {

platform::Bytes TerminalAuthAnswer::v1(platform::ByteView accountSecret,
                                       platform::ByteView terminalPublicKey) {
    if (accountSecret.size() != KeyDerivation::accountSecretByteCount)
        throw KeyDerivationError();
    return Box::encrypt(accountSecret, terminalPublicKey);
}

} // namespace zentrova::kit
