/*
 * Gives the account operations bodies that do nothing but throw, so a fake derived from this class
 * overrides just those its test is about. A call to one left alone ends in the shared private
 * helper, which raises the error at once.
 */
#pragma once
// A base for fakes of the account service that care about a few of its operations: every operation
// a fake does not override fails the test's call with std::logic_error("unscripted account call").
// Header-only: the test binaries that use it link the kit.

#include "kit/Auth/AccountAPI.hpp"

#include <stdexcept>

namespace zentrova::testing {

// Each operation is marked `override`, so a signature that changes in the interface stops the
// build here instead of leaving a function that no longer overrides anything.
class UnscriptedAccountAPI : public kit::AccountAPI {
public:
    using Async0 = platform::Async<void>;
    using OptionalText = std::optional<std::string>;

    // None of these bodies is a coroutine, so the exception leaves the call itself: the caller
    // gets it before there is an Async to await.
    platform::Async<kit::AccountCapabilities> capabilities() override { unscripted(); }
    Async0 requestEmailCode(std::string, kit::EmailCodePurpose, OptionalText) override { unscripted(); }
    // The parameters have no names because nothing reads them; the error is the same whatever is
    // passed.
    platform::Async<kit::LoginResult> registerAccount(std::string, std::string, std::string, std::string,
                                                      std::string, kit::DeviceDescriptor) override {
        unscripted();
    }
    platform::Async<kit::LoginResult> login(std::string, std::string, kit::DeviceDescriptor) override {
        unscripted();
    }
    platform::Async<kit::LoginResult> appleLogin(std::string, std::string, kit::DeviceDescriptor) override {
        unscripted();
    }
    platform::Async<kit::LoginResult> appleRegister(std::string, std::string, std::string, std::string,
                                                    kit::DeviceDescriptor) override {
        unscripted();
    }
    platform::Async<kit::LoginResult> resetPassword(std::string, std::string, std::string,
                                                    kit::DeviceDescriptor) override {
        unscripted();
    }
    Async0 changePassword(std::string, std::string, std::string) override { unscripted(); }
    platform::Async<kit::MigrateResult> migrate(std::string, std::string, OptionalText, OptionalText,
                                                OptionalText) override {
        unscripted();
    }
    platform::Async<kit::AccountProfile> me(std::string) override { unscripted(); }
    platform::Async<std::vector<kit::AccountDevice>> devices(std::string) override { unscripted(); }
    Async0 revokeDevice(std::string, std::string) override { unscripted(); }
    Async0 logout(std::string) override { unscripted(); }
    Async0 signOutAll(std::string, OptionalText, OptionalText, OptionalText) override { unscripted(); }
    platform::Async<kit::AccountDeletionResult> deleteAccount(std::string, OptionalText, OptionalText,
                                                              OptionalText, OptionalText) override {
        unscripted();
    }
    Async0 cancelDeletion(std::string) override { unscripted(); }

private:
    // [[noreturn]] tells the compiler that control does not come back, which is why the operations
    // above can promise a result and yet have no return statement. Anything put after a call to it
    // would not run.
    [[noreturn]] static void unscripted() { throw std::logic_error("unscripted account call"); }
};

} // namespace zentrova::testing
