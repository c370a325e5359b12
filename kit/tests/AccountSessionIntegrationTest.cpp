// The account session's flows end to end: the session over the real client, the local relay's
// account routes, an in-memory credential store and device id.

#include "kit/Auth/AccountFingerprint.hpp"
#include "kit/Auth/AccountSession.hpp"
#include "kit/Auth/InMemoryCredentialStore.hpp"
#include "kit/Auth/InMemoryDeviceIDStorage.hpp"
#include "kit/Crypto/Base64Coding.hpp"
#include "kit/Wire/PeltoAPIError.hpp"
#include "kit/tests/AccountTestSupport.hpp"
#include "kit/tests/SystemRealtimeEnvironment.hpp"
#include "platform/SecureRandom.hpp"

#include <gtest/gtest.h>

using namespace zentrova::kit;
using namespace zentrova::kit::testsupport;
using namespace zentrova::platform;
using namespace std::chrono_literals;
using Code = AccountError::Code;

namespace {

// Long enough for the relay's password rule, which refuses "short" in the reset test.
const std::string password = "correct horse battery";

/// A store whose reads fail, as an unreadable keychain item does.
class UnreadableStore final : public CredentialStore {
public:
    // Writing and removing fail as well, so a flow cannot get past this store by replacing what it
    // holds.
    void save(const Credentials&) override { throw std::runtime_error("unreadable"); }
    std::optional<Credentials> load() override { throw std::runtime_error("unreadable"); }
    void remove() override { throw std::runtime_error("unreadable"); }
};

// Adds simulated devices and sessions to the relay fixture. Tests drive the session for sign-in
// flows and the bare client for calls that need only a token, then look at the stores and the
// relay's request log to see what was kept and sent.
class AccountSessionIntegrationTest : public AccountRelayTest {
protected:
    // One simulated machine. Its parts are shared pointers, so several sessions made from the same
    // Device see the same credentials, backup and local id, while a second Device stands for
    // another machine with nothing in common.
    struct Device {
        std::shared_ptr<InMemoryCredentialStore> store = std::make_shared<InMemoryCredentialStore>();
        std::shared_ptr<InMemoryCredentialStore> backup = std::make_shared<InMemoryCredentialStore>();
        std::shared_ptr<InMemoryDeviceIDStorage> ids = std::make_shared<InMemoryDeviceIDStorage>();
    };

    // Builds a session on the device's stores. Without a guard the device's own store decides
    // whether an earlier identity blocks sign-in; with one, the guard decides. Passing false for
    // the last argument leaves the session without a backup, which makes migration refuse. The
    // fixed kind, name and version are what the device list test expects back.
    AccountSession session(const Device& device, std::shared_ptr<CredentialStore> guard = nullptr,
                           bool withBackup = true) {
        return AccountSession(api, device.store, DeviceIdentity(device.ids), server(),
                              DeviceDescriptor::Kind::macApp, "Build machine", std::string("1.4.0"),
                              std::move(guard), withBackup ? device.backup : nullptr);
    }
    // Runs the operation and hands back its outcome. The lambdas passed in capture their session
    // by reference, so that session must be a local that lives until this returns.
    Outcome<Credentials> flow(std::function<Async<Credentials>()> operation) {
        return run<Credentials>(std::move(operation));
    }
    /// The underlying case of a flow's failure.
    static std::optional<Code> refused(const Outcome<Credentials>& outcome) {
        // A failure of another type, or a success, gives an empty optional, which no expected code
        // equals.
        auto error = outcome.errorAs<AccountFlowError>();
        if (!error)
            return std::nullopt;
        // Checks on every refused flow that the message shown to the user belongs to the
        // underlying error. EXPECT is needed because ASSERT works only in functions returning
        // void.
        EXPECT_EQ(error->message, AccountSession::message(error->underlying));
        return error->underlying.code;
    }
    /// Registers `email` on `device` through an e-mailed code.
    Credentials registered(const Device& device, const std::string& email) {
        EXPECT_TRUE(
            value(done([&] { return api->requestEmailCode(email, EmailCodePurpose::registration); })));
        // Read only after the request has succeeded, since the code comes from the mail which that
        // request caused.
        auto code = emailCode(email);
        auto s = session(device);
        return value(flow([&] { return s.registerAccount(email, code, password); }));
    }
    /// An identity of the earlier product held by `device` and known to the relay.
    Credentials earlierIdentity(const Device& device, const std::string& token, Json extra = Json::object(),
                                const std::string& serverPath = "") {
        auto bytes = SecureRandom::bytes(32);
        // The two empty optionals are the login method and the device id, which current
        // credentials carry.
        Credentials earlier{token, textOf(bytes), server(serverPath), std::nullopt, std::nullopt};
        extra["token"] = token;
        extra["secret"] = Base64Coding::encode(bytes);
        hook("/__account/legacy", extra);
        device.store->save(earlier);
        return earlier;
    }
    // Taken before and after a flow, the count shows whether it made a call.
    std::size_t requestCount() const { return requests().size(); }

