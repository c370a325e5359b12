/*
 * Checks the notice built from a computer's store error: its text per code in two languages, and
 * the asynchronous check that asks for the status and yields a notice only if the answer holds
 * such an error. The second test gives the client a transport that returns a prepared answer or
 * throws, and runs the coroutine to its end on a local queue with a manual clock.
 */
#include "zent/MachineStoreNotice.hpp"

#include "platform/runtime/MainQueue.hpp"
#include "zent/ZentClient.hpp"
#include "zent/tests/ZentAnswerFixtures.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace zentrova::domain;
using namespace zentrova::zent;
using zentrova::platform::Async;
using zentrova::platform::Json;

TEST(MachineStoreNoticeTest, NoticesByCodeInBothLanguages) {
    using Code = ZentStatus::StoreError::Code;
    // The Chinese text is compared whole, the English one only by its opening.
    struct Case {
        Code code;
        std::string zh;
        std::string enStart;
    };
    const Case cases[] = {
        {Code::storeCorrupt,
         "这台电脑上的设置文件已损坏，已保留一份备份，没有做任何改动。请在电脑上打开 Zentrova，点「修复…」。",
         "The settings file on this computer is damaged."},
        {Code::storeRekeyFailed, "这台电脑没能完成数据升级，原有数据没有改动。请在电脑上重启后台服务后再试。",
         "This computer could not finish upgrading its data"},
        {Code::other, "这台电脑上的数据文件有问题。请在电脑上打开 Zentrova 查看。",
         "There is a problem with the data files on this computer."},
    };
    for (const auto& [code, zh, enStart] : cases) {
        // The error's own message must not reach the notice, hence a recognizable word in it to
        // search for.
        ZentStatus::StoreError error{code, "secret path /var/x"};
        EXPECT_EQ(MachineStoreNotice::text(error, ZVLanguage::zhHans), zh);
        const auto en = MachineStoreNotice::text(error, ZVLanguage::en);
        EXPECT_TRUE(en.starts_with(enStart)) << en;
        EXPECT_EQ(en.find("secret"), std::string::npos);
    }
}

TEST(MachineStoreNoticeTest, CheckAsksTheStatusAndGivesNoneOnFailure) {
    zentrova::platform::MainQueue queue;
    zentrova::platform::ManualClock clock;
    zentrova::platform::ManualSleeper sleeper{clock};
    const auto withError = fixtures::zentFixtureText("zent-status");
    const auto withoutError = fixtures::zentFixtureText("zent-status-minimal");
    struct Case {
        std::string answer;
        bool transportFails;
        std::optional<std::string> expected;
    };
    // A refused call, an unreadable answer and a throwing transport all end in no notice instead
    // of an exception. The last row reuses the answer with an error, so only the throw can explain
    // its empty result.
    const Case cases[] = {
        {withError, false, "这台电脑没能完成数据升级，原有数据没有改动。请在电脑上重启后台服务后再试。"},
        {withoutError, false, std::nullopt},
        {R"({"ok":false,"code":"internal"})", false, std::nullopt},
        {"not json", false, std::nullopt},
        {withError, true, std::nullopt},
    };
    for (const auto& [answer, transportFails, expected] : cases) {
        ZentClient client;
        // The client gets pointers, so the clock and sleeper are declared outside the loop and
        // outlive it.
        client.timing = {&clock, &sleeper};
        std::string method;
        // A coroutine lambda reads its captures from the lambda object, which therefore has to
        // live until the call ends; the client holds it that long.
        client.transport = [&, transportFails = transportFails,
                            answer = answer](std::string, std::string m, std::string) -> Async<std::string> {
            method = m;
            if (transportFails)
                throw std::runtime_error("offline");
            co_return answer;
        };
        // Starts with a value, so that an empty result proves check returned one.
        std::optional<std::string> notice = "unset";
        zentrova::platform::runToCompletion(queue, [&]() -> Async<void> {
            notice = co_await MachineStoreNotice::check("m1", client, ZVLanguage::zhHans);
        });
        EXPECT_EQ(method, "zent-status");
        EXPECT_EQ(notice, expected) << answer.substr(0, 40);
    }
}
