// The e-mail login and password reset model over a scripted account service: field checks, the
// messages of every failure, the reset steps and the resend cool-down on a manual clock.

#include "app/Account/LoginViewModel.hpp"

#include "app/Localization/AppResources.hpp"
#include "domain/Localization/ZVLanguage.hpp"
#include "kit/Auth/AccountError.hpp"
#include "kit/Auth/AccountSession.hpp"
#include "kit/Auth/InMemoryDeviceIDStorage.hpp"
#include "kit/Credentials/Credentials.hpp"
#include "platform/runtime/Clock.hpp"
#include "platform/runtime/MainQueue.hpp"
#include "testing/UnscriptedAccountAPI.hpp"

#include <gtest/gtest.h>

using namespace zentrova;
using namespace zentrova::app;
using namespace std::chrono_literals;

namespace login_model_test {

using Code = kit::AccountError::Code;
using Step = LoginViewModel::ResetStep;

// Runs the login and password reset model against an account double that records calls and then
// either answers with fixed credentials or throws a stored exception. World joins the two with a
// manual clock and a list of successes. A test sets the model's fields, runs one request to
// completion on the queue, then checks the recorded calls and the model's values. The stored
// exception stays in force until it is cleared, so steps within a test build on each other.
struct Call {
    std::string email;
    std::string secretField; ///< the password, or the code and new password
};

class ScriptedAccount final : public zentrova::testing::UnscriptedAccountAPI {
public:
    std::vector<Call> logins;
    std::vector<Call> resets;
    std::vector<std::string> codeRequests;
    // Null means success. Once set, it is rethrown by login, resetPassword and requestEmailCode
    // until a test clears it.
    std::exception_ptr failWith;

    platform::Async<kit::LoginResult> login(std::string email, std::string password,
                                            kit::DeviceDescriptor) override {
        // Recorded before answer() can throw, so a refused attempt still counts as a call that
        // reached the service.
        logins.push_back({email, password});
        co_return answer();
    }
    platform::Async<kit::LoginResult> resetPassword(std::string email, std::string code,
                                                    std::string newPassword, kit::DeviceDescriptor) override {
        // The code and the password share one field, joined by a bar: 123456 and 1234567890 are
        // stored as 123456|1234567890.
        resets.push_back({email, code + "|" + newPassword});
        co_return answer();
    }
    Async0 requestEmailCode(std::string email, kit::EmailCodePurpose purpose, OptionalText token) override {
        // Checked inside the double, so a request with another purpose, or with a token, fails
        // whichever test made it.
        EXPECT_EQ(purpose, kit::EmailCodePurpose::reset);
        EXPECT_FALSE(token);
        codeRequests.push_back(email);
        if (failWith)
            std::rethrow_exception(failWith);
        co_return;
    }

private:
    // Called from inside the coroutine bodies, so the exception travels through the task to
    // whoever awaits it, as a failed request would.
    kit::LoginResult answer() {
        if (failWith)
            std::rethrow_exception(failWith);
        return kit::LoginResult{"acct-1", "dev-1", "tok-1", std::string(32, 'k')};
    }
};

// The success callback and the clock function both capture this, so a World must stay where it was
// built. A copy would share a model that still reports to the original.
struct World {
    platform::MainQueue queue;
    platform::ManualClock clock;
    std::shared_ptr<ScriptedAccount> api = std::make_shared<ScriptedAccount>();
    std::vector<std::pair<kit::Credentials, std::string>> successes;
    std::shared_ptr<LoginViewModel> model;

