/*
 * Checks how failures of the API, pairing-code and connectivity clients become a user-facing kind
 * and then a sentence in Chinese or English, and which server address a test process gets. The
 * failure tests wrap concrete errors in exception_ptr and run tables of them through kind() and
 * text(). A sentence from text() then goes to suggestsOpeningSettings(), which judges the text
 * alone and not the error behind it. The endpoint test stands apart: it changes the
 * ZENTROVA_SERVER environment variable step by step, so the order of its lines matters, and it
 * leaves the variable unset.
 */
#include "kit/Diagnostics/UserFacingError.hpp"

#include "kit/Endpoints/ServerEndpoints.hpp"
#include "kit/Wire/PairingCodeError.hpp"
#include "kit/Wire/PeltoAPIError.hpp"
#include "kit/Wire/ServerConnectivityError.hpp"
#include "platform/http/URLError.hpp"
#include "platform/runtime/Async.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace zentrova::kit;
using zentrova::platform::URLError;
using UserFacingKind = UserFacingError::Kind;
using Language = UserFacingError::Language;

namespace {

// make_exception_ptr stores the object under its static type E. Pass the concrete error, not a
// reference to a base class, or the mapping would see a sliced object of the wrong type.
template <typename E>
std::exception_ptr error(E e) {
    // The argument is this function's own copy, so moving it into the exception does not touch the
    // caller's object.
    return std::make_exception_ptr(std::move(e));
}

// An error whose what() and description hold the same text. It is a LocalizedError but lacks the
// LocalizedUserFacingError base, so whether its text is shown depends on the text itself.
struct Described : std::runtime_error, LocalizedError {
    // The base class is initialised before the member, so runtime_error takes its copy of the text
    // before the parameter is moved into text_.
    explicit Described(std::string text)
        : std::runtime_error(text)
        , text_(std::move(text)) {}
    std::optional<std::string> errorDescription() const override { return text_; }
    std::string text_;
};

// Its what() is "x" while its description is a real sentence, so an assertion on the result shows
// which of the two was used.
struct WrittenForUsers : std::runtime_error, LocalizedUserFacingError {
    WrittenForUsers()
        : std::runtime_error("x") {}
    std::optional<std::string> errorDescription() const override { return "Disk is full"; }
};

} // namespace

// The same URL code must give the same kind whichever client wraps it, while an HTTP status may
// not. For example 426 is updateRequired from PeltoAPIError but generic from the pairing-code and
// connectivity errors, and 503 is serverUnreachable from both PeltoAPIError and
// ServerConnectivityError.
TEST(UserFacingErrorTest, MapsFailuresToKinds) {
    struct Case {
        std::exception_ptr error;
        UserFacingKind kind;
    };
    // The network factories take the code as an int, hence the casts. A cancelled request counts
    // as generic and not as an unreachable server, although it also arrives as a URL error.
    const std::vector<Case> cases = {
        {error(URLError(URLError::Code::notConnectedToInternet)), UserFacingKind::noInternet},
        {error(PeltoAPIError::network(static_cast<int>(URLError::Code::dataNotAllowed))),
         UserFacingKind::noInternet},
        {error(URLError(URLError::Code::timedOut)), UserFacingKind::serverUnreachable},
        {error(PeltoAPIError::network(static_cast<int>(URLError::Code::serverCertificateUntrusted))),
         UserFacingKind::serverUnreachable},
        {error(URLError(URLError::Code::cancelled)), UserFacingKind::generic},
        {error(PeltoAPIError::http(426)), UserFacingKind::updateRequired},
        {error(PeltoAPIError::http(404)), UserFacingKind::generic},
        {error(PeltoAPIError::http(503)), UserFacingKind::serverUnreachable},
        {error(PeltoAPIError(PeltoAPIError::Code::unauthorized)), UserFacingKind::generic},
        {error(std::runtime_error("x")), UserFacingKind::generic},
        // The pairing code and the connectivity check: their network failures by the URL code, their
        // statuses without an update answer.
        {error(PairingCodeError::network(static_cast<int>(URLError::Code::internationalRoamingOff))),
         UserFacingKind::noInternet},
        {error(PairingCodeError::network(static_cast<int>(URLError::Code::cannotFindHost))),
         UserFacingKind::serverUnreachable},
        {error(PairingCodeError::network(static_cast<int>(URLError::Code::cancelled))),
         UserFacingKind::generic},
        {error(PairingCodeError::http(426, std::nullopt)), UserFacingKind::generic},
        {error(PairingCodeError::http(499, std::string("nope"))), UserFacingKind::generic},
        {error(PairingCodeError::http(500, std::nullopt)), UserFacingKind::serverUnreachable},
        {error(PairingCodeError(PairingCodeError::Code::expired)), UserFacingKind::generic},
        {error(
             ServerConnectivityError::unreachable(static_cast<int>(URLError::Code::notConnectedToInternet))),
         UserFacingKind::noInternet},
        {error(ServerConnectivityError::unreachable(static_cast<int>(URLError::Code::timedOut))),
         UserFacingKind::serverUnreachable},
        {error(ServerConnectivityError::badStatus(426)), UserFacingKind::generic},
        {error(ServerConnectivityError::badStatus(503)), UserFacingKind::serverUnreachable},
        {error(ServerConnectivityError::notPeltoServer()), UserFacingKind::generic},
    };
    // The row index is printed on a mismatch, because an exception_ptr says nothing readable about
    // the error it holds.
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(UserFacingError::kind(cases[i].error), cases[i].kind) << i;
}

