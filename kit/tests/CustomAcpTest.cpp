/*
 * Checks how JSON replies about custom ACP agents turn into typed values, and how a typed command
 * line turns into request parameters. Replies go through CustomAcpRPC, which either returns a
 * value or throws a CapabilityRPCError, while the outcome of a test run comes back as a
 * CustomAcpVerification holding step states, a reason and a hint. Expected texts are built at run
 * time in the language the process resolves, so the same cases hold in Chinese and in English. The
 * tests share no state and can run in any order.
 */
#include "domain/Localization/ZVLanguage.hpp"
#include "kit/Capabilities/CapabilityRPCError.hpp"
#include "kit/Capabilities/CustomAcpRPC.hpp"
#include "platform/Json.hpp"

#include <gtest/gtest.h>

using namespace zentrova::kit;
using zentrova::platform::Json;
using AcpStepState = CustomAcpStepState;

namespace {

bool customAcpInEnglish() {
    return zentrova::domain::ZVLanguage::resolved() == zentrova::domain::ZVLanguage::en;
}

// A literal in one language would fail wherever the other is resolved. Whatever is not English
// falls to the Chinese text.
std::string customAcpText(const char* chinese, const char* english) {
    return customAcpInEnglish() ? english : chinese;
}

// Order matters, because the chips are compared as a vector. The first four stand in the list even
// when unsupported, with their flag false, whereas the MCP chip is appended last and is absent
// when MCP is not offered.
std::vector<CapabilityChip> customAcpChips(bool resume, bool image, bool mcp) {
    std::vector<CapabilityChip> chips{{customAcpText("新建会话", "New session"), true},
                                      {customAcpText("恢复会话", "Resume a session"), resume},
                                      {customAcpText("切换模型", "Switch model"), false},
                                      {customAcpText("图片", "Image"), image}};
    if (mcp)
        chips.push_back({"MCP", true});
    return chips;
}

// Drops the step and keeps its state in report order, so the place in an expected vector stands
// for the step: the second state, for instance, belongs to the handshake.
std::vector<AcpStepState> customAcpStates(const CustomAcpVerification& report) {
    std::vector<AcpStepState> states;
    for (const auto& [step, state] : report.steps)
        states.push_back(state);
    return states;
}

} // namespace

TEST(CustomAcpTest, ChipsFromCapabilityObjects) {
    // Resuming counts as supported when loadSession is the boolean true, or when
    // sessionCapabilities merely has a "resume" or "load" key: null and false still count there.
    // The number 1 is not taken for true, so "loadSession":1 gives no resume and "http":1 no MCP
    // chip. Either "sse" or "http" set to true is enough for MCP. Values of the wrong type, such
    // as an array or a string where an object belongs, read as nothing supported.
    const struct {
        const char* capabilities;
        std::vector<CapabilityChip> chips;
    } cases[] = {
        {R"({"agentCapabilities":{"loadSession":true,"promptCapabilities":{"image":false},"mcpCapabilities":{"sse":true}}})",
         customAcpChips(true, false, true)},
        {R"({"agentCapabilities":{"sessionCapabilities":{"resume":null}}})",
         customAcpChips(true, false, false)},
        {R"({"agentCapabilities":{"sessionCapabilities":{"load":false}}})",
         customAcpChips(true, false, false)},
        {R"({"agentCapabilities":{"loadSession":1,"promptCapabilities":{"image":true},"mcpCapabilities":{"http":1}}})",
         customAcpChips(false, true, false)},
        {R"({"agentCapabilities":{"mcpCapabilities":{"http":true},"sessionCapabilities":[]}})",
         customAcpChips(false, false, true)},
        {R"({"agentCapabilities":"x"})", customAcpChips(false, false, false)},
        {"{}", customAcpChips(false, false, false)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CapabilityChip::chips(Json::parse(c.capabilities)), c.chips) << c.capabilities;
}

TEST(CustomAcpTest, ListsAndAddedAgents) {
    // Of seven entries three survive: the blank id, the entry without a name, the 7 and the null
    // are dropped without failing the list. In "a" the non-string argument 3 goes but the empty
    // string stays. In "b" the blank command gives way to resolvedCommand, and a verifiedAt
    // written as a string does not count as verified.
    const auto list = CustomAcpRPC::parseList(R"({"backends":[
        {"id":"a","name":"Agent A","command":"/bin/a","args":["acp",3,""],"verifiedAt":1700,"capabilities":{}},
        {"id":"b","name":"B","command":"  ","resolvedCommand":"/usr/bin/b","verifiedAt":"1700"},
        {"id":"c","name":"C"},
        {"id":"  ","name":"blank id"},
        {"id":"d"},
        7, null]})");
    // Asserted rather than expected, since the lines below index up to list[2] and would read past
    // the end of a shorter list.
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(
        list[0],
        (CustomAcpBackend{"a", "Agent A", "/bin/a", {"acp", ""}, 1700, customAcpChips(false, false, false)}));
    EXPECT_TRUE(list[0].isVerified());
    EXPECT_EQ(list[1].command, "/usr/bin/b");
    EXPECT_FALSE(list[1].isVerified());
    EXPECT_EQ(list[2].command, "");
    // Missing capabilities leave no chips at all, unlike the empty object of "a", which gives the
    // four basic ones.
    EXPECT_TRUE(list[2].chips.empty());
    EXPECT_TRUE(CustomAcpRPC::parseList(R"({"backends":[]})").empty());

    // Gives nullopt when nothing is thrown, so a missing error shows up as a failed comparison. An
    // exception of another type is not caught here and fails the test by itself.
    const auto kindOf = [](const std::function<void()>& run) -> std::optional<CapabilityRPCError::Kind> {
        try {
            run();
        } catch (const CapabilityRPCError& error) {
            return error.kind();
        }
        return std::nullopt;
    };
    using Kind = CapabilityRPCError::Kind;
    // An empty array is a valid empty list, but "backends" as an object, or left out, is
    // malformed. A string "error" is reported as the remote side's failure instead.
    EXPECT_EQ(kindOf([] { CustomAcpRPC::parseList(R"({"backends":{}})"); }), Kind::malformed);
    EXPECT_EQ(kindOf([] { CustomAcpRPC::parseList("{}"); }), Kind::malformed);
    EXPECT_EQ(kindOf([] { CustomAcpRPC::parseList(R"({"error":"RPC Method Not Found: custom-acp-list"})"); }),
              Kind::remote);
    EXPECT_EQ(CustomAcpRPC::parseBackend(R"({"id":"x","name":"X","resolvedCommand":"/x"})").command, "/x");
    EXPECT_EQ(kindOf([] { CustomAcpRPC::parseBackend(R"({"id":"x"})"); }), Kind::malformed);
    // A reply that is not an object throws, whereas a well-formed reply telling of a failure comes
    // back as a report with passed false.
    EXPECT_EQ(kindOf([] { CustomAcpRPC::parseTest("[]", 1.0); }), Kind::malformed);
}

