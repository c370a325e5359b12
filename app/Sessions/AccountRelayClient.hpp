#pragma once
// The relay client a service of the application uses for an account: the account's server and its
// token, over the one relay session that the application graph hands every service.

#include "app/Sessions/UsageAccountContext.hpp"

#include <memory>

namespace zentrova::kit {
class PeltoAPI;
} // namespace zentrova::kit
namespace zentrova::platform {
class HttpSession;
} // namespace zentrova::platform

namespace zentrova::app {

/// A new client for `account` over `session`; throws std::invalid_argument without a session.
std::shared_ptr<kit::PeltoAPI> accountRelayClient(const UsageAccountContext& account,
                                                  const std::shared_ptr<platform::HttpSession>& session);

} // namespace zentrova::app