    World() {
        model = std::make_shared<LoginViewModel>(
            api, *platform::Url::parse("http://127.0.0.1:1"),
            kit::DeviceIdentity(std::make_shared<kit::InMemoryDeviceIDStorage>()), "Test Computer", "1.0",
            [this](const kit::Credentials& c, const std::string& e) { successes.emplace_back(c, e); });
        // Ties the cool-down to the manual clock; without it, advancing that clock would not
        // change the seconds left.
        model->now.set([this] { return clock.now(); });
    }
    // Takes a pointer to a member so that login, sendResetCode and submitNewPassword share one
    // helper. The get() is needed because shared_ptr has no ->* operator, and the inner
    // parentheses because the call would otherwise bind first.
    void run(platform::Async<void> (LoginViewModel::*request)()) {
        platform::runToCompletion(queue,
                                  [&]() -> platform::Async<void> { co_await (model.get()->*request)(); });
    }
};

TEST(LoginViewModelTest, AddressRules) {
    struct Case {
        const char* text;
        bool looksLikeEmail;
        const char* masked;
    };
    // A valid address needs text before the @ and at least two characters after the domain's dot:
    // @.cn passes with nothing before the dot, example.c fails with one letter after it. Masking
    // does not depend on validity. It keeps the first character and the domain, or gives *** when
    // there is no @ or nothing before it. The Chinese address shows that a whole character is
    // kept, since cutting at one byte would break the UTF-8.
    const Case cases[] = {
        {"alice@example.com", true, "a***@example.com"},
        {"a@b.cn", true, "a***@b.cn"},
        {"bob@.cn", true, "b***@.cn"},
        {"bob@example.c", false, "b***@example.c"},
        {"first.last@localhost", false, "f***@localhost"},
        {"@example.com", false, "***"},
        {"no-at-sign", false, "***"},
        {"", false, "***"},
        {"张三@例子.中国", true, "张***@例子.中国"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LoginViewModel::looksLikeEmail(c.text), c.looksLikeEmail) << c.text;
        EXPECT_EQ(LoginViewModel::masked(c.text), c.masked) << c.text;
    }
    // The ideographic space U+3000 and the no-break space U+00A0 go along with plain spaces and
    // tabs.
    EXPECT_EQ(LoginViewModel::trimmed(" \t\u3000a@b.cn \u00a0"), "a@b.cn");
    EXPECT_EQ(LoginViewModel::trimmed("\na@b.cn\n"), "\na@b.cn\n") << "line breaks are not trimmed";
}

TEST(LoginViewModelTest, ALoginSendsTheTrimmedAddressAndTheUntrimmedPasswordAndEmptiesIt) {
    World w;
    w.model->email.set("  alice@example.com\t");
    w.model->password.set(" secret pass ");
    EXPECT_TRUE(w.model->canSubmit());
    w.run(&LoginViewModel::login);
    ASSERT_EQ(w.api->logins.size(), 1u);
    EXPECT_EQ(w.api->logins[0].email, "alice@example.com");
    EXPECT_EQ(w.api->logins[0].secretField, " secret pass ");
    ASSERT_EQ(w.successes.size(), 1u);
    // The callback must carry the address as it was sent, without the typed spaces and tab, so
    // that both sides name the same account.
    EXPECT_EQ(w.successes[0].second, "alice@example.com");
    EXPECT_EQ(w.successes[0].first.token, "tok-1");
    EXPECT_EQ(w.successes[0].first.loginMethod, "email");
    EXPECT_EQ(w.model->password.peek(), "");
    EXPECT_FALSE(w.model->isSubmitting.peek());
    EXPECT_EQ(w.model->errorMessage.peek(), std::nullopt);
    EXPECT_EQ(w.model->description(), "MacLoginViewModel(<fields redacted>)");
}

TEST(LoginViewModelTest, FieldChecksNeverReachTheService) {
    World w;
    // A blank address and a malformed one end differently: the blank one stops without a message,
    // the malformed one shows the emailInvalid line. In both cases the password is emptied and
    // nothing is sent.
    w.model->email.set("   ");
    w.model->password.set("pw");
    EXPECT_FALSE(w.model->canSubmit());
    w.run(&LoginViewModel::login);
    EXPECT_EQ(w.model->password.peek(), "") << "a blank address still empties the password";
    EXPECT_EQ(w.model->errorMessage.peek(), std::nullopt);

    w.model->email.set("alice@example");
    w.model->password.set("pw");
    w.run(&LoginViewModel::login);
    EXPECT_EQ(w.model->errorMessage.peek(),
              kit::AccountSession::message(kit::AccountError(Code::emailInvalid)));
    EXPECT_EQ(w.model->password.peek(), "");
    EXPECT_TRUE(w.api->logins.empty());
    EXPECT_TRUE(w.successes.empty());
}

TEST(LoginViewModelTest, EveryFailureShowsItsOneLineInTheInterfaceLanguage) {
    // The model's message follows the resolved interface language, so this picks the expected
    // column. The direct message() calls name their language and cover both columns on any
    // machine.
    const bool chinese = domain::ZVLanguage::resolved() == domain::ZVLanguage::zhHans;
    struct Case {
        kit::AccountError error;
        const char* zh;
        const char* en;
    };
    // The unavailable, invalidResponse and unknown(500) errors share one sentence, so a change to
    // that wording has to be made for the three together.
    const Case cases[] = {
        {kit::AccountError::rateLimited(std::nullopt), "尝试太频繁，请稍后再试",
         "Too many attempts. Please try again later."},
        {kit::AccountError::network(-1009), "网络不可用，请联网后重试",
         "No network connection. Connect and try again."},
        {kit::AccountError(Code::invalidCredentials), "邮箱或密码不对",
         "The e-mail address or password is wrong."},
        {kit::AccountError(Code::codeInvalid), "验证码不对或已过期", "The code is wrong or has expired."},
        {kit::AccountError(Code::weakPassword), "密码至少 10 位，且不能太常见",
         "The password needs at least 10 characters and must not be a common one."},
        {kit::AccountError(Code::emailInvalid), "邮箱格式不对", "That is not a valid e-mail address."},
        {kit::AccountError(Code::tooManyDevices), "登录设备已满 20 台，请先在设备页退出一台",
         "20 devices are already signed in. Sign one out on the Devices page first."},
        {kit::AccountError(Code::deviceRevoked), "这台设备已被退出登录，请重新登录。",
         "This device was signed out. Please sign in again."},
        {kit::AccountError(Code::unavailable), "服务暂时不可用，请稍后重试",
         "The service is unavailable right now. Please try again later."},
        {kit::AccountError(Code::invalidResponse), "服务暂时不可用，请稍后重试",
         "The service is unavailable right now. Please try again later."},
        {kit::AccountError::unknown(500, std::nullopt), "服务暂时不可用，请稍后重试",
         "The service is unavailable right now. Please try again later."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kit::AccountSession::message(c.error, domain::ZVLanguage::zhHans), c.zh);
        EXPECT_EQ(kit::AccountSession::message(c.error, domain::ZVLanguage::en), c.en);

        // A new world for each case, so that a message or an emptied password left from the case
        // before cannot satisfy the checks.
        World w;
        w.api->failWith = std::make_exception_ptr(c.error);
        w.model->email.set("alice@example.com");
        w.model->password.set("pw");
        w.run(&LoginViewModel::login);
        // A missing message becomes an empty string, which fails the comparison below instead of
        // reading an empty optional.
        const std::string shown = w.model->errorMessage.peek().value_or("");
        EXPECT_EQ(shown, chinese ? c.zh : c.en);
        EXPECT_EQ(w.model->password.peek(), "");
        EXPECT_EQ(w.model->email.peek(), "alice@example.com") << "the address is kept";
        EXPECT_FALSE(w.model->isSubmitting.peek());
        EXPECT_TRUE(w.successes.empty());
    }

    World other;
    // An exception that is not an AccountError must not escape from login() or show its own text.
    // It ends in the same line as unavailable.
    other.api->failWith = std::make_exception_ptr(std::runtime_error("socket"));
    other.model->email.set("alice@example.com");
    other.model->password.set("pw");
    other.run(&LoginViewModel::login);
    EXPECT_EQ(other.model->errorMessage.peek(),
              kit::AccountSession::message(kit::AccountError(Code::unavailable)));
}

TEST(LoginViewModelTest, TheResendCooldownCountsWholeSecondsUp) {
    World w;
    EXPECT_EQ(w.model->resendSecondsLeft(), 0);
    w.model->resetEmail.set(" alice@example.com ");
    EXPECT_TRUE(w.model->canSendCode());
    w.run(&LoginViewModel::sendResetCode);
    ASSERT_EQ(w.api->codeRequests, std::vector<std::string>{"alice@example.com"});
    // The model writes the trimmed address back into its field, so later steps of the reset work
    // with the address the code went to.
    EXPECT_EQ(w.model->resetEmail.peek(), "alice@example.com");
    EXPECT_EQ(w.model->resetStep.peek(), Step::code);
    EXPECT_EQ(w.model->resendSecondsLeft(), 60);
    EXPECT_EQ(w.model->resendTitle(), AppResources::tr("重新发送（%d 秒）", {60}));
    EXPECT_EQ(w.model->resetSentToText(), AppResources::tr("已发送到 %@", {"a***@example.com"}));

    struct Case {
        std::chrono::milliseconds elapsed;
        long long left;
    };
    // A second clock lets the cases set times measured from the moment of sending, while w.clock
    // stays at that moment as their base. The model's function refers to this local, so it is
    // pointed back at w.clock before the later steps.
    platform::ManualClock at;
    w.model->now.set([&at] { return at.now(); });
    // The remainder is rounded up. After 800 ms 59.2 seconds are left and 60 is shown; after
    // 59,600 ms 0.4 seconds still show as 1. At exactly 60,000 ms it reaches 0, and 75,000 ms
    // stays at 0 instead of going negative.
    for (const Case c : {Case{800ms, 60}, Case{59'600ms, 1}, Case{60'000ms, 0}, Case{75'000ms, 0}}) {
        at.setWallTime(w.clock.now() + c.elapsed);
        EXPECT_EQ(w.model->resendSecondsLeft(), c.left) << c.elapsed.count();
    }
    EXPECT_EQ(w.model->resendTitle(), AppResources::tr("重新发送"));
    w.model->now.set([&w] { return w.clock.now(); });

    // A resend stays on the code step and restarts the cool-down.
    w.clock.advance(30s);
    // Called with 30 seconds still to run, so the 60 read below can come only from a restart.
    w.run(&LoginViewModel::sendResetCode);
    EXPECT_EQ(w.model->resetStep.peek(), Step::code);
    EXPECT_EQ(w.model->resendSecondsLeft(), 60);

    // A failed request keeps the step and the cool-down.
    w.clock.advance(10s);
    w.api->failWith = std::make_exception_ptr(kit::AccountError::rateLimited(std::nullopt));
    w.run(&LoginViewModel::sendResetCode);
    EXPECT_EQ(w.model->resetStep.peek(), Step::code);
    // 60 less the 10 seconds just advanced. A restart by the failed request would read 60, and a
    // cleared cool-down 0.
    EXPECT_EQ(w.model->resendSecondsLeft(), 50);
    EXPECT_EQ(w.model->errorMessage.peek(),
              kit::AccountSession::message(kit::AccountError::rateLimited(std::nullopt)));
}

TEST(LoginViewModelTest, TheResetWalksItsStepsAndSignsIn) {
    World w;
    w.model->resetEmail.set("alice@example");
    w.run(&LoginViewModel::sendResetCode);
    EXPECT_TRUE(w.api->codeRequests.empty());
    EXPECT_EQ(w.model->resetStep.peek(), Step::idle);
    EXPECT_EQ(w.model->errorMessage.peek(),
              kit::AccountSession::message(kit::AccountError(Code::emailInvalid)));

    w.model->resetEmail.set("alice@example.com");
    w.run(&LoginViewModel::sendResetCode);
    ASSERT_EQ(w.model->resetStep.peek(), Step::code);
    EXPECT_EQ(w.model->errorMessage.peek(), std::nullopt);

    // The length is taken after trimming: five digits with two spaces on either side are nine
    // characters and still too short, while six digits with a space on either side pass.
    for (const auto& [code, confirms] : std::vector<std::pair<std::string, bool>>{
             {"12345", false}, {"  12345  ", false}, {"123456", true}, {" 123456 ", true}}) {
        w.model->resetCode.set(code);
        EXPECT_EQ(w.model->canConfirmCode(), confirms) << code;
    }
    w.model->stepBack();
    EXPECT_EQ(w.model->resetStep.peek(), Step::email);
    // The email step is the floor: a second step back stays there and does not fall through to
    // idle, the state of a reset that is not running.
    w.model->stepBack();
    EXPECT_EQ(w.model->resetStep.peek(), Step::email);
    EXPECT_EQ(w.model->resetCode.peek(), " 123456 ") << "stepping back clears nothing";
    w.model->resetStep.set(Step::newPassword);

    // Nine characters are one short of the minimum of ten, so the attempt ends before the service
    // is called and the typed password is kept for correction.
    w.model->newPassword.set("123456789");
    w.run(&LoginViewModel::submitNewPassword);
    EXPECT_TRUE(w.api->resets.empty());
    EXPECT_EQ(w.model->errorMessage.peek(),
              kit::AccountSession::message(kit::AccountError(Code::weakPassword)));
    EXPECT_EQ(w.model->newPassword.peek(), "123456789");

    // A refusal by the service is handled differently from the length check: the step and the code
    // stay, but the new password is emptied.
    w.api->failWith = std::make_exception_ptr(kit::AccountError(Code::codeInvalid));
    w.model->newPassword.set("1234567890");
    w.run(&LoginViewModel::submitNewPassword);
    ASSERT_EQ(w.api->resets.size(), 1u);
    EXPECT_EQ(w.model->resetStep.peek(), Step::newPassword);
    EXPECT_EQ(w.model->newPassword.peek(), "");
    EXPECT_EQ(w.model->resetCode.peek(), " 123456 ");
    EXPECT_EQ(w.model->errorMessage.peek(),
              kit::AccountSession::message(kit::AccountError(Code::codeInvalid)));

    // Cleared so that the same submission can now succeed. The password has to be set again
    // because the refused attempt emptied it.
    w.api->failWith = nullptr;
    w.model->newPassword.set("1234567890");
    w.run(&LoginViewModel::submitNewPassword);
    ASSERT_EQ(w.api->resets.size(), 2u);
    EXPECT_EQ(w.api->resets[1].email, "alice@example.com");
    // The field still held the code with a space on either side; it must go out trimmed.
    EXPECT_EQ(w.api->resets[1].secretField, "123456|1234567890");
    ASSERT_EQ(w.successes.size(), 1u);
    EXPECT_EQ(w.successes[0].second, "alice@example.com");
    EXPECT_EQ(w.model->resetStep.peek(), Step::idle);
    EXPECT_EQ(w.model->resetEmail.peek(), "");
    EXPECT_EQ(w.model->resetCode.peek(), "");
    EXPECT_EQ(w.model->newPassword.peek(), "");
    // The cool-down is dropped with the fields, so nothing of a finished reset carries over into
    // the next one.
    EXPECT_EQ(w.model->resendAvailableAt.peek(), std::nullopt);
    EXPECT_EQ(w.model->errorMessage.peek(), std::nullopt);
}

} // namespace login_model_test
