/*
 * Checks the gate that stands between the program and the keychain. A Gate is built from a flag,
 * which says whether this is a test process, and a backend: with the flag off, calls go through to
 * the backend; with it on, they are refused before they get there. An in-memory backend stands in
 * for the keychain and lets the cases see what arrived. The last two cases use the static
 * functions, which go by the state of the running process.
 */
#include "domain/Migration/KeychainGuard.hpp"

#include "domain/Migration/KeychainServices.hpp"
#include "platform/keychain/InMemoryKeychainBackend.hpp"

#include <gtest/gtest.h>

using namespace zentrova::domain;
using zentrova::platform::InMemoryKeychainBackend;
using zentrova::platform::KeychainQuery;
using zentrova::platform::KeychainRecord;
using zentrova::platform::KeychainStatus;
using Op = InMemoryKeychainBackend::Operation;

namespace {

KeychainRecord record(std::string service, std::string account, std::vector<std::uint8_t> data) {
    KeychainRecord r;
    r.service = std::move(service);
    r.account = std::move(account);
    r.data = std::move(data);
    return r;
}

} // namespace

TEST(KeychainGuardTest, ThrowawayServicesHaveATestPiece) {
    // A service is for tests when one of its parts between the dots is exactly test or tests. An
    // empty part, as in a..test, does not matter, while testing, contest and the capitalised Test
    // do not match.
    for (const char* service : {"com.example.test", "tests.keychain", "a..test", "test"})
        EXPECT_TRUE(KeychainGuard::isThrowaway(service)) << service;
    for (const char* service :
         {"com.example.testing", "com.example.Test", "contest", "", "com.zentrova.ZentrovaKit"})
        EXPECT_FALSE(KeychainGuard::isThrowaway(service)) << service;
}

TEST(KeychainGuardTest, OutsideATestProcessEverythingPassesThrough) {
    auto backend = std::make_shared<InMemoryKeychainBackend>();
    KeychainGuard::Gate gate(false, backend);
    // The flag is false, so even the service that holds the real credentials is allowed.
    EXPECT_TRUE(gate.permits(std::string(KeychainServices::credentials)));
    EXPECT_NO_THROW(gate.require("com.zentrova.ZentrovaKit"));

    EXPECT_EQ(gate.itemAdd(record("svc", "acct", {1, 2})), KeychainStatus::success);
    // The refused second add leaves the first item as it was, which the read below shows: it
    // returns 1, 2 and not 3.
    EXPECT_EQ(gate.itemAdd(record("svc", "acct", {3})), KeychainStatus::duplicateItem);
    KeychainRecord out;
    EXPECT_EQ(gate.itemCopy(KeychainQuery{"svc", "acct"}, &out), KeychainStatus::success);
    EXPECT_EQ(out.data, (std::vector<std::uint8_t>{1, 2}));
    EXPECT_EQ(
        gate.itemUpdate(KeychainQuery{"svc", "acct"}, zentrova::platform::KeychainChanges::newData({9})),
        KeychainStatus::success);
    EXPECT_EQ(gate.itemDelete(KeychainQuery{"svc", "acct"}), KeychainStatus::success);
    EXPECT_EQ(gate.itemDelete(KeychainQuery{"svc", "acct"}), KeychainStatus::itemNotFound);
    // Any status of the backend comes back unchanged.
    backend->failNext(Op::read, static_cast<KeychainStatus>(-25293));
    // The cast above makes the backend return a raw number, and the gate has to hand it on without
    // turning it into another status.
    EXPECT_EQ(code(gate.itemCopy(KeychainQuery{"svc"}, &out)), -25293);
    // Without a backend the keychain is unavailable.
    EXPECT_EQ(KeychainGuard::Gate(false, nullptr).itemAdd(record("svc", "a", {})),
              KeychainStatus::notAvailable);
}