    // Initialised once the base class is constructed but before SetUp runs, so client() must work
    // from what the base constructor prepared.
    std::shared_ptr<AccountClient> api = client();
};

} // namespace

TEST_F(AccountSessionIntegrationTest, RegisterLogInResetAndChangeThePassword) {
    Device mac;
    auto first = registered(mac, "ada@example.com");
    EXPECT_EQ(first.loginMethod, "email");
    EXPECT_EQ(first.serverURL, server());
    EXPECT_EQ(first.secret.size(), 32u);
    // Stops before the optional is dereferenced.
    ASSERT_TRUE(first.deviceID);
    EXPECT_TRUE(first.deviceID->starts_with("dev-")) << "the id the service gave, not the local one";
    EXPECT_EQ(mac.store->load(), first);

    // The registration published the Ed25519 key of the secret it kept.
    Json registration;
    // Goes through the whole log and keeps the body of the last registration found.
    for (const auto& request : requests())
        if (request["path"] == "/v1/kx/account/register")
            registration = json::parse(request["body"].get<std::string>());
    auto published = Base64Coding::decode(registration["publicKey"].get<std::string>());
    // Compares fingerprints from two directions, one derived from the kept secret and one from the
    // published key, so they agree only if the device kept the secret that belongs to that key.
    EXPECT_EQ(AccountFingerprint::make(first.secret), AccountFingerprint::ofPublicKey(textOf(published)));
    // The request carries the device's local id, whereas the stored credentials hold the id that
    // the service assigned.
    EXPECT_EQ(registration["device"]["id"], DeviceIdentity(mac.ids).deviceID());
    EXPECT_EQ(registration["device"]["kind"], "mac_app");

    auto s = session(mac);
    // Each login brings a new token, but the secret belongs to the account and comes back
    // unchanged.
    auto again = value(flow([&] { return s.login("ada@example.com", password); }));
    EXPECT_NE(again.token, first.token);
    EXPECT_EQ(again.secret, first.secret);
    EXPECT_EQ(again.deviceID, first.deviceID) << "the same local device keeps its service id";
    EXPECT_EQ(refused(flow([&] { return s.login("ada@example.com", "wrong password"); })),
              Code::invalidCredentials);

    // A reset with an e-mailed code signs in with the new password.
    EXPECT_TRUE(
        value(done([&] { return api->requestEmailCode("ada@example.com", EmailCodePurpose::reset); })));
    auto code = emailCode("ada@example.com");
    // The order matters: a wrong code and then a weak password are refused first, and the same
    // mailed code still works afterwards, so neither refusal uses it up.
    EXPECT_EQ(
        refused(flow([&] { return s.resetPassword("ada@example.com", "000000x", "another long one"); })),
        Code::codeInvalid);
    EXPECT_EQ(refused(flow([&] { return s.resetPassword("ada@example.com", code, "short"); })),
              Code::weakPassword);
    auto reset = value(flow([&] { return s.resetPassword("ada@example.com", code, "another long one"); }));
    EXPECT_EQ(reset.loginMethod, "email");
    EXPECT_EQ(mac.store->load(), reset);

    // This goes through the client with the token from the reset, which is the latest one issued.
    EXPECT_TRUE(value(
        done([&] { return api->changePassword(reset.token, "another long one", "the third password"); })));
    EXPECT_EQ(refused(flow([&] { return s.login("ada@example.com", "another long one"); })),
              Code::invalidCredentials);
    // The secret has now outlived a reset and a password change.
    EXPECT_EQ(value(flow([&] { return s.login("ada@example.com", "the third password"); })).secret,
              first.secret);
}

