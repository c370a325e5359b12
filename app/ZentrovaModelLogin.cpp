#include "app/ZentrovaModel.hpp"
#include "kit/Credentials/Credentials.hpp"
#include "kit/Crypto/SecureSecret.hpp"

namespace zentrova::app {

platform::Async<void> ZentrovaModel::storeLogin(kit::Credentials, std::shared_ptr<kit::SecureSecret>,
                                                std::optional<std::string>) {
    co_return;
}

void ZentrovaModel::signOutThisMac(bool) {}

} // namespace zentrova::app
