#pragma once
// Session keys kept in memory, for tests and for builds without a keychain. `setFailure` makes every
// operation throw that error and change nothing until it is cleared.

#include "kit/Sync/SessionKeysStore.hpp"

#include <exception>
#include <mutex>

namespace zentrova::kit {

class InMemorySessionKeysStore final : public SessionKeysStore {
public:
    explicit InMemorySessionKeysStore(std::map<std::string, std::string> initial = {});

    std::map<std::string, std::string> loadSessionKeys() override;
    void saveSessionKeys(const std::map<std::string, std::string>& keys) override;
    void deleteSessionKeys() override;

    /// The error every operation raises from now on; a null pointer clears it.
    void setFailure(std::exception_ptr failure);

private:
    void throwIfFailing() const;

    mutable std::mutex mutex_;
    std::map<std::string, std::string> value_;
    std::exception_ptr failure_;
};

} // namespace zentrova::kit