TEST_F(AccountSessionIntegrationTest, AnExpiredCodeOrAnExistingAccountIsRefused) {
    Device mac;
    EXPECT_TRUE(
        value(done([&] { return api->requestEmailCode("bo@example.com", EmailCodePurpose::registration); })));
    auto code = emailCode("bo@example.com");
    // Moves the relay's clock instead of waiting: 11 * 60 * 1000 is 660,000 ms, or eleven minutes,
    // enough for the code to expire.
    hook("/__account/clock", {{"advanceMs", 11 * 60 * 1000}});
    auto s = session(mac);
    EXPECT_EQ(refused(flow([&] { return s.registerAccount("bo@example.com", code, password); })),
              Code::codeInvalid);
    // A refused registration must leave nothing in the store, or the device would seem signed in.
    EXPECT_FALSE(mac.store->load());

    // Requests its own code after the clock has moved, so that one is still valid.
    registered(mac, "bo@example.com");
    EXPECT_TRUE(
        value(done([&] { return api->requestEmailCode("bo@example.com", EmailCodePurpose::registration); })));
    // A fresh code makes sure the refusal comes from the existing account and not from a stale
    // code.
    code = emailCode("bo@example.com");
    EXPECT_EQ(refused(flow([&] { return s.registerAccount("bo@example.com", code, password); })),
              Code::accountExists);
    // A direct client call fails with a plain AccountError; only the session's flows wrap it in an
    // AccountFlowError.
    EXPECT_EQ(failure(done([&] { return api->requestEmailCode("not an address", EmailCodePurpose::reset); })),
              AccountError(Code::emailInvalid));
}

TEST_F(AccountSessionIntegrationTest, AppleSignInRegistersOnceAndLogsInAfterwards) {
    Device phone;
    auto s = session(phone);
    // Login does not create an account on the fly: an unknown Apple subject is reported so that
    // the caller can register it.
    EXPECT_EQ(refused(flow([&] { return s.appleLogin("apple-test:subject-1", "nonce-1"); })),
              Code::appleNotRegistered);
    EXPECT_EQ(refused(flow([&] { return s.appleLogin("forged", "nonce-1"); })), Code::appleRejected);
    auto created = value(flow([&] { return s.appleRegister("apple-test:subject-1", "nonce-2"); }));
    EXPECT_EQ(created.loginMethod, "apple");
    ASSERT_TRUE(created.deviceID);
    // The same subject with a new nonce finds the same account, so secret and device id match
    // those of the registration.
    auto back = value(flow([&] { return s.appleLogin("apple-test:subject-1", "nonce-3"); }));
    EXPECT_EQ(back.secret, created.secret);
    EXPECT_EQ(back.deviceID, created.deviceID);
    // Registering a known subject again is refused and does not turn into a login.
    EXPECT_EQ(refused(flow([&] { return s.appleRegister("apple-test:subject-1", "nonce-4"); })),
              Code::accountExists);
}