// Under Chinese, an English description from a plain LocalizedError is replaced by the generic
// sentence, while a Chinese one of the same type passes. The user-facing type keeps its text in
// either case, so "Disk is full" stays English.
TEST(UserFacingErrorTest, ShowsOnlyTextsMeantForUsers) {
    // The language is fixed so that the expected sentences do not depend on the language the test
    // machine resolves to.
    auto zh = [](std::exception_ptr e) { return UserFacingError::text(e, Language::zhHans); };
    EXPECT_EQ(zh(error(PeltoAPIError::http(426))), "请更新 Zentrova");
    EXPECT_EQ(zh(error(PeltoAPIError::http(503))), "无法连接服务器，请稍后重试");
    EXPECT_EQ(zh(error(Described("The operation could not be completed"))), "出了点问题，请稍后重试");
    EXPECT_EQ(zh(error(Described("磁盘已满"))), "磁盘已满");
    EXPECT_EQ(zh(error(WrittenForUsers())), "Disk is full");
    EXPECT_EQ(zh(error(zentrova::platform::CancellationError())), "操作已取消");
    EXPECT_EQ(UserFacingError::text(error(PeltoAPIError::http(426)), Language::en), "Please update Zentrova");

    // No language is passed here, since suggestsOpeningSettings receives only a sentence and must
    // recognise it in the current language.
    auto noInternet = UserFacingError::text(error(URLError(URLError::Code::notConnectedToInternet)));
    EXPECT_TRUE(UserFacingError::suggestsOpeningSettings(noInternet));
    EXPECT_FALSE(UserFacingError::suggestsOpeningSettings(UserFacingError::genericText()));
}

