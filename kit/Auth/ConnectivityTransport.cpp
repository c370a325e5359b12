/*
 * Builds the loading error's message from the code, adding a non-empty detail after a colon.
 */
#include "kit/Auth/ConnectivityTransport.hpp"

namespace zentrova::kit {

ConnectivityTransport::LoadingError::LoadingError(int c, const std::string& detail)
    : Error("URL loading failed with code " + std::to_string(c) + (detail.empty() ? "" : ": " + detail))
    , code(c) {}

} // namespace zentrova::kit
