#include "kit/Diagnostics/UserFacingError.hpp"

#include "kit/API/PeltoAPIError.hpp"
#include "kit/Endpoints/ServerEndpoints.hpp"
#include "platform/http/URLError.hpp"
#include "platform/runtime/Async.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace zentrova::kit;
using zentrova::platform::URLError;
using Kind = UserFacingError::Kind;
using Language = UserFacingError::Language;

namespace {

template <typename E>
std::exception_ptr error(E e) {
    return std::make_exception_ptr(std::move(e));
}

struct Described : std::runtime_error, LocalizedError {
    explicit Described(std::string text)
        : std::runtime_error(text)
        , text_(std::move(text)) {}
    std::optional<std::string> errorDescription() const override { return text_; }
    std::string text_;
};

struct WrittenForUsers : std::runtime_error, LocalizedUserFacingError {
    WrittenForUsers()
        : std::runtime_error("x") {}
    std::optional<std::string> errorDescription() const override { return "Disk is full"; }
};

} // namespace

TEST(UserFacingErrorTest, MapsFailuresToKinds) {
    struct Case {
        std::exception_ptr error;
        Kind kind;
    };
    const std::vector<Case> cases = {
        {error(URLError(URLError::Code::notConnectedToInternet)), Kind::noInternet},
        {error(PeltoAPIError::network(static_cast<int>(URLError::Code::dataNotAllowed))), Kind::noInternet},
        {error(URLError(URLError::Code::timedOut)), Kind::serverUnreachable},
        {error(PeltoAPIError::network(static_cast<int>(URLError::Code::serverCertificateUntrusted))),
         Kind::serverUnreachable},
        {error(URLError(URLError::Code::cancelled)), Kind::generic},
        {error(PeltoAPIError::http(426)), Kind::updateRequired},
        {error(PeltoAPIError::http(404)), Kind::generic},
        {error(PeltoAPIError::http(503)), Kind::serverUnreachable},
        {error(PeltoAPIError(PeltoAPIError::Code::unauthorized)), Kind::generic},
        {error(std::runtime_error("x")), Kind::generic},
    };
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(UserFacingError::kind(cases[i].error), cases[i].kind) << i;
}

TEST(UserFacingErrorTest, ShowsOnlyTextsMeantForUsers) {
    auto zh = [](std::exception_ptr e) { return UserFacingError::text(e, Language::zhHans); };
    EXPECT_EQ(zh(error(PeltoAPIError::http(426))), "请更新 Zentrova");
    EXPECT_EQ(zh(error(PeltoAPIError::http(503))), "无法连接服务器，请稍后重试");
    EXPECT_EQ(zh(error(Described("The operation could not be completed"))), "出了点问题，请稍后重试");
    EXPECT_EQ(zh(error(Described("磁盘已满"))), "磁盘已满");
    EXPECT_EQ(zh(error(WrittenForUsers())), "Disk is full");
    EXPECT_EQ(zh(error(zentrova::platform::CancellationError())), "操作已取消");
    EXPECT_EQ(UserFacingError::text(error(PeltoAPIError::http(426)), Language::en), "Please update Zentrova");

    auto noInternet = UserFacingError::text(error(URLError(URLError::Code::notConnectedToInternet)));
    EXPECT_TRUE(UserFacingError::suggestsOpeningSettings(noInternet));
    EXPECT_FALSE(UserFacingError::suggestsOpeningSettings(UserFacingError::genericText()));
}

TEST(ServerEndpointsTest, TestProcessesReachOnlyALoopbackServer) {
    ::setenv("ZENTROVA_SERVER", "http://127.0.0.1:4567/base", 1);
    EXPECT_EQ(ServerEndpoints::effectiveURL().string(), "http://127.0.0.1:4567/base");
    EXPECT_EQ(ServerEndpoints::macDownloadURL().string(), "http://127.0.0.1:4567/base/mac/");
    EXPECT_EQ(ServerEndpoints::macAppcastURL().string(), "http://127.0.0.1:4567/base/mac/appcast.xml");
    ::setenv("ZENTROVA_SERVER", "https://relay.example.test", 1);
    EXPECT_EQ(ServerEndpoints::effectiveURL().string(), "http://127.0.0.1:1");
    ::unsetenv("ZENTROVA_SERVER");
    EXPECT_EQ(ServerEndpoints::effectiveURL().string(), "http://127.0.0.1:1");

    auto url = [](const char* text) { return *zentrova::platform::Url::parse(text); };
    EXPECT_TRUE(ServerEndpoints::isSameServer(url("https://a.test/x"), url("https://a.test/x")));
    EXPECT_FALSE(ServerEndpoints::isSameServer(url("https://a.test/x"), url("https://a.test/x/")));
    EXPECT_EQ(ServerEndpoints::productionURL().string(), ServerEndpoints::productionURLString);
}
