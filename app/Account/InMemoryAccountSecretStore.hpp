#pragma once
// The account secret held in memory, for tests and previews in the keychain store's place. Copies
// share one value: what one copy saves or removes, every other copy sees. Never throws.

#include "app/Account/AccountSecretStoring.hpp"

#include <memory>

namespace zentrova::app {

class InMemoryAccountSecretStore final : public AccountSecretStoring {
public:
    InMemoryAccountSecretStore();
    InMemoryAccountSecretStore(const InMemoryAccountSecretStore& other);
    InMemoryAccountSecretStore& operator=(const InMemoryAccountSecretStore& other);

    void save(platform::ByteView secret) override;
    std::optional<kit::SecureSecret> load() override;
    void remove() override;

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace zentrova::app
