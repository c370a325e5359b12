#pragma once
// The download of the public model price list.

#include "platform/runtime/Async.hpp"

#include <string>

namespace zentrova::app {

class UsagePriceFetching {
public:
    virtual ~UsagePriceFetching() = default;
    /// The list's body. Throws UsagePriceFetchError or the HTTP layer's errors.
    virtual platform::Async<std::string> fetchLiteLLM() const = 0;
};

} // namespace zentrova::app