TEST_F(AccountSessionIntegrationTest, DevicesAreListedAndRevoked) {
    Device mac;
    Device phone;
    auto macCredentials = registered(mac, "cy@example.com");
    auto p = session(phone);
    // Signing in on a second Device adds a second entry to the account, because its local id
    // differs.
    auto phoneCredentials = value(flow([&] { return p.login("cy@example.com", password); }));

    auto listed = value(run<std::vector<AccountDevice>>([&] { return api->devices(macCredentials.token); }));
    ASSERT_EQ(listed.size(), 2u);
    // The list puts the registering device first, and the "current" flag follows the token used
    // for the call, here the Mac's.
    EXPECT_EQ(listed[0].id, *macCredentials.deviceID);
    EXPECT_TRUE(listed[0].current);
    EXPECT_FALSE(listed[1].current);
    // Both sessions use the fixture's fixed descriptor, so even the one called phone is listed as
    // a Mac app.
    EXPECT_EQ(listed[1].kind, "mac_app");
    EXPECT_EQ(listed[1].name, "Build machine");
    EXPECT_EQ(listed[1].appVersion, "1.4.0");
    EXPECT_TRUE(listed[1].lastSeenAt);

    // The relay's own routes take the service's tokens, and every device of the account sees one store.
    PeltoAPI macRelay(macCredentials, PeltoAPI::defaultSession(),
                      zentrova::kit::testsupport::systemSleeper());
    PeltoAPI phoneRelay(phoneCredentials, PeltoAPI::defaultSession(),
                        zentrova::kit::testsupport::systemSleeper());
    value(run<KeyValuePutResult>([&] { return macRelay.put("shared.doc", "v1", -1); }));
    // The value written with the Mac's token is read with the phone's, which also proves that the
    // phone's token works before it is revoked.
    auto seen = value(run<std::optional<KeyValueEntry>>([&] { return phoneRelay.get("shared.doc"); }));
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->value, "v1");

    // Must exist before the calls below, since it can record only notices posted during its
    // lifetime.
    AccountNotices notices;
    EXPECT_TRUE(
        value(done([&] { return api->revokeDevice(macCredentials.token, *phoneCredentials.deviceID); })));
    EXPECT_EQ(run<AccountProfile>([&] { return api->me(phoneCredentials.token); }).errorAs<AccountError>(),
              AccountError(Code::deviceRevoked));
    ASSERT_EQ(notices.revoked.size(), 1u);
    // The notice names the revoked credentials, not those of the device that did the revoking.
    EXPECT_TRUE(notices.revoked[0].matches(phoneCredentials));
    EXPECT_EQ(
        value(run<std::vector<AccountDevice>>([&] { return api->devices(macCredentials.token); })).size(),
        1u);
    // An id that the account does not have is an error, not a silent success.
    EXPECT_EQ(failure(done([&] { return api->revokeDevice(macCredentials.token, "dev-unknown"); })),
              AccountError(Code::notFound));
    // The same client object that could read before now gets a 401. The key-value API reports it
    // in its own error type, so the account error codes do not apply here.
    auto relayError = run<std::optional<KeyValueEntry>>([&] {
                          return phoneRelay.get("shared.doc");
                      }).errorAs<PeltoAPIError>();
    ASSERT_TRUE(relayError);
    EXPECT_EQ(relayError->status, 401);
}

TEST_F(AccountSessionIntegrationTest, SignOutForgetsTheCredentialsEvenWhenTheServiceIsAway) {
    Device mac;
    auto credentials = registered(mac, "di@example.com");
    auto s = session(mac);
    // Registration has already made calls, so the checks below count from here.
    auto before = requestCount();
    EXPECT_TRUE(value(done([&] { return s.signOut(); })));
    EXPECT_FALSE(mac.store->load());
    auto sent = requests();
    // Exactly one more request, and the size is checked before the last entry is read.
    ASSERT_EQ(sent.size(), before + 1);
    EXPECT_EQ(sent.back()["path"], "/v1/kx/logout");
    EXPECT_EQ(header(sent.back(), "Authorization"), "Bearer " + credentials.token);

    // Nothing stored: no call at all.
    EXPECT_TRUE(value(done([&] { return s.signOut(); })));
    EXPECT_EQ(requestCount(), before + 1);

    // The service cannot be reached: the credentials still go.
    mac.store->save(credentials);
    // The client points at a local port where no service is expected to listen, so connecting
    // fails, while the session still names the relay as its server. Guard and backup are left to
    // their defaults.
    AccountSession away(std::make_shared<AccountClient>(*Url::parse("http://127.0.0.1:1"),
                                                        PeltoAPI::defaultSession(), diagnostics),
                        mac.store, DeviceIdentity(mac.ids), server(), DeviceDescriptor::Kind::macApp, "Mac",
                        std::nullopt);
    EXPECT_TRUE(value(done([&] { return away.signOut(); })));
    EXPECT_FALSE(mac.store->load());
}

