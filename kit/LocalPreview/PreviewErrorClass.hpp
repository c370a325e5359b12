#pragma once
// Sorts any failure of a remote listing or file read into what the read pipeline does next: switch
// away from a silent session, try again, or give up.

#include <exception>

namespace zentrova::kit {

enum class PreviewErrorClass {
    /// The session did not answer in time or is not there: the daemon route may take over.
    sessionSilent,
    /// A passing fault of the channel: worth another attempt on the same route.
    transient,
    /// Retrying will not help.
    permanent,
};

struct PreviewErrorClassifier {
    /// The class of `error`; `permanent` for anything not recognised (and for a null pointer).
    static PreviewErrorClass classify(const std::exception_ptr& error);
};

} // namespace zentrova::kit
