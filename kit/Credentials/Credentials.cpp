/*
 * Builds the printable form of a login with fixed text in place of both secrets; an absent login
 * method or device ID prints as "nil".
 */
#include "kit/Credentials/Credentials.hpp"

namespace zentrova::kit {

std::string Credentials::description() const {
    return "Credentials(token: <redacted>, secret: <redacted>, serverURL: " + serverURL.string() +
           ", loginMethod: " + loginMethod.value_or("nil") + ", deviceID: " + deviceID.value_or("nil") + ")";
}

} // namespace zentrova::kit