TEST_F(AccountSessionIntegrationTest, DeletionWaitsForItsCoolingOffAndCanBeCancelled) {
    Device mac;
    auto credentials = registered(mac, "ed@example.com");
    auto scheduled = value(run<AccountDeletionResult>([&] {
        // The password is the only proof given; the remaining optionals stay empty.
        return api->deleteAccount(credentials.token, password, std::nullopt, std::nullopt, std::nullopt);
    }));
    EXPECT_FALSE(scheduled.deleted);
    EXPECT_TRUE(scheduled.scheduled);
    ASSERT_TRUE(scheduled.deleteAfterMs);
    auto profile = value(run<AccountProfile>([&] { return api->me(credentials.token); }));
    // The profile must repeat the time from the deletion answer, so that both views of the
    // schedule agree.
    EXPECT_EQ(profile.deleteAfterMs, scheduled.deleteAfterMs);
    EXPECT_EQ(profile.deviceId, credentials.deviceID);
    EXPECT_TRUE(profile.hasPassword);
    EXPECT_EQ(profile.emailMasked, "e***@example.com");

    EXPECT_TRUE(value(done([&] { return api->cancelDeletion(credentials.token); })));
    EXPECT_FALSE(value(run<AccountProfile>([&] { return api->me(credentials.token); })).deletionScheduled());
    // With the schedule gone, a second cancellation finds nothing to cancel.
    EXPECT_EQ(failure(done([&] { return api->cancelDeletion(credentials.token); })),
              AccountError(Code::notFound));
    // Deletion checks the password even though the token is valid.
    EXPECT_EQ(run<AccountDeletionResult>([&] {
                  return api->deleteAccount(credentials.token, std::string("wrong"), std::nullopt,
                                            std::nullopt, std::nullopt);
              }).errorAs<AccountError>(),
              AccountError(Code::invalidCredentials));

    // Once the cooling-off has passed, the account is gone: the service and the relay say so.
    value(run<AccountDeletionResult>([&] {
        // Scheduled again, because the cancellation above cleared the first one.
        return api->deleteAccount(credentials.token, password, std::nullopt, std::nullopt, std::nullopt);
    }));
    // Eight days, 691,200,000 ms, take the relay past the cooling-off period.
    hook("/__account/clock", {{"advanceMs", 8LL * 24 * 60 * 60 * 1000}});
    AccountNotices notices;
    // A deleted account has no code of its own here: it arrives as unknown with the status and the
    // service's text, so both are compared.
    EXPECT_EQ(run<AccountProfile>([&] { return api->me(credentials.token); }).errorAs<AccountError>(),
              AccountError::unknown(401, std::string("Account deleted")));
    ASSERT_EQ(notices.deleted.size(), 1u);
    EXPECT_TRUE(notices.deleted[0].matches(credentials));
    auto s = session(mac);
    // The login answer is the same as for a wrong password and does not reveal that the account
    // once existed.
    EXPECT_EQ(refused(flow([&] { return s.login("ed@example.com", password); })), Code::invalidCredentials);
}

