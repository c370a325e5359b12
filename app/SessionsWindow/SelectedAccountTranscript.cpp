/*
 * Opens one account session over the relay. `select` checks the request and the current account,
 * derives the keys, fetches the one session record, decrypts its metadata and returns an access
 * with the transport, crypto and version built from them. `reportDisplayed` runs a fresh `select`
 * and syncs a read mark only if the result still matches the reply that was shown. The account can
 * change while a coroutine is suspended, so `context` is asked again after relay calls and
 * compared with the account they started with.
 */
#include "app/SessionsWindow/SelectedAccountTranscript.hpp"

#include "app/Account/AccountSecretStoring.hpp"
#include "app/Sessions/AccountRelayClient.hpp"
#include "app/SessionsWindow/PeltoAccountTransport.hpp"
#include "kit/API/PeltoAPI.hpp"
#include "kit/Crypto/AccountKeys.hpp"
#include "kit/Crypto/SecureSecret.hpp"
#include "kit/ReadMarks/ReplyReadState.hpp"
#include "kit/ReadMarks/ReplyReadSync.hpp"
#include "kit/Wire/PeltoAPIError.hpp"
#include "platform/http/URLError.hpp"
#include "platform/runtime/Cancellation.hpp"

#include <algorithm>

namespace zentrova::app {

using Issue = AccountTranscriptIssue;

// The lambda shares ownership of both arguments, so the factory may outlive its caller. Each call
// builds a client for the account passed in, so a changed token takes effect at the next call.
SelectedAccountTranscript::TransportFactory
SelectedAccountTranscript::relayTransport(std::shared_ptr<platform::HttpSession> session,
                                          std::shared_ptr<platform::Sleeper> sleeper) {
    return [session = std::move(session), sleeper = std::move(sleeper)](
               const UsageAccountContext& account) -> std::shared_ptr<AccountTranscriptTransport> {
        return std::make_shared<PeltoAccountTransport>(accountRelayClient(account, session, sleeper));
    };
}

bool SelectedAccountTranscript::isValidSessionID(std::string_view id) {
    if (id.empty() || id.size() > 256)
        return false;
    // The test is by byte and independent of the locale: "ab_1-" passes, while "a/b" fails, and so
    // does a non-ASCII letter, whose UTF-8 bytes lie outside these ranges.
    return std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
               c == '-';
    });
}

bool SelectedAccountTranscript::isTransportFailure(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const platform::URLError&) {
        return true;
    } catch (const kit::PeltoAPIError& e) {
        // A PeltoAPIError with another code yields false, so `rethrowMapped` reports it as
        // unavailable and not as offline.
        return e.code == kit::PeltoAPIError::Code::network;
    } catch (...) {
        return false;
    }
}

void SelectedAccountTranscript::rethrowMapped(std::exception_ptr failure,
                                              const std::optional<UsageAccountContext>& inUse) const {
    // Tested before the sorting below, whose last step would otherwise turn a cancellation into an
    // issue.
    if (platform::isCancellation(failure))
        std::rethrow_exception(failure);
    try {
        std::rethrow_exception(failure);
    } catch (const Issue&) {
        throw;
    } catch (const kit::SessionCryptoError& e) {
        // Issues thrown inside this handler leave the function, since sibling handlers do not
        // catch them. Any other crypto code falls out of the try block and ends as unavailable.
        if (e.code == kit::SessionCryptoError::Code::unsupportedVersion)
            throw Issue(Issue::Code::newerVersion);
        if (e.code == kit::SessionCryptoError::Code::tombstoned)
            throw Issue(Issue::Code::removed);
    } catch (...) {
        // Any other failure is sorted below by whether the transport failed.
    }
    if (isTransportFailure(failure)) {
        // Compares the whole context: the same account, or no account both then and now, gives
        // offline. A sign-out or switch during the request gives notSignedIn, because retrying
        // with the old account would not help.
        auto now = context ? context() : std::nullopt;
        throw Issue(now == inUse ? Issue::Code::offline : Issue::Code::notSignedIn);
    }
    throw Issue(Issue::Code::unavailable);
}

// A stored secret wins over the account's own `masterSecret`, which is used only when there is no
// store or the store returns nothing. A stored secret of the wrong length is refused, not replaced
// by the account's.
kit::AccountKeys SelectedAccountTranscript::contentKeys(const UsageAccountContext& account) const {
    std::optional<platform::Bytes> secret;
    try {
        if (secretStore)
            if (auto stored = secretStore->load())
                secret = stored->data();
    } catch (...) {
        // A store that throws ends the derivation here; it does not fall back to `masterSecret`.
        throw Issue(Issue::Code::notSignedIn);
    }
    if (!secret)
        secret = account.masterSecret;
    if (!secret || secret->size() != 32)
        throw Issue(Issue::Code::notSignedIn);
    std::optional<kit::AccountKeys> keys;
    try {
        keys.emplace(*secret);
    } catch (...) {
        throw Issue(Issue::Code::notSignedIn);
    }
    // A secret can have the right length and still belong to another account, so the derived keys
    // must match the public key in the context.
    if (!keys->ownsContentPublicKey(account.contentPublicKey))
        throw Issue(Issue::Code::notSignedIn);
    // Moves the keys out of the optional, which ends with this function.
    return std::move(*keys);
}

