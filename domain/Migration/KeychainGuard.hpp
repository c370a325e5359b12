#pragma once
// The only way to the keychain: every credential store and the identity migration call these
// wrappers. Outside a test process they pass straight to the system keychain backend; in a test
// process nothing reaches it: the item calls are blocked with errSecInteractionNotAllowed and only
// throwaway services (a dot-separated piece "test" or "tests") pass the service check.

#include "platform/Error.hpp"
#include "platform/keychain/KeychainBackend.hpp"

#include <memory>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova::domain {

struct KeychainGuard {
    /// A real service was named in a test process.
    class Refused : public Error {
    public:
        explicit Refused(std::string service);
        std::string service;
        friend bool operator==(const Refused& a, const Refused& b) { return a.service == b.service; }
    };

    /// The guard's decisions for one kind of process over one backend. The static wrappers below use
    /// the process's gate; tests build gates of their own to check both kinds of process.
    class Gate {
    public:
        /// `backend` may be null: every item call then answers `notAvailable`.
        Gate(bool testProcess, std::shared_ptr<platform::KeychainBackend> backend);

        bool isActive() const { return testProcess_; }
        /// The backend the item calls reach (null: they answer `notAvailable`).
        const std::shared_ptr<platform::KeychainBackend>& backend() const { return backend_; }
        bool permits(std::string_view service) const;
        /// Throws Refused (after writing the refusal line to standard error) for a real service in
        /// a test process.
        void require(const std::string& service) const;
        /// Like `require`, but stops the process instead of throwing.
        void requireOrDie(const std::string& service, std::source_location where) const;

        platform::KeychainStatus itemAdd(const platform::KeychainRecord& record) const;
        platform::KeychainStatus itemUpdate(const platform::KeychainQuery& query,
                                            const platform::KeychainChanges& changes) const;
        /// The first match; `*result` stays untouched unless the call succeeds.
        platform::KeychainStatus itemCopy(const platform::KeychainQuery& query,
                                          platform::KeychainRecord* result) const;
        /// Every match.
        platform::KeychainStatus itemCopy(const platform::KeychainQuery& query,
                                          std::vector<platform::KeychainRecord>* result) const;
        platform::KeychainStatus itemDelete(const platform::KeychainQuery& query) const;

    private:
        bool blocked(std::string_view call) const;
        bool testProcess_;
        std::shared_ptr<platform::KeychainBackend> backend_;
    };

    /// True in a test process.
    static bool isActive();
    /// False in a test process, true otherwise.
    static bool realKeychainUsableInTests();
    /// True when a piece of the service name split on "." (empty pieces dropped) is exactly "test"
    /// or "tests".
    static bool isThrowaway(std::string_view service);
    static bool permits(std::string_view service);
    static void require(const std::string& service);
    static void requireOrDie(const std::string& service,
                             std::source_location where = std::source_location::current());

    static platform::KeychainStatus itemAdd(const platform::KeychainRecord& record);
    static platform::KeychainStatus itemUpdate(const platform::KeychainQuery& query,
                                               const platform::KeychainChanges& changes);
    static platform::KeychainStatus itemCopy(const platform::KeychainQuery& query,
                                             platform::KeychainRecord* result);
    static platform::KeychainStatus itemCopy(const platform::KeychainQuery& query,
                                             std::vector<platform::KeychainRecord>* result);
    static platform::KeychainStatus itemDelete(const platform::KeychainQuery& query);

    /// Installs the system keychain (the Secret Service backend) that the wrappers use outside a
    /// test process. Set once at start-up, before the identity migration runs; until then every
    /// item call answers `notAvailable`.
    static void setSystemBackend(std::shared_ptr<platform::KeychainBackend> backend);
    /// The gate of this process over the installed system backend.
    static Gate processGate();
};

} // namespace zentrova::domain