TEST_F(AccountSessionIntegrationTest, AnEarlierIdentityBlocksEverySignIn) {
    Device mac;
    // A record without a login method and device id is what the session treats as an earlier
    // identity.
    mac.store->save(Credentials{"legacy", std::string(32, 'l'), server(), std::nullopt, std::nullopt});
    auto s = session(mac);
    // Every way of signing in is listed, because each of them would replace the stored identity
    // and lose its secret. A new sign-in flow belongs here too.
    std::vector<std::function<Async<Credentials>()>> flows = {
        [&] { return s.login("a@b.io", password); },
        [&] { return s.registerAccount("a@b.io", "123456", password); },
        [&] { return s.appleLogin("apple-test:x", "n"); },
        [&] { return s.appleRegister("apple-test:x", "n"); },
        [&] { return s.resetPassword("a@b.io", "123456", password); },
    };
    for (auto& operation : flows)
        EXPECT_EQ(refused(flow(operation)), Code::legacyIdentityPresent);
    // Nothing was registered in this test, so the log must still be empty.
    EXPECT_EQ(requestCount(), 0u) << "refused before any call";
    EXPECT_EQ(s.identityState(), AccountSession::IdentityState::legacy);

    // With a guard, only the guard decides.
    auto guard = std::make_shared<InMemoryCredentialStore>();
    // The device's own store still holds the earlier identity, but the guard is empty, so the
    // login gets as far as the relay and fails there on the unknown address.
    auto guarded = session(mac, guard);
    EXPECT_EQ(refused(flow([&] { return guarded.login("nobody@example.com", password); })),
              Code::invalidCredentials);
    EXPECT_EQ(guarded.identityState(), AccountSession::IdentityState::none);
    EXPECT_TRUE(guarded.holdsLegacyIdentity()) << "the session's own store is still read for the identity";

    // The reverse arrangement: the device's own store is empty and the guard alone blocks.
    Device clean;
    guard->save(Credentials{"legacy", std::string(32, 'l'), server(), std::nullopt, std::nullopt});
    auto blockedByGuard = session(clean, guard);
    EXPECT_EQ(refused(flow([&] { return blockedByGuard.login("a@b.io", password); })),
              Code::legacyIdentityPresent);

    // A guard that cannot be read blocks the login as unavailable. Treating it as empty would let
    // a sign-in overwrite an identity that may be there.
    auto unreadable = session(clean, std::make_shared<UnreadableStore>());
    EXPECT_EQ(refused(flow([&] { return unreadable.login("a@b.io", password); })), Code::unavailable);
    EXPECT_EQ(unreadable.identityState(), AccountSession::IdentityState::unreadable);
}

TEST_F(AccountSessionIntegrationTest, MigrationWithAnEmailProofKeepsTheEarlierSecret) {
    Device phone;
    auto earlier = earlierIdentity(phone, "legacy-tok-1");
    auto s = session(phone);
    EXPECT_TRUE(s.holdsLegacyIdentity());
    // The session hands out the stored record unchanged.
    EXPECT_EQ(s.legacyCredentials(), earlier);

    EXPECT_TRUE(
        value(done([&] { return api->requestEmailCode("fa@example.com", EmailCodePurpose::migrate); })));
    auto code = emailCode("fa@example.com");
    auto migrated = value(flow([&] {
        return s.migrateLegacyIdentity(AccountSession::EmailProof{"fa@example.com", code, password});
    }));
    EXPECT_EQ(migrated.loginMethod, "email");
    // Migration keeps the secret and the server but swaps the token, so anything tied to the
    // secret stays usable.
    EXPECT_EQ(migrated.secret, earlier.secret);
    EXPECT_EQ(migrated.serverURL, earlier.serverURL);
    EXPECT_NE(migrated.token, earlier.token);
    EXPECT_TRUE(migrated.deviceID);
    EXPECT_EQ(phone.store->load(), migrated);
    EXPECT_EQ(phone.backup->load(), earlier) << "the backup holds the earlier record";
    // The same session object notices the change, because it reads the store anew.
    EXPECT_FALSE(s.holdsLegacyIdentity());
    EXPECT_TRUE(value(run<AccountProfile>([&] { return api->me(migrated.token); })).migrated);

    // The body carried the proof and no device.
    for (const auto& request : requests())
        if (request["path"] == "/v1/kx/migrate") {
            auto body = json::parse(request["body"].get<std::string>());
            EXPECT_EQ(body.size(), 4u) << body.dump();
            // The call is authorised with the earlier token, as the new one exists only in its
            // answer.
            EXPECT_EQ(header(request, "Authorization"), "Bearer legacy-tok-1");
        }

    // Migrating a current identity returns it as it is, without a call.
    auto before = requestCount();
    // The empty Apple proof is not looked at, since a current identity needs no proof.
    EXPECT_EQ(value(flow([&] { return s.migrateLegacyIdentity(AccountSession::AppleProof{}); })), migrated);
    EXPECT_EQ(requestCount(), before);

    // Another device still holding the same earlier identity: already migrated, so it logs in with
    // the proof's address and password, and the secrets match.
    Device other;
    other.store->save(earlier);
    auto o = session(other);
    auto reconciled = value(flow([&] {
        // The code need not be valid: the relay reports the identity as already migrated, and the
        // session then logs in with the address and password alone.
        return o.migrateLegacyIdentity(AccountSession::EmailProof{"fa@example.com", "unused", password});
    }));
    EXPECT_EQ(reconciled.loginMethod, "email");
    EXPECT_EQ(reconciled.secret, earlier.secret);
    EXPECT_EQ(other.store->load(), reconciled);
    // The second machine has its own local id and therefore gets its own service id.
    EXPECT_NE(reconciled.deviceID, migrated.deviceID);
}

