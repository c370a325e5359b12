/*
 * Stands between the program and the keychain so that a test process does not reach real items. A
 * Gate combines two facts, whether this is a test process and which backend to use, and makes all
 * decisions from them. The static functions build a fresh Gate for each call from the process
 * state and the shared backend slot, then forward to it. Service names are checked by permits,
 * require and requireOrDie; the item calls do not look at the name and refuse everything in a test
 * process.
 */
#include "domain/Migration/KeychainGuard.hpp"

#include "domain/Security/ViolationHandlers.hpp"
#include "domain/TestNetworkIsolation.hpp"

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace zentrova::domain {

using platform::KeychainStatus;

namespace {

std::string refusalText(const std::string& service) {
    return "KEYCHAIN GUARD: refused real service '" + service + "' in a test process";
}

// The backend shared by the whole process. The mutex guards the pointer only, not the calls made
// through it.
struct SystemBackendSlot {
    std::mutex mutex;
    std::shared_ptr<platform::KeychainBackend> backend;
};

SystemBackendSlot& systemSlot() {
    static SystemBackendSlot slot;
    return slot;
}

} // namespace

// The base class is initialised before the member, so the text is built from s before s is moved
// into service.
KeychainGuard::Refused::Refused(std::string s)
    : Error(refusalText(s))
    , service(std::move(s)) {}

KeychainGuard::Gate::Gate(bool testProcess, std::shared_ptr<platform::KeychainBackend> backend)
    : testProcess_(testProcess)
    , backend_(std::move(backend)) {}

// Outside a test process every service passes; inside one, only names that isThrowaway accepts.
bool KeychainGuard::Gate::permits(std::string_view service) const {
    return !testProcess_ || isThrowaway(service);
}

// The recoverable form: the refusal goes to stderr first, so it is visible even if a caller
// catches the exception and drops it.
void KeychainGuard::Gate::require(const std::string& service) const {
    if (permits(service))
        return;
    std::fprintf(stderr, "%s\n", refusalText(service).c_str());
    std::fflush(stderr);
    throw Refused(service);
}

// For callers that cannot handle an exception. It may still return after a refusal, when a handler
// is set, so returning does not prove that the service was permitted.
void KeychainGuard::Gate::requireOrDie(const std::string& service, std::source_location where) const {
    if (permits(service))
        return;
    std::string text = refusalText(service);
    std::fprintf(stderr, "%s\n", text.c_str());
    // The one-machine mode's handler replaces the stop: the item calls of a test process refuse.
    if (auto handler = ViolationHandlers::keychain()) {
        std::fflush(stderr);
        (*handler)(service, text);
        return;
    }
    std::fprintf(stderr, "Fatal error: %s: file %s, line %u\n", text.c_str(), where.file_name(),
                 static_cast<unsigned>(where.line()));
    // abort need not flush open streams, so the message is pushed out first.
    std::fflush(stderr);
    std::abort();
}

// Returns true when the caller must stop, and reports the name of the refused call.
bool KeychainGuard::Gate::blocked(std::string_view call) const {
    if (!testProcess_)
        return false;
    // The precision argument bounds the read, because a string_view need not end in a null
    // character.
    std::fprintf(stderr,
                 "KEYCHAIN GUARD: %.*s blocked in a macOS test process (no login keychain from tests)\n",
                 static_cast<int>(call.size()), call.data());
    std::fflush(stderr);
    return true;
}

// Shows the pattern of all item calls: the test-process check comes before the backend is touched,
// so even a throwaway service gets interactionNotAllowed there. Elsewhere a missing backend gives
// notAvailable, and otherwise the backend's status is passed on unchanged.
KeychainStatus KeychainGuard::Gate::itemAdd(const platform::KeychainRecord& record) const {
    if (blocked("SecItemAdd"))
        return KeychainStatus::interactionNotAllowed;
    return backend_ ? backend_->add(record) : KeychainStatus::notAvailable;
}

KeychainStatus KeychainGuard::Gate::itemUpdate(const platform::KeychainQuery& query,
                                               const platform::KeychainChanges& changes) const {
    if (blocked("SecItemUpdate"))
        return KeychainStatus::interactionNotAllowed;
    return backend_ ? backend_->update(query, changes) : KeychainStatus::notAvailable;
}

// Reads a single record through the backend's read, while the overload below uses list. When the
// call is refused or there is no backend, result is left untouched, so check the status before
// using it.
KeychainStatus KeychainGuard::Gate::itemCopy(const platform::KeychainQuery& query,
                                             platform::KeychainRecord* result) const {
    if (blocked("SecItemCopyMatching"))
        return KeychainStatus::interactionNotAllowed;
    return backend_ ? backend_->read(query, result) : KeychainStatus::notAvailable;
}

KeychainStatus KeychainGuard::Gate::itemCopy(const platform::KeychainQuery& query,
                                             std::vector<platform::KeychainRecord>* result) const {
    if (blocked("SecItemCopyMatching"))
        return KeychainStatus::interactionNotAllowed;
    return backend_ ? backend_->list(query, result) : KeychainStatus::notAvailable;
}

KeychainStatus KeychainGuard::Gate::itemDelete(const platform::KeychainQuery& query) const {
    if (blocked("SecItemDelete"))
        return KeychainStatus::interactionNotAllowed;
    return backend_ ? backend_->remove(query) : KeychainStatus::notAvailable;
}

bool KeychainGuard::isActive() {
    return TestNetworkIsolation::isTestProcess();
}

// The exact opposite of isActive: false in every test process, with no setting that changes it.
bool KeychainGuard::realKeychainUsableInTests() {
    return !isActive();
}

// Compares whole pieces between dots, case-sensitively. "app.tests.cache" is split into "app" and
// then "tests", which matches; "app.testing" has no matching piece and is refused, as is an empty
// name.
bool KeychainGuard::isThrowaway(std::string_view service) {
    while (true) {
        auto dot = service.find('.');
        std::string_view piece = service.substr(0, dot);
        if (piece == "test" || piece == "tests")
            return true;
        if (dot == std::string_view::npos)
            return false;
        // Drops the piece just checked and its dot. A name ending in a dot leaves an empty piece,
        // which fails the comparison and ends the loop on the next pass.
        service.remove_prefix(dot + 1);
    }
}

// Affects gates made afterwards; a Gate that already exists keeps the backend it was built with.
// Passing null makes later item calls outside tests return notAvailable.
void KeychainGuard::setSystemBackend(std::shared_ptr<platform::KeychainBackend> backend) {
    auto& slot = systemSlot();
    std::lock_guard lock(slot.mutex);
    slot.backend = std::move(backend);
}

KeychainGuard::Gate KeychainGuard::processGate() {
    auto& slot = systemSlot();
    std::lock_guard lock(slot.mutex);
    // The Gate takes its own shared_ptr and the lock ends on return, so a backend call runs
    // unlocked, and the backend stays alive even if it is replaced meanwhile.
    return Gate(isActive(), slot.backend);
}

bool KeychainGuard::permits(std::string_view service) {
    return processGate().permits(service);
}

void KeychainGuard::require(const std::string& service) {
    processGate().require(service);
}

// The location is passed on explicitly, so the fatal message names the place given by the caller
// and not this forwarding line.
void KeychainGuard::requireOrDie(const std::string& service, std::source_location where) {
    processGate().requireOrDie(service, where);
}

KeychainStatus KeychainGuard::itemAdd(const platform::KeychainRecord& record) {
    return processGate().itemAdd(record);
}

KeychainStatus KeychainGuard::itemUpdate(const platform::KeychainQuery& query,
                                         const platform::KeychainChanges& changes) {
    return processGate().itemUpdate(query, changes);
}

KeychainStatus KeychainGuard::itemCopy(const platform::KeychainQuery& query,
                                       platform::KeychainRecord* result) {
    return processGate().itemCopy(query, result);
}

KeychainStatus KeychainGuard::itemCopy(const platform::KeychainQuery& query,
                                       std::vector<platform::KeychainRecord>* result) {
    return processGate().itemCopy(query, result);
}

KeychainStatus KeychainGuard::itemDelete(const platform::KeychainQuery& query) {
    return processGate().itemDelete(query);
}

} // namespace zentrova::domain
