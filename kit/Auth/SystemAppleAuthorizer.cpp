#include "kit/Auth/SystemAppleAuthorizer.hpp"

#include "kit/Auth/AppleAuthorizationError.hpp"

// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace zentrova::kit {

platform::Async<AppleAuthorization> SystemAppleAuthorizer::authorize(std::string) {
    throw AppleAuthorizationError::unavailable(std::string(unavailableReason));
    co_return AppleAuthorization{};
}

} // namespace zentrova::kit