TEST_F(AccountSessionIntegrationTest, MigrationWithAppleNeedsItsOwnReconcile) {
    Device phone;
    // The relay learns the Apple subject with the identity itself, which is why the Apple proof
    // below can be empty. It must match the subject in the token used for reconciling at the end.
    auto earlier = earlierIdentity(phone, "legacy-tok-2", {{"appleSubject", "subject-9"}});
    auto s = session(phone);
    auto migrated = value(flow([&] { return s.migrateLegacyIdentity(AccountSession::AppleProof{}); }));
    EXPECT_EQ(migrated.loginMethod, "apple");
    EXPECT_EQ(migrated.secret, earlier.secret);

    Device other;
    other.store->save(earlier);
    auto o = session(other);
    // An empty proof holds nothing to log in with, so unlike the e-mail case the session cannot
    // reconcile by itself and reports the state to the caller.
    auto again = flow([&] { return o.migrateLegacyIdentity(AccountSession::AppleProof{}); });
    EXPECT_EQ(refused(again), Code::alreadyMigrated);
    // The helper has already matched this message with that of alreadyMigrated, so this shows that
    // the two codes share one text.
    EXPECT_EQ(again.errorAs<AccountFlowError>()->message,
              AccountSession::message(AccountError(Code::unavailable)));
    // The earlier record stays until a reconcile succeeds, so the user can try again.
    EXPECT_EQ(other.store->load(), earlier);
    // A fresh Apple token signs in, and the secret that comes back equals the earlier one, so the
    // record may be replaced.
    auto reconciled = value(flow([&] { return o.reconcileMigrationWithApple("apple-test:subject-9", "n"); }));
    EXPECT_EQ(reconciled.loginMethod, "apple");
    EXPECT_EQ(reconciled.secret, earlier.secret);
}

