#pragma once
// Test support for the account service client and session: the local relay with its account routes,
// a real HTTP session, a diagnostics ring of the test's own, the request journal, and a recorder of
// the device-revoked and account-deleted notices on the shared notification centre.

#include "kit/API/PeltoAPI.hpp"
#include "kit/Auth/AccountClient.hpp"
#include "kit/Auth/AccountError.hpp"
#include "kit/Credentials/AccountDeletionConfirmation.hpp"
#include "kit/Credentials/DeviceRevocation.hpp"
#include "kit/tests/LoginTestSupport.hpp"
#include "platform/NotificationCenter.hpp"
#include "testing/LocalRelay.hpp"

#include <any>
#include <mutex>

namespace zentrova::kit::testsupport {

/// Records the device-revoked and account-deleted notices while alive.
struct AccountNotices {
    AccountNotices() {
        auto& center = platform::NotificationCenter::defaultCenter();
        revokedToken = center.addObserver(std::string(DeviceRevocation::notification),
                                          [this](const platform::Notification& n) {
                                              std::lock_guard lock(mutex);
                                              revoked.push_back(std::any_cast<DeviceRevocation>(n.payload));
                                          });
        deletedToken =
            center.addObserver(std::string(AccountDeletionConfirmation::notificationName),
                               [this](const platform::Notification& n) {
                                   std::lock_guard lock(mutex);
                                   deleted.push_back(std::any_cast<AccountDeletionConfirmation>(n.payload));
                               });
    }
    std::mutex mutex;
    std::vector<DeviceRevocation> revoked;
    std::vector<AccountDeletionConfirmation> deleted;
    platform::NotificationCenter::Token revokedToken;
    platform::NotificationCenter::Token deletedToken;
};

class AccountRelayTest : public ::testing::Test {
protected:
    platform::Url server(const std::string& path = "") const {
        return *platform::Url::parse(relay.baseURL() + path);
    }
    std::shared_ptr<AccountClient>
    client(const std::string& path = "",
           std::chrono::duration<double> timeout = AccountClient::defaultRequestTimeout) {
        return std::make_shared<AccountClient>(server(path), PeltoAPI::defaultSession(), diagnostics,
                                               timeout);
    }

    /// Runs an operation with a result to its end.
    template <typename T>
    Outcome<T> run(std::function<platform::Async<T>()> operation) {
        return runToEnd<T>(queue, std::move(operation));
    }
    /// Runs an operation without a result to its end; `value` is true when it succeeded.
    Outcome<bool> done(std::function<platform::Async<void>()> operation) {
        return runToEnd<bool>(queue, [operation]() -> platform::Async<bool> {
            co_await operation();
            co_return true;
        });
    }
    /// The value of a successful operation; fails the test (and throws) on an error.
    template <typename T>
    static T value(const Outcome<T>& outcome) {
        if (outcome.error) {
            try {
                std::rethrow_exception(outcome.error);
            } catch (const std::exception& e) {
                ADD_FAILURE() << "the operation failed: " << e.what();
            }
            throw std::runtime_error("operation failed");
        }
        return *outcome.value;
    }

    /// The AccountError an operation without a result failed with.
    static AccountError failure(const Outcome<bool>& outcome) {
        auto error = outcome.errorAs<AccountError>();
        return error ? *error : AccountError(AccountError::Code::unknown);
    }

    /// Every request the relay received, oldest first, the test hooks left out.
    platform::Json requests() const {
        platform::Json out = platform::Json::array();
        const auto journal = platform::json::parse(relay.journal());
        for (const auto& entry : journal["requests"])
            if (!entry["path"].get<std::string>().starts_with("/__"))
                out.push_back(entry);
        return out;
    }
    /// The value of a request's header, nothing when it has none.
    static std::optional<std::string> header(const platform::Json& request, const std::string& name) {
        for (const auto& field : request["headers"])
            if (platform::HttpHeaders::sameName(field[0].get<std::string>(), name))
                return field[1].get<std::string>();
        return std::nullopt;
    }
    /// The last code the relay sent to `email`.
    std::string emailCode(const std::string& email) const {
        auto answer = relay.request("GET", "/__account/codes?email=" + email);
        EXPECT_EQ(answer.status, 200) << answer.body;
        return platform::json::parse(answer.body)["code"].get<std::string>();
    }
    void hook(const std::string& path, const platform::Json& body) const {
        auto answer = relay.request("POST", path, body.dump());
        ASSERT_EQ(answer.status, 200) << path << ": " << answer.body;
    }

    zentrova::testing::LocalRelay relay;
    platform::MainQueue queue;
    zentrova::testing::TempDir dir;
    PeltoDiagnostics diagnostics{dir / "diagnostics.json"};
};

} // namespace zentrova::kit::testsupport
