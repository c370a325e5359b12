#pragma once
// The watch's one owner of the current grant: it loads it from its store, decides what each grant or
// revocation from the phone does, remembers whether the secure storage or the relay refused, and
// tells the watch app whether the direct link may be used now, and if not, why.

#include "watchdirect/WatchDirectGrant.hpp"
#include "watchdirect/WatchDirectGrantStore.hpp"

#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace zentrova::watchdirect {

enum class WatchDirectAvailability {
    available,
    noGrant,
    expired,
    accountMismatch,
    noSecureStorage,
    needsPhoneSync
};

struct WatchDirectAvailabilities {
    static bool isAvailable(WatchDirectAvailability availability) {
        return availability == WatchDirectAvailability::available;
    }
    /// The short note for the screen, in the interface language; none for the other cases.
    static std::optional<std::string> note(WatchDirectAvailability availability);
};

class WatchDirectGrantManager {
public:
    struct Outcome {
        enum class Kind { stored, replacedAccount, revoked, rejectedByStorage, ignored };
        Kind kind = Kind::ignored;
        /// The scope of the grant a `replacedAccount` replaced.
        std::string previousScope;
        static Outcome of(Kind kind) { return {kind, {}}; }
        static Outcome replacedAccount(std::string previousScope) {
            return {Kind::replacedAccount, std::move(previousScope)};
        }
        friend bool operator==(const Outcome&, const Outcome&) = default;
    };

    explicit WatchDirectGrantManager(std::shared_ptr<WatchDirectGrantStore> store);

    std::optional<WatchDirectGrant> current() const;
    Outcome receive(const WatchDirectGrant& grant, WatchTime now);
    /// The relay refused the current grant's token; the phone has to send a new grant.
    void markTokenRefused();
    /// Drops the grant from the store and clears both refusals.
    void revoke();
    WatchDirectAvailability availability(const std::optional<std::string>& snapshotScope,
                                         WatchTime now) const;

private:
    std::shared_ptr<WatchDirectGrantStore> store_;
    mutable std::mutex lock_;
    std::optional<WatchDirectGrant> grant_;
    bool storageRefused_ = false;
    bool tokenRefused_ = false;
};

} // namespace zentrova::watchdirect