// Goes one step further than the kind table: each failure is followed to its exact wording.
// Cancellation has two outcomes: CancellationError reads "Cancelled", whereas URLError with the
// cancelled code gets the generic sentence.
TEST(UserFacingErrorTest, EveryKindOfEveryClientHasItsSentenceInBothLanguages) {
    struct Case {
        std::exception_ptr error;
        const char* zhHans;
        const char* en;
    };
    const char* const noInternetZh =
        "无法联网。请检查网络；若网络正常，请在 设置 › App › Zentrova › 无线数据 中选择「WLAN 与蜂窝网络」。";
    const char* const noInternetEn = "Can't connect to the internet. Check your network; if it works, choose "
                                     "\"WLAN & Cellular\" in Settings › Apps › Zentrova › Wireless Data.";
    const char* const unreachableZh = "无法连接服务器，请稍后重试";
    const char* const unreachableEn = "Can't reach the server. Please try again later.";
    const char* const genericZh = "出了点问题，请稍后重试";
    const char* const genericEn = "Something went wrong. Please try again later.";
    const int offline = static_cast<int>(URLError::Code::notConnectedToInternet);
    const int noHost = static_cast<int>(URLError::Code::cannotFindHost);
    const std::vector<Case> cases = {
        {error(URLError(URLError::Code::notConnectedToInternet)), noInternetZh, noInternetEn},
        {error(URLError(URLError::Code::secureConnectionFailed)), unreachableZh, unreachableEn},
        {error(URLError(URLError::Code::cancelled)), genericZh, genericEn},
        {error(PeltoAPIError::network(offline)), noInternetZh, noInternetEn},
        {error(PeltoAPIError::http(426)), "请更新 Zentrova", "Please update Zentrova"},
        {error(PeltoAPIError::http(502)), unreachableZh, unreachableEn},
        {error(PeltoAPIError::http(404)), genericZh, genericEn},
        {error(PairingCodeError::network(offline)), noInternetZh, noInternetEn},
        {error(PairingCodeError::network(noHost)), unreachableZh, unreachableEn},
        {error(PairingCodeError::http(503, std::nullopt)), unreachableZh, unreachableEn},
        {error(PairingCodeError::http(426, std::nullopt)), genericZh, genericEn},
        {error(ServerConnectivityError::unreachable(offline)), noInternetZh, noInternetEn},
        {error(ServerConnectivityError::unreachable(noHost)), unreachableZh, unreachableEn},
        {error(ServerConnectivityError::badStatus(500)), unreachableZh, unreachableEn},
        {error(ServerConnectivityError::notPeltoServer()), genericZh, genericEn},
        {error(zentrova::platform::CancellationError()), "操作已取消", "Cancelled"},
    };
    // Both languages are checked on the same exception object, so a row cannot map to different
    // kinds in the two languages unnoticed.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(UserFacingError::text(cases[i].error, Language::zhHans), cases[i].zhHans) << i;
        EXPECT_EQ(UserFacingError::text(cases[i].error, Language::en), cases[i].en) << i;
    }
    // The sentences of the current language are the ones the view compares with.
    EXPECT_EQ(UserFacingError::currentLanguage(), zentrova::domain::ZVLanguage::resolved());
    EXPECT_TRUE(UserFacingError::suggestsOpeningSettings(
        UserFacingError::text(error(ServerConnectivityError::unreachable(offline)))));
}

// The address is read from the environment again on each call, which is why changing the variable
// within one process changes the result.
TEST(ServerEndpointsTest, TestProcessesReachOnlyALoopbackServer) {
    ::setenv("ZENTROVA_SERVER", "http://127.0.0.1:4567/base", 1);
    EXPECT_EQ(ServerEndpoints::effectiveURL().string(), "http://127.0.0.1:4567/base");
    // The download paths are appended to the base path and do not replace it: "/base" becomes
    // "/base/mac/" and "/base/mac/appcast.xml".
    EXPECT_EQ(ServerEndpoints::macDownloadURL().string(), "http://127.0.0.1:4567/base/mac/");
    EXPECT_EQ(ServerEndpoints::macAppcastURL().string(), "http://127.0.0.1:4567/base/mac/appcast.xml");
    ::setenv("ZENTROVA_SERVER", "https://relay.example.test", 1);
    EXPECT_EQ(ServerEndpoints::effectiveURL().string(), "http://127.0.0.1:1");
    ::unsetenv("ZENTROVA_SERVER");
    EXPECT_EQ(ServerEndpoints::effectiveURL().string(), "http://127.0.0.1:1");

    // The parsed value is dereferenced unchecked, so pass only literals that are valid URLs.
    auto url = [](const char* text) { return *zentrova::platform::Url::parse(text); };
    EXPECT_TRUE(ServerEndpoints::isSameServer(url("https://a.test/x"), url("https://a.test/x")));
    // The path takes part in the comparison, and a trailing slash is enough to make two addresses
    // differ.
    EXPECT_FALSE(ServerEndpoints::isSameServer(url("https://a.test/x"), url("https://a.test/x/")));
    EXPECT_EQ(ServerEndpoints::productionURL().string(), ServerEndpoints::productionURLString);
}
