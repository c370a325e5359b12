#pragma once
// Credentials kept in process memory only (the e-mail login's flows use one). Copies share one
// state, so credentials saved through one copy are loaded through every other; usable from any
// thread. Never fails.

#include "kit/Auth/CredentialStore.hpp"

#include <memory>
#include <mutex>

namespace zentrova::kit {

class InMemoryCredentialStore final : public CredentialStore {
public:
    InMemoryCredentialStore();
    /// A store over the same state as `other`.
    InMemoryCredentialStore(const InMemoryCredentialStore& other);

    void save(const Credentials& credentials) override;
    std::optional<Credentials> load() override;
    void remove() override;

private:
    struct State {
        std::mutex lock;
        std::optional<Credentials> value;
    };
    std::shared_ptr<State> state_;
};

} // namespace zentrova::kit
