/*
 * Turns a case and its number into the diagnostic text of the base Error and keeps both for
 * comparison.
 */
#include "kit/Wire/ServerConnectivityError.hpp"

#include <string>

namespace zentrova::kit {

namespace {

std::string describe(ServerConnectivityError::Code code, int value) {
    switch (code) {
    case ServerConnectivityError::Code::unreachable:
        return "server unreachable (URL error " + std::to_string(value) + ")";
    case ServerConnectivityError::Code::badStatus:
        return "server answered with status " + std::to_string(value);
    case ServerConnectivityError::Code::notPeltoServer:
        return "not a relay server";
    }
    return "ServerConnectivityError";
}

} // namespace

// The text is made from the parameters, because the base is initialised before the members code
// and value.
ServerConnectivityError::ServerConnectivityError(Code c, int v)
    : Error(describe(c, v))
    , code(c)
    , value(v) {}

} // namespace zentrova::kit
