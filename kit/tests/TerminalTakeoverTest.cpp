#include "kit/Mirror/TerminalTakeover.hpp"

#include "kit/Localization/KitResources.hpp"
#include "kit/Mirror/SessionWriterBusyInfo.hpp"
#include "kit/Mirror/TerminalTakeoverError.hpp"
#include "platform/Json.hpp"

#include <gtest/gtest.h>

using namespace zentrova::kit;
using zentrova::platform::Json;

namespace {
const char* terminalUuid = "0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b";
}

TEST(TerminalTakeoverTest, SessionIdsAndDirectories) {
    std::string upper = "0190A1B2-C3D4-7E5F-8A9B-0C1D2E3F4A5B";
    EXPECT_TRUE(TerminalTakeover::isValidClaudeSessionId(terminalUuid));
    EXPECT_TRUE(TerminalTakeover::isValidClaudeSessionId(upper));
    for (std::string bad :
         {std::string("0190a1b2c3d47e5f8a9b0c1d2e3f4a5b"), std::string(terminalUuid) + "-",
          " " + std::string(terminalUuid) + " ", std::string("0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5g"),
          std::string(""), std::string("0190a1b2-c3d4-7e5f-8a9b0-c1d2e3f4a5b")})
        EXPECT_FALSE(TerminalTakeover::isValidClaudeSessionId(bad)) << bad;
    EXPECT_TRUE(TerminalTakeover::isValidDshSessionId(std::string("session-") + terminalUuid));
    for (std::string bad :
         {std::string("session-"), std::string(terminalUuid), std::string("Session-") + terminalUuid})
        EXPECT_FALSE(TerminalTakeover::isValidDshSessionId(bad)) << bad;
    for (const char* good : {"/", "/a//b", "/a/..b"})
        EXPECT_TRUE(TerminalTakeover::isValidDirectory(good)) << good;
    for (std::string bad : {std::string("a/b"), std::string(""), std::string("/a/../b"), std::string("/.."),
                            std::string("/a/b/.."), std::string("/a\0b", 4)})
        EXPECT_FALSE(TerminalTakeover::isValidDirectory(bad)) << bad;
}

TEST(TerminalTakeoverTest, PlanTable) {
    using Plan = TerminalTakeover::Plan;
    struct Case {
        bool allowed, running, confirmed;
        Plan plan;
    };
    for (const auto& c :
         {Case{true, false, false, Plan::resumeOriginal}, Case{true, false, true, Plan::resumeOriginal},
          Case{true, true, false, Plan::needsConfirmation}, Case{true, true, true, Plan::forkCopy},
          Case{false, false, false, Plan::forkCopy}, Case{false, false, true, Plan::forkCopy},
          Case{false, true, false, Plan::needsConfirmation}, Case{false, true, true, Plan::forkCopy}})
        EXPECT_EQ(TerminalTakeover::plan(c.running, c.confirmed, c.allowed), c.plan)
            << c.allowed << c.running << c.confirmed;
}

TEST(TerminalTakeoverTest, ParameterDocuments) {
    EXPECT_EQ(TerminalTakeover::spawnParams("/p", "c1", std::string("plan")),
              Json::parse(
                  R"({"type": "spawn-in-directory", "directory": "/p", "approvedNewDirectoryCreation": false,
                  "agent": "claude", "resumeClaudeSessionId": "c1", "permissionMode": "plan"})"));
    EXPECT_EQ(TerminalTakeover::codexSpawnParams("/p", "t1", std::nullopt, std::nullopt).size(), 5u);
    EXPECT_EQ(TerminalTakeover::codexSpawnParams("/p", "t1", std::nullopt, std::string("fork"))["resumeMode"],
              "fork");
    EXPECT_EQ(TerminalTakeover::dshSpawnParams("/p", "session-x", std::string("auto"), std::nullopt),
              Json::parse(
                  R"({"type": "spawn-in-directory", "directory": "/p", "approvedNewDirectoryCreation": false,
                  "agent": "dsh", "resumeDshSessionId": "session-x", "permissionMode": "auto"})"));
    EXPECT_EQ(TerminalTakeover::forkParams("/p", "c1"),
              Json::parse(R"({"directory": "/p", "claudeSessionId": "c1"})"));
}