platform::Async<SelectedAccountAccess>
SelectedAccountTranscript::select(std::string sessionID,
                                  std::optional<AccountTranscriptVersion> prior) const {
    // Without a session id to ask for or a way to reach the relay there is nothing to read.
    if (!isValidSessionID(sessionID) || !transport)
        throw Issue(Issue::Code::unavailable);
    // This snapshot is the reference for the rest of the call; later answers of `context` are
    // compared with it.
    auto account = context ? context() : std::nullopt;
    if (!account || account->machineId.empty() || account->token.empty())
        throw Issue(Issue::Code::notSignedIn);
    // Refused before any request, so a transcript of one account or computer is never continued
    // with the credentials of another.
    if (prior && (prior->server != account->serverURL || prior->account != account->contentPublicKey ||
                  prior->machine != account->machineId || prior->id != sessionID))
        throw Issue(Issue::Code::notSignedIn);

    std::exception_ptr failure;
    try {
        auto keys = contentKeys(*account);
        auto relay = transport(*account);
        kit::SessionPageQuery query;
        query.ids = std::vector<std::string>{sessionID};
        auto page = co_await relay->sessions(std::move(query));
        co_await platform::throwIfCancelled();
        // The relay answered for the earlier snapshot. If the context differs now in a field its
        // comparison covers, the answer is discarded before anything is decrypted.
        if (auto again = context ? context() : std::nullopt; again != account)
            throw Issue(Issue::Code::unavailable);
        // The answer must hold exactly the requested record: an id listed as absent, an empty
        // page, two records or a different id all end as unavailable.
        if (std::find(page.absent.begin(), page.absent.end(), sessionID) != page.absent.end() ||
            page.sessions.size() != 1 || page.sessions.front().id != sessionID)
            throw Issue(Issue::Code::unavailable);
        const auto& session = page.sessions.front();
        kit::SessionCrypto crypto(keys, session, true);
        auto metadata = crypto.decryptMetadata(session.metadata);
        // Also refuses a record that decrypts but belongs to another computer of the same account.
        if (!metadata || metadata->machineId != account->machineId)
            throw Issue(Issue::Code::unavailable);
        // Initialised by position, so the order must follow the fields of the type. It has to be
        // built before the return below, which moves `metadata` and `crypto` away.
        AccountTranscriptVersion version{
            account->serverURL,
            account->contentPublicKey,
            account->machineId,
            sessionID,
            session.seq,
            session.metadataVersion,
            session.updatedAt,
            SelectedAccountAccess::messageChannelAvailable(session, *metadata, crypto),
            session.dataEncryptionKey};
        co_return SelectedAccountAccess{*account, std::move(relay), std::move(*metadata), std::move(crypto),
                                        std::move(version)};
    } catch (...) {
        failure = std::current_exception();
    }
    // `rethrowMapped` does not return, so the coroutine cannot run off its end without a value.
    rethrowMapped(failure, account);
}

platform::Async<void> SelectedAccountTranscript::reportDisplayed(DisplayedAccountReply reply) const {
    co_await platform::throwIfCancelled();
    // Passing the shown version as `prior` makes `select` refuse another account, computer or
    // session before it asks the relay.
    auto access = co_await select(reply.version.id, reply.version);
    const auto& shown = reply.version;
    auto now = context ? context() : std::nullopt;
    auto store = access.transport ? access.transport->keyValueStore() : nullptr;
    // A reply shown at sequence 12 is not marked once the session stands at 13, since newer
    // content was not on screen. A changed `updatedAt` or metadata version alone does not stop the
    // mark.
    if (access.version.sequence != shown.sequence || access.version.keyMarker != shown.keyMarker ||
        shown.server != access.account.serverURL || shown.account != access.account.contentPublicKey ||
        shown.machine != access.account.machineId || now != access.account || !store)
        throw Issue(Issue::Code::unavailable);
    kit::ReplyReadState state;
    if (!state.record(shown.id, shown.sequence, shown.updatedAt))
        throw Issue(Issue::Code::unavailable);
    auto keys = contentKeys(access.account);
    // Last cancellation check before the sync starts.
    co_await platform::throwIfCancelled();
    kit::ReplyReadSync sync(store, std::move(keys));
    (void)co_await sync.sync(std::move(state));
}

} // namespace zentrova::app
