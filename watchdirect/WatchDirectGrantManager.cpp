/*
 * Holds the watch's current grant in memory, backed by a store, and tells whether the direct link
 * can be used. The constructor loads the stored grant, receive replaces or removes it, and
 * availability judges it anew at each call against the given time. One lock guards the grant and
 * the two refusal flags, which live only in memory and start afresh with a new manager.
 */
#include "watchdirect/WatchDirectGrantManager.hpp"

#include "watchkit/WatchKitResources.hpp"

namespace zentrova::watchdirect {

std::optional<std::string> WatchDirectAvailabilities::note(WatchDirectAvailability availability) {
    switch (availability) {
    case WatchDirectAvailability::noSecureStorage:
        return watch::trWatch("手表未设密码，需 iPhone 在身边");
    case WatchDirectAvailability::needsPhoneSync:
        return watch::trWatch("需要 iPhone 同步后才能直连");
    default:
        return std::nullopt;
    }
}

WatchDirectGrantManager::WatchDirectGrantManager(std::shared_ptr<WatchDirectGrantStore> store)
    : store_(std::move(store)) {
    std::lock_guard guard(lock_);
    grant_ = store_->load();
}

std::optional<WatchDirectGrant> WatchDirectGrantManager::current() const {
    std::lock_guard guard(lock_);
    return grant_;
}

WatchDirectGrantManager::Outcome WatchDirectGrantManager::receive(const WatchDirectGrant& grant,
                                                                  WatchTime now) {
    std::lock_guard guard(lock_);
    // Handled before the validity check, which a revoked grant would always fail. If the held
    // grant has scope a, a revocation for b is ignored, while one for a or with an empty scope
    // removes it.
    if (grant.revoked) {
        // A revocation for another account leaves this account's grant alone.
        if (grant_ && grant_->scope != grant.scope && !grant.scope.empty())
            return Outcome::of(Outcome::Kind::ignored);
        store_->remove();
        grant_.reset();
        tokenRefused_ = false;
        storageRefused_ = false;
        return Outcome::of(Outcome::Kind::revoked);
    }
    if (!grant.isValid(now))
        return Outcome::of(Outcome::Kind::ignored);
    // Copied before the grant is replaced, as the outcome must name the account that was there
    // before.
    std::optional<WatchDirectGrant> previous = grant_;
    // Memory follows the store: the new grant becomes current only after the save has succeeded.
    try {
        store_->save(grant);
    } catch (const WatchDirectStoreError&) {
        storageRefused_ = true;
        grant_.reset();
        return Outcome::of(Outcome::Kind::rejectedByStorage);
    }
    storageRefused_ = false;
    tokenRefused_ = false;
    grant_ = grant;
    if (previous && previous->scope != grant.scope)
        return Outcome::replacedAccount(previous->scope);
    return Outcome::of(Outcome::Kind::stored);
}

// The grant itself stays, so current() still returns it; the flag only changes what availability
// reports until a new grant is stored or access is revoked.
void WatchDirectGrantManager::markTokenRefused() {
    std::lock_guard guard(lock_);
    tokenRefused_ = true;
}

void WatchDirectGrantManager::revoke() {
    std::lock_guard guard(lock_);
    store_->remove();
    grant_.reset();
    storageRefused_ = false;
    tokenRefused_ = false;
}

WatchDirectAvailability WatchDirectGrantManager::availability(const std::optional<std::string>& snapshotScope,
                                                              WatchTime now) const {
    std::lock_guard guard(lock_);
    // Must come first: a refused save also empties the grant, and the next check would report
    // noGrant instead.
    if (storageRefused_)
        return WatchDirectAvailability::noSecureStorage;
    if (!grant_ || grant_->revoked)
        return WatchDirectAvailability::noGrant;
    // Asked before isValid, which is false for an expired grant too and would hide this reason
    // behind noGrant.
    if (now >= grant_->expiresAt)
        return WatchDirectAvailability::expired;
    if (!grant_->isValid(now))
        return WatchDirectAvailability::noGrant;
    if (snapshotScope && !snapshotScope->empty() && *snapshotScope != grant_->scope)
        return WatchDirectAvailability::accountMismatch;
    if (tokenRefused_)
        return WatchDirectAvailability::needsPhoneSync;
    return WatchDirectAvailability::available;
}

} // namespace zentrova::watchdirect