TEST(TerminalTakeoverTest, BusyDecoding) {
    using Info = SessionWriterBusyInfo;
    struct Case {
        const char* json;
        std::optional<Info> expected;
    };
    for (const auto& c : {
             Case{R"({"code": "session-writer-busy"})", Info{std::nullopt, std::nullopt, false}},
             Case{
                 R"({"code": "session-writer-busy", "holder": "app", "holderPid": 42.9, "forkSupported": 2})",
                 Info{"app", 42, true}},
             Case{R"({"code": "session-writer-busy", "holderPid": true, "forkSupported": true})",
                  Info{std::nullopt, 1, true}},
             Case{R"({"code": "session-writer-busy", "holderPid": "42", "forkSupported": "yes"})",
                  Info{std::nullopt, std::nullopt, false}},
             Case{R"({"code": "session-writer-busy", "holderPid": 1e300, "forkSupported": 0})",
                  Info{std::nullopt, std::nullopt, false}},
             Case{R"({"code": "session-writer-busy", "holderPid": 18446744073709551615})",
                  Info{std::nullopt, std::nullopt, false}},
             Case{R"({"code": "other"})", std::nullopt},
             Case{R"([{"code": "session-writer-busy"}])", std::nullopt},
         }) {
        SCOPED_TRACE(c.json);
        Json value = Json::parse(c.json);
        EXPECT_EQ(Info::decode(&value), c.expected);
    }
    EXPECT_EQ(Info::decode(nullptr), std::nullopt);
}

TEST(TerminalTakeoverTest, ErrorCodesAndTexts) {
    using E = TerminalTakeoverError;
    using zentrova::domain::ZVLanguage;
    struct Case {
        E error;
        const char* code;
        const char* key;
        std::vector<TextArgument> arguments;
        std::string chinese;
    };
    for (const auto& c : std::vector<Case>{
             {E::forkFailed("disk"), "fork_failed", "复制会话失败：%@", {"disk"}, "复制会话失败：disk"},
             {E::pending(250), "spawn_pending", "电脑正在启动会话，请稍候", {}, "电脑正在启动会话，请稍候"},
             {E::directoryMissing("/p"),
              "directory_missing",
              "项目目录已不存在：%@",
              {"/p"},
              "项目目录已不存在：/p"},
             {E::spawnFailed("x"), "spawn_failed", "接管失败：%@", {"x"}, "接管失败：x"},
             {E::unsupportedAgent("gemini"),
              "unsupported_agent",
              "暂不支持接管 %@ 的会话，只能在手机上查看",
              {"gemini"},
              "暂不支持接管 gemini 的会话，只能在手机上查看"},
             {E::sessionBusy("", std::nullopt),
              "session_busy",
              "电脑上正在用这个会话（Codex App / dsh 网页），等它停下后会自动发送",
              {},
              "电脑上正在用这个会话（Codex App / dsh 网页），等它停下后会自动发送"},
             {E(E::Case::sessionUnavailable), "session_unavailable", "找不到这个会话", {}, "找不到这个会话"},
             {E(E::Case::notMirrorSession),
              "not_mirror_session",
              "这不是终端同步的会话",
              {},
              "这不是终端同步的会话"},
             {E(E::Case::terminalStillRunning),
              "terminal_session_running",
              "终端里的会话仍在运行。接管会复制一份继续，在手机上的操作不会影响终端里的会话。",
              {},
              "终端里的会话仍在运行。接管会复制一份继续，在手机上的操作不会影响终端里的会话。"},
             {E(E::Case::machineUnavailable),
              "machine_unavailable",
              "这台电脑当前不在线，无法接管",
              {},
              "这台电脑当前不在线，无法接管"},
             {E(E::Case::invalidSession),
              "invalid_session",
              "会话信息不完整，无法接管",
              {},
              "会话信息不完整，无法接管"},
         }) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(c.error.code(), c.code);
        EXPECT_EQ(c.error.errorDescription(), KitResources::tr(ZVLanguage::resolved(), c.key, c.arguments));
        EXPECT_EQ(KitResources::tr(ZVLanguage::zhHans, c.key, c.arguments), c.chinese);
        EXPECT_NE(KitResources::tr(ZVLanguage::en, c.key, c.arguments), c.chinese) << "no English text";
    }
    // The daemon's own busy sentence is shown as it came, in every language.
    EXPECT_EQ(E::sessionBusy("x", std::nullopt).errorDescription(), "x");
    EXPECT_EQ(E::pending(250).retryAfterMilliseconds, 250);
    EXPECT_NE(E::forkFailed("a"), E::forkFailed("b"));
}