TEST(KeychainGuardTest, InATestProcessNothingReachesTheKeychain) {
    auto backend = std::make_shared<InMemoryKeychainBackend>();
    KeychainGuard::Gate gate(true, backend);
    // permits() and require() go by the service name, so the test service is allowed here. The
    // item calls further down refuse even that one, because in a test process they do not reach
    // the backend at all.
    EXPECT_FALSE(gate.permits("com.zentrova.ZentrovaKit"));
    EXPECT_TRUE(gate.permits("dev.zentrova.tests"));

    ::testing::internal::CaptureStderr();
    EXPECT_THROW(gate.require("com.zentrova.ZentrovaKit"), KeychainGuard::Refused);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "KEYCHAIN GUARD: refused real service 'com.zentrova.ZentrovaKit' in a test process\n");

    KeychainRecord out;
    // A marker value: a blocked read must leave the caller's record as it was, which is checked at
    // the end.
    out.account = "untouched";
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(gate.itemAdd(record("dev.zentrova.tests", "a", {1})), KeychainStatus::interactionNotAllowed);
    EXPECT_EQ(gate.itemUpdate(KeychainQuery{"dev.zentrova.tests"}, {}),
              KeychainStatus::interactionNotAllowed);
    EXPECT_EQ(gate.itemCopy(KeychainQuery{"dev.zentrova.tests"}, &out),
              KeychainStatus::interactionNotAllowed);
    EXPECT_EQ(gate.itemDelete(KeychainQuery{"dev.zentrova.tests"}), KeychainStatus::interactionNotAllowed);
    std::string lines = ::testing::internal::GetCapturedStderr();
    // Four calls give four lines in the order of the calls. Each line names the system function
    // that the call stands for, so the output shows which operation was blocked.
    EXPECT_EQ(
        lines,
        "KEYCHAIN GUARD: SecItemAdd blocked in a macOS test process (no login keychain from tests)\n"
        "KEYCHAIN GUARD: SecItemUpdate blocked in a macOS test process (no login keychain from tests)\n"
        "KEYCHAIN GUARD: SecItemCopyMatching blocked in a macOS test process (no login keychain from "
        "tests)\n"
        "KEYCHAIN GUARD: SecItemDelete blocked in a macOS test process (no login keychain from tests)\n");
    EXPECT_EQ(out.account, "untouched");
    EXPECT_TRUE(backend->records().empty());
    // A read leaves no trace in the records, so the calls themselves are counted as well.
    EXPECT_EQ(backend->callCount(Op::add) + backend->callCount(Op::read), 0u);
}

TEST(KeychainGuardTest, ThisProcessIsGuarded) {
    EXPECT_TRUE(KeychainGuard::isActive());
    EXPECT_FALSE(KeychainGuard::realKeychainUsableInTests());
    ::testing::internal::CaptureStderr();
    // The refusal comes before anything is copied, so a null output pointer is enough here. The
    // lines it prints are captured to keep them out of the test output.
    EXPECT_EQ(
        KeychainGuard::itemCopy(KeychainQuery{"dev.zentrova.tests"}, static_cast<KeychainRecord*>(nullptr)),
        KeychainStatus::interactionNotAllowed);
    ::testing::internal::GetCapturedStderr();
    // A test service passes and the process goes on; with a real service the same call ends it, as
    // the next case shows.
    EXPECT_NO_FATAL_FAILURE(KeychainGuard::requireOrDie("com.example.test"));
}

TEST(KeychainGuardTest, RealServiceStopsATestProcess) {
    // In this style the child starts the test binary again and runs only this case, instead of
    // going on from a fork of a process that may have other threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The expected text is a regular expression, so the dots of the service name are escaped to
    // match only dots.
    EXPECT_DEATH(KeychainGuard::requireOrDie(std::string(KeychainServices::credentials)),
                 "KEYCHAIN GUARD: refused real service 'com\\.zentrova\\.ZentrovaKit' in a test process");
}
