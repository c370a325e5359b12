#include "kit/Auth/PeltoAuthError.hpp"

namespace zentrova::kit {

namespace {

const char* describe(PeltoAuthError::Code code) {
    switch (code) {
    case PeltoAuthError::Code::invalidSecret:
        return "invalidSecret";
    case PeltoAuthError::Code::invalidResponse:
        return "invalidResponse";
    case PeltoAuthError::Code::invalidServerURL:
        return "invalidServerURL";
    }
    return "PeltoAuthError";
}

} // namespace

PeltoAuthError::PeltoAuthError(Code c)
    : Error(describe(c))
    , code(c) {}

} // namespace zentrova::kit