TEST(CustomAcpTest, TestReportsByCode) {
    const auto passed = CustomAcpRPC::parseTest(R"({"ok":true})", 1.5);
    EXPECT_EQ(passed, CustomAcpVerification::success(customAcpChips(false, false, false), 1.5));
    EXPECT_TRUE(passed.passed);
    EXPECT_EQ(customAcpStates(passed),
              (std::vector<AcpStepState>{AcpStepState::done, AcpStepState::done, AcpStepState::done}));

    const std::string defaultHint =
        customAcpText("确认命令和参数正确，且这条命令支持 ACP（标准输入输出）。",
                      "Make sure the command and arguments are right and that the command "
                      "speaks ACP (standard input and output).");
    // When the reply has a string "error", that text, trimmed, is the reason and "errorCode" has
    // no say: exec-not-found would otherwise blame the launch and replace the text, as in the
    // first case of the table below.
    const auto remote = CustomAcpRPC::parseTest(
        R"({"error":"  spawn failed: EACCES \n","errorCode":"exec-not-found"})", std::nullopt);
    EXPECT_FALSE(remote.passed);
    EXPECT_EQ(remote.reason, "spawn failed: EACCES");
    EXPECT_EQ(remote.hint, defaultHint);
    EXPECT_EQ(customAcpStates(remote), (std::vector<AcpStepState>{AcpStepState::done, AcpStepState::failed,
                                                                  AcpStepState::notReached}));
    EXPECT_TRUE(remote.chips.empty());

    const std::string failed = customAcpText("验证失败", "Verification failed");
    const auto launchFailed =
        std::vector<AcpStepState>{AcpStepState::failed, AcpStepState::notReached, AcpStepState::notReached};
    const auto handshakeFailed =
        std::vector<AcpStepState>{AcpStepState::done, AcpStepState::failed, AcpStepState::notReached};
    struct Case {
        const char* message;
        std::optional<std::string> code;
        std::string reason;
        std::vector<AcpStepState> states;
    };
    const std::string twoHundred(200, 'x');
    // Each "e" with its combining accent is one character but two code points and three bytes. The
    // limit of 120 characters must therefore keep 120 * 3 = 360 of the 390 bytes; counting code
    // points would keep just 60 letters.
    const std::string accents = [] {
        std::string s;
        for (int i = 0; i < 130; ++i)
            s += "e\u0301";
        return s;
    }();
    // Known launch codes fail the first step; the handshake codes, an unknown code or none fail
    // the second. A path code keeps the message up to its first colon, ASCII or full-width, so
    // "a：b:c" gives "a", and a message without a colon stays whole. Codes are matched by exact
    // case: "EXEC-NOT-FOUND" is unknown, so the message itself is used, cut to 120 characters. A
    // blank message falls back to the general failure text.
    const Case cases[] = {
        {"whatever", "exec-not-found",
         customAcpText("找不到可执行文件（退出码 127）", "Executable not found (exit code 127)"),
         launchFailed},
        {"路径无效：/usr/bin/x", "path-not-absolute", "路径无效", launchFailed},
        {"bad path: /x", "path-invalid", "bad path", launchFailed},
        {"no colon here", "exec-required", "no colon here", launchFailed},
        {"a：b:c", "exec-not-executable", "a", launchFailed},
        {"  FOO is not set ", "env-missing", "FOO is not set", launchFailed},
        {"x", "handshake-timeout",
         customAcpText("握手超时，没有收到回应", "The handshake timed out without an answer"),
         handshakeFailed},
        {"x", "exited-early", customAcpText("进程在握手前退出", "The program exited before the handshake"),
         handshakeFailed},
        {twoHundred.c_str(), std::nullopt, std::string(120, 'x'), handshakeFailed},
        {accents.c_str(), "EXEC-NOT-FOUND", accents.substr(0, 120 * 3), handshakeFailed},
        {"   ", std::nullopt, failed, handshakeFailed},
    };
    for (const auto& c : cases) {
        const auto report = CustomAcpVerification::failure(c.message, c.code, 2.0);
        EXPECT_EQ(report.reason, c.reason) << c.message;
        EXPECT_EQ(customAcpStates(report), c.states) << c.message;
        EXPECT_EQ(report.elapsedSeconds, 2.0);
        EXPECT_TRUE(report.hint.has_value());
    }
    // Without a string "error", "ok" false reads "errorCode" against the fallback message.
    EXPECT_EQ(CustomAcpRPC::parseTest(R"({"ok":false,"errorCode":"exec-not-found"})", std::nullopt).reason,
              cases[0].reason);
    EXPECT_EQ(CustomAcpRPC::parseTest(R"({"ok":false,"errorCode":"path-invalid"})", std::nullopt).reason,
              failed);
    // Success needs the boolean true; the string "yes" is read as a failure.
    EXPECT_EQ(CustomAcpRPC::parseTest(R"({"ok":"yes"})", std::nullopt).reason, failed);
    EXPECT_EQ(CustomAcpSteps::fromRawValue(1), CustomAcpStep::handshake);
    // The three steps of a report leave 3 as the first value past the end, which gives nullopt
    // rather than an invalid step.
    EXPECT_EQ(CustomAcpSteps::fromRawValue(3), std::nullopt);
    EXPECT_EQ(CustomAcpSteps::title(CustomAcpStep::handshake),
              customAcpText("握手（initialize）", "Handshake (initialize)"));
}

