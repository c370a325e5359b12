/*
 * Keeps one process-wide slot for each handler type, holding a shared pointer behind a mutex.
 * Setters replace the pointer and getters copy it out, so a guard can go on running a handler that
 * another thread swaps or clears meanwhile. A null pointer means that no handler is set.
 */
#include "domain/Security/ViolationHandlers.hpp"

#include "domain/TestNetworkIsolation.hpp"

#include <mutex>

namespace zentrova::domain {

namespace {

// The handler's type alone picks the slot, so two handler kinds with the same std::function
// signature would share one.
template <typename Handler>
class Slot {
public:
    /// Never destroyed: a guard on the pool may still read it while the process exits.
    static Slot& process() {
        static auto* slot = new Slot();
        return *slot;
    }
    void set(Handler handler) {
        std::lock_guard lock(mutex_);
        // An empty function is stored as a null pointer, so passing nullptr to a setter clears the
        // slot.
        handler_ = handler ? std::make_shared<const Handler>(std::move(handler)) : nullptr;
    }
    std::shared_ptr<const Handler> get() const {
        std::lock_guard lock(mutex_);
        return handler_;
    }

private:
    mutable std::mutex mutex_;
    std::shared_ptr<const Handler> handler_;
};

} // namespace

void ViolationHandlers::setNetwork(Network handler) {
    Slot<Network>::process().set(std::move(handler));
}

std::shared_ptr<const ViolationHandlers::Network> ViolationHandlers::network() {
    return Slot<Network>::process().get();
}

void ViolationHandlers::setFileLocation(FileLocation handler) {
    Slot<FileLocation>::process().set(std::move(handler));
}

std::shared_ptr<const ViolationHandlers::FileLocation> ViolationHandlers::fileLocation() {
    return Slot<FileLocation>::process().get();
}

void ViolationHandlers::setKeychain(Keychain handler) {
    Slot<Keychain>::process().set(std::move(handler));
}

std::shared_ptr<const ViolationHandlers::Keychain> ViolationHandlers::keychain() {
    return Slot<Keychain>::process().get();
}

bool ViolationHandlers::refusesWithoutStop(const std::optional<platform::Url>& url) {
    // Without a network handler the URL is not examined at all.
    return network() != nullptr && TestNetworkIsolation::violation(url).has_value();
}

} // namespace zentrova::domain
