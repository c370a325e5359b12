#include "app/Sessions/AccountRelayClient.hpp"

#include "kit/API/PeltoAPI.hpp"

#include <stdexcept>

// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace zentrova::app {

std::shared_ptr<kit::PeltoAPI> accountRelayClient(const UsageAccountContext& account,
                                                  const std::shared_ptr<platform::HttpSession>& session,
                                                  const std::shared_ptr<platform::Sleeper>& sleeper) {
    if (!session)
        throw std::invalid_argument("a relay client needs the application's relay session");
    if (!sleeper)
        throw std::invalid_argument("a relay client needs the service's sleeper");
    std::string token = account.token;
    return std::make_shared<kit::PeltoAPI>(
        account.serverURL, [token]() -> platform::Async<std::string> { co_return token; }, session, sleeper,
        kit::PeltoAPILogger::disabled());
}

} // namespace zentrova::app