TEST_F(AccountSessionIntegrationTest, ReconcilingWithAnotherSecretChangesNothing) {
    Device phone;
    // Creates the target account with its own random secret, so it cannot match the one drawn for
    // the earlier identity below.
    hook("/__account/accounts", {{"email", "gu@example.com"},
                                 {"password", password},
                                 {"secret", Base64Coding::encode(SecureRandom::bytes(32))}});
    // Makes the relay answer that this identity was already migrated to that address.
    auto earlier = earlierIdentity(phone, "legacy-tok-3", {{"migratedTo", "gu@example.com"}});
    auto s = session(phone);
    // The flow runs in stages: the migration is answered as already done, the login with address
    // and password succeeds, and only the comparison of the secrets stops it.
    EXPECT_EQ(refused(flow([&] {
                  return s.migrateLegacyIdentity(AccountSession::EmailProof{"gu@example.com", "c", password});
              })),
              Code::badSecret);
    EXPECT_EQ(refused(flow([&] { return s.reconcileMigrationWithEmail("gu@example.com", password); })),
              Code::badSecret);
    // Checked after both attempts: a successful login alone must not overwrite the earlier secret,
    // which the account does not hold.
    EXPECT_EQ(phone.store->load(), earlier);
    // With a wrong password the login itself fails, so the secrets are not compared and the code
    // differs.
    EXPECT_EQ(refused(flow([&] { return s.reconcileMigrationWithEmail("gu@example.com", "wrong"); })),
              Code::invalidCredentials);
}

TEST_F(AccountSessionIntegrationTest, MigrationIsRefusedBeforeAnyCallWhenItCannotBeDone) {
    Device elsewhere;
    // The stored identity names the server under "/other", not the address the session works with,
    // so its token must not be sent there.
    earlierIdentity(elsewhere, "legacy-tok-4", Json::object(), "/other");
    auto s = session(elsewhere);
    // Only client calls count: the fixture's hook for the next identity comes before the final
    // comparison, and the count still has to match.
    auto before = requestCount();
    EXPECT_EQ(refused(flow([&] { return s.migrateLegacyIdentity(AccountSession::AppleProof{}); })),
              Code::unavailable);
    EXPECT_EQ(refused(flow([&] { return s.reconcileMigrationWithEmail("a@b.io", password); })),
              Code::unavailable);
    EXPECT_FALSE(elsewhere.backup->load()) << "nothing was backed up";

    Device unbacked;
    earlierIdentity(unbacked, "legacy-tok-5");
    // Without a place for a backup the session refuses, as replacing the record would leave no
    // copy of the earlier one.
    auto noBackup = session(unbacked, nullptr, false);
    EXPECT_EQ(refused(flow([&] { return noBackup.migrateLegacyIdentity(AccountSession::AppleProof{}); })),
              Code::unavailable);

    Device empty;
    // An empty store has nothing to migrate, which gives unavailable and not a success.
    auto nothing = session(empty);
    EXPECT_EQ(refused(flow([&] { return nothing.migrateLegacyIdentity(AccountSession::AppleProof{}); })),
              Code::unavailable);
    EXPECT_EQ(requestCount(), before);

    // The service refuses an answer or profile that is not migrated: the earlier identity stays.
    Device refusedDevice;
    auto earlier = earlierIdentity(refusedDevice, "legacy-tok-6", {{"appleSubject", "s6"}});
    // Answers the next migration call once with a well-formed body that says "migrated": false. A
    // status of 200 is not enough; the flag decides.
    relay.addFault(
        R"({"match":{"path":"/v1/kx/migrate"},"times":1,"status":200,"json":{"migrated":false,"token":"t","deviceId":"d"}})");
    auto r = session(refusedDevice);
    EXPECT_EQ(refused(flow([&] { return r.migrateLegacyIdentity(AccountSession::AppleProof{}); })),
              Code::invalidResponse);
    // The first fault is used up, so this run gets past the migration call and fails on the
    // profile fetched afterwards, which must confirm the migration as well.
    relay.addFault(
        R"({"match":{"path":"/v1/kx/me"},"times":1,"status":200,"json":{"hasPassword":false,"appleLinked":true,"migrated":false}})");
    EXPECT_EQ(refused(flow([&] { return r.migrateLegacyIdentity(AccountSession::AppleProof{}); })),
              Code::invalidResponse);
    // The stored record changes only after both confirmations. The backup, by contrast, is already
    // written when a later step fails.
    EXPECT_EQ(refusedDevice.store->load(), earlier);
    EXPECT_EQ(refusedDevice.backup->load(), earlier);
}
