#pragma once
// The relay client a service of the application uses for an account: the account's server and its
// token, over the one relay session that the application graph hands every service, its retries
// waiting on the service's sleeper.

#include "app/Sessions/UsageAccountContext.hpp"

#include <memory>

namespace zentrova::kit {
class PeltoAPI;
} // namespace zentrova::kit
namespace zentrova::platform {
class HttpSession;
class Sleeper;
} // namespace zentrova::platform

namespace zentrova::app {

/// A new client for `account` over `session`, whose retries wait on `sleeper` (and hold it); throws
/// std::invalid_argument without a session or a sleeper.
std::shared_ptr<kit::PeltoAPI> accountRelayClient(const UsageAccountContext& account,
                                                  const std::shared_ptr<platform::HttpSession>& session,
                                                  const std::shared_ptr<platform::Sleeper>& sleeper);

} // namespace zentrova::app