TEST(CustomAcpTest, ArgumentSplitterAndTestParameters) {
    // Quotes join with the text they touch, so pre"mid"post is one argument, and an empty pair
    // still makes an empty argument. A backslash escapes a space outside quotes and a quote or
    // backslash inside double quotes, but is literal inside single quotes. Unfinished input is
    // accepted: an open quote runs to the end and a lone final backslash is dropped. The
    // ideographic space U+3000 and the newline separate arguments too.
    const struct {
        const char* line;
        std::vector<std::string> args;
    } cases[] = {
        {R"(--model "gpt 5" -v 'a b')", {"--model", "gpt 5", "-v", "a b"}},
        {R"(a\ b)", {"a b"}},
        {R"("")", {""}},
        {"   \t ", {}},
        {R"(x"y z)", {"xy z"}},
        {R"("a\"b\\c" 'd\e')", {"a\"b\\c", "d\\e"}},
        {R"(pre"mid"post 'x'"y")", {"premidpost", "xy"}},
        {"end\\", {"end"}},
        {"a\u3000b\nc", {"a", "b", "c"}},
        {"''", {""}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CustomAcpRPC::splitArguments(c.line), c.args) << c.line;

    // The command and the directory are trimmed, and a blank directory is left out. Arguments pass
    // unchanged, since spaces in them may be meant, and an empty list is still sent as [].
    EXPECT_EQ(CustomAcpRPC::testParams("  /bin/agent \n", {" acp "}, std::string("  ")),
              Json::parse(R"({"command":"/bin/agent","args":[" acp "]})"));
    EXPECT_EQ(CustomAcpRPC::testParams("a", {}, std::string(" /w ")),
              Json::parse(R"({"command":"a","args":[],"cwd":"/w"})"));
    EXPECT_EQ(CustomAcpRPC::testParams("a", {}, std::nullopt), Json::parse(R"({"command":"a","args":[]})"));
}
