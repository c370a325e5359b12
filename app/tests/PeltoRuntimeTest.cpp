// The bundled daemon runtime: finding it, its command line, the check before a start (Node, the entry
// module's version, the signed manifest) and the short reasons of a failure.

#include "app/System/BundledPeltoRuntime.hpp"
#include "app/System/PeltoRuntimeChecker.hpp"
#include "app/System/RuntimeManifest.hpp"
#include "app/tests/AgentsTestSupport.hpp"
#include "testing/FakeCommandRunner.hpp"
#include "testing/FolderModes.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <fstream>

using namespace zentrova;
using namespace zentrova::app;
using namespace zentrova::app::testsupport;
namespace fs = std::filesystem;
using platform::CommandOutcome;

namespace {

// The peltoVersion here is what the entry module must report in the check below. The nodeVersion
// is not matched exactly: the scripted node answers v20.1.0 and still passes that step.
const std::string peltoRecord = R"({"peltoVersion":"1.2.7","upstreamVersion":"u1","nodeVersion":"v20.0.0"})";

// Writes the least that load() accepts: the record, an executable node and the entry module. There
// is no signature, so such a runtime loads but cannot pass the full check.
void makeRuntime(const zentrova::testing::TempDir& dir, const std::string& name,
                 const std::string& json = peltoRecord, bool executableNode = true) {
    dir.write(name + "/runtime.json", json);
    if (executableNode)
        writeExecutable(dir / (name + "/node"), "#!/bin/sh\n");
    else
        dir.write(name + "/node", "");
    dir.write(name + "/pelto/dist/index.mjs", "");
}

/// A copy of the runtime the build assembled and signed.
fs::path copyOfAssembledRuntime(const zentrova::testing::TempDir& dir) {
    auto source = BundledPeltoRuntime::defaultResourceDirectory() / "zentrova-runtime";
    // Tests that use this copy need the assembled runtime with its signature in the resource
    // directory; without it they fail here and name the path.
    EXPECT_TRUE(fs::exists(source / "runtime.sig")) << source;
    auto target = dir / "resources/zentrova-runtime";
    // The recursive copy creates the target directory itself but not the directories above it.
    fs::create_directories(target.parent_path());
    // Links are copied as links, so the copy keeps the shape of the tree that was signed.
    fs::copy(source, target, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    return dir / "resources";
}

} // namespace

TEST(PeltoRuntimeTest, LoadingFindsTheFirstUsableDirectory) {
    zentrova::testing::TempDir dir;
    EXPECT_EQ(BundledPeltoRuntime::load(std::nullopt), std::nullopt);
    EXPECT_EQ(BundledPeltoRuntime::load(dir.path()), std::nullopt);
    makeRuntime(dir, "pelto-runtime");
    // The preferred directory exists but is empty, so the search has to go on to "pelto-runtime"
    // instead of stopping at the first name it finds.
    fs::create_directories(dir / "zentrova-runtime");
    auto fallback = BundledPeltoRuntime::load(dir.path());
    ASSERT_TRUE(fallback);
    EXPECT_EQ(fallback->directory, dir / "pelto-runtime");
    // Both directories are usable now and "zentrova-runtime" wins. The unknown member "extra" does
    // not spoil the record.
    makeRuntime(dir, "zentrova-runtime",
                R"({"peltoVersion":"2","upstreamVersion":"u","nodeVersion":"v","extra":1})");
    auto preferred = BundledPeltoRuntime::load(dir.path());
    ASSERT_TRUE(preferred);
    EXPECT_EQ(preferred->directory, dir / "zentrova-runtime");
    EXPECT_EQ(preferred->peltoVersion, "2");

    // All three versions must be present as strings: a missing one, a number and a null each make
    // the directory unusable, as does a record that is not JSON.
    for (const std::string& bad :
         {std::string(R"({"peltoVersion":"1","upstreamVersion":"u"})"),
          std::string(R"({"peltoVersion":"1","upstreamVersion":"u","nodeVersion":22})"),
          std::string(R"({"peltoVersion":"1","upstreamVersion":"u","nodeVersion":null})"),
          std::string("not json")}) {
        zentrova::testing::TempDir other;
        makeRuntime(other, "zentrova-runtime", bad);
        EXPECT_EQ(BundledPeltoRuntime::load(other.path()), std::nullopt) << bad;
    }
    // The node file exists here but lacks the execute permission, which is enough to refuse the
    // runtime.
    zentrova::testing::TempDir plainNode;
    makeRuntime(plainNode, "zentrova-runtime", peltoRecord, false);
    EXPECT_EQ(BundledPeltoRuntime::load(plainNode.path()), std::nullopt);
    zentrova::testing::TempDir noEntry;
    makeRuntime(noEntry, "zentrova-runtime");
    fs::remove(noEntry / "zentrova-runtime/pelto/dist/index.mjs");
    EXPECT_EQ(BundledPeltoRuntime::load(noEntry.path()), std::nullopt);
}

TEST(PeltoRuntimeTest, ExecutableAndArguments) {
    zentrova::testing::TempDir dir;
    makeRuntime(dir, "zentrova-runtime");
    auto runtime = *BundledPeltoRuntime::load(dir.path());
    EXPECT_EQ(runtime.agentPath(), (dir / "zentrova-runtime/node").string());
    // A launcher that is not executable is ignored. The runtime object stays the same through
    // these steps, so agentPath() must look at the disk at each call.
    dir.write("zentrova-runtime/Zentrova Agent", "");
    EXPECT_EQ(runtime.agentPath(), (dir / "zentrova-runtime/node").string());
    writeExecutable(dir / "zentrova-runtime/Zentrova Agent", "#!/bin/sh\n");
    EXPECT_EQ(runtime.agentPath(), (dir / "zentrova-runtime/Zentrova Agent").string());

    // Only a positive whole number is taken: anything else would leave the option without a value.
    const std::vector<std::pair<std::optional<std::string>, std::string>> cases{
        {std::nullopt, "1536"}, {"4096", "4096"}, {"", "1536"},     {"12abc", "1536"},
        {"0", "1536"},          {"-5", "1536"},   {" 512", "1536"}, {"99999999999", "1536"},
    };
    for (const auto& [value, expected] : cases) {
        ScopedEnvironment env;
        env.set("ZENTROVA_DAEMON_MAX_OLD_SPACE_MB", value);
        // The order matters: Node reads its own options only before the module path, and what
        // follows the path goes to the module.
        EXPECT_EQ(runtime.daemonArguments(),
                  (std::vector<std::string>{
                      "--no-warnings", "--no-deprecation", "--max-old-space-size=" + expected,
                      (dir / "zentrova-runtime/pelto/dist/index.mjs").string(), "daemon", "start-sync"}))
            << value.value_or("(unset)");
    }
}

TEST(PeltoRuntimeTest, Reasons) {
    const std::string longLine(300, 'x');
    struct Case {
        CommandOutcome outcome;
        std::string reason;
    };
    // A timeout comes before the exit code, and the codes 9 and 137 come before anything on the
    // error output. Next is a line that begins with "Error:", even after a warning. An indented
    // one does not count as such, so "  warning first" is taken, trimmed, as the first line with
    // text. A carriage return ends a line too, 300 characters are cut to 160, and output without
    // text falls back to the exit code, even for 0.
    const std::vector<Case> cases{
        {{9, "", "", true}, T("启动超时")},
        {{137, "", "Error: bad\n", false}, T("进程被系统终止，可能是签名无效，请重新安装 Zentrova")},
        {{9, "", "", false}, T("进程被系统终止，可能是签名无效，请重新安装 Zentrova")},
        {{1, "", "warning: old\nError: boom  \n", false}, "Error: boom"},
        {{1, "", "  warning first\n  Error: indented\n", false}, "warning first"},
        {{1, "", "a\rb", false}, "a"},
        {{1, "", longLine, false}, std::string(160, 'x')},
        {{0, "", "", false}, F("退出码 %@", {"0"})},
        {{3, "", "\n\n", false}, F("退出码 %@", {"3"})},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PeltoRuntimeChecker::reason(c.outcome), c.reason) << c.outcome.standardError;
}

TEST(PeltoRuntimeTest, CheckStepsOverScriptedCommands) {
    zentrova::testing::TempDir dir;
    makeRuntime(dir, "zentrova-runtime");
    auto runtime = *BundledPeltoRuntime::load(dir.path());
    struct Case {
        CommandOutcome node;
        CommandOutcome entry;
        std::string failure;
    };
    // The cases fail one step later each time. A node answer without the leading "v" fails
    // although it exits with 0, which is why the reason reads as exit code 0. Then the entry
    // reports 1.2.6 against the recorded 1.2.7, and last the version matches but there is no
    // signature. Where node fails, the entry's outcome is left blank.
    const std::vector<Case> cases{
        {{0, "20.1.0\n", "", false}, {}, F("内置 node 无法运行（%@）", {F("退出码 %@", {"0"})})},
        {{1, "", "Error: cannot run\n", false}, {}, F("内置 node 无法运行（%@）", {"Error: cannot run"})},
        {{0, "v20.1.0\n", "", false},
         {0, "zentrova version: 1.2.6\n", "", false},
         F("后台服务无法运行（%@）", {F("退出码 %@", {"0"})})},
        // The version line counts even when the entry exits non-zero; the signature is checked next.
        {{0, "v20.1.0\n", "", false},
         {1, "zentrova version: 1.2.7\n", "", false},
         F("内置运行时签名校验失败（%@）", {T("运行时没有签名")})},
    };
    for (const auto& c : cases) {
        zentrova::testing::FakeCommandRunner runner;
        // The scratch home the entry runs in, as the entry finds it.
        unsigned scratchMode = 0;
        // The mode of the scratch home has to be read while the command runs, because the folder
        // is gone when check() returns. The call with "--version" as its only argument is node's;
        // the entry's call has more arguments.
        runner.respond = [&](const zentrova::testing::FakeCommandRunner::Call& call) {
            if (call.environment && call.environment->count("ZENTROVA_HOME_DIR") != 0)
                scratchMode = zentrova::testing::fileMode(call.environment->at("ZENTROVA_HOME_DIR"));
            return call.arguments == std::vector<std::string>{"--version"} ? c.node : c.entry;
        };
        PeltoRuntimeChecker checker(runner);
        // Under this mask a plainly created folder would get mode 0755, so the 0700 expected below
        // shows that the permissions were narrowed on purpose.
        const zentrova::testing::ScopedUmask umask(0022);
        auto result = awaitReal(checker.check(runtime));
        EXPECT_EQ(result.failure, c.failure);
        ASSERT_GE(runner.calls.size(), 1u);
        // Node gets PATH and nothing else, so variables of the calling process cannot affect the
        // result.
        EXPECT_EQ(runner.calls[0].environment,
                  (std::map<std::string, std::string>{{"PATH", "/usr/bin:/bin"}}));
        // A failing node ends the check after one call, so there is a second call to look at only
        // in the later cases.
        if (runner.calls.size() > 1) {
            const auto& env = *runner.calls[1].environment;
            EXPECT_EQ(env.size(), 4u);
            EXPECT_EQ(env.at("ZENTROVA_BOOT_AGENT"), "0");
            EXPECT_NE(env.at("ZENTROVA_HOME_DIR").find("zentrova-zentrova-check-"), std::string::npos);
            EXPECT_FALSE(fs::exists(env.at("ZENTROVA_HOME_DIR"))); // the scratch home is gone
            EXPECT_EQ(scratchMode, 0700u); // a temporary folder of the application's, its alone
            EXPECT_EQ(runner.calls[1].arguments,
                      (std::vector<std::string>{"--no-warnings", "--no-deprecation", runtime.entryModule(),
                                                "--version"}));
        }
    }
}

TEST(PeltoRuntimeTest, TheAssembledRuntimePassesAndAnyChangeFails) {
    // Commands really run in this test, against copies of the assembled runtime.
    platform::CommandRunner runner(std::chrono::seconds(5));
    {
        zentrova::testing::TempDir dir;
        auto runtime = BundledPeltoRuntime::load(copyOfAssembledRuntime(dir));
        ASSERT_TRUE(runtime);
        // An unset failure means that every step passed. This shows that the copying itself breaks
        // nothing, so the failures below come from the changes.
        EXPECT_EQ(awaitReal(PeltoRuntimeChecker(runner).check(*runtime)).failure, std::nullopt);
    }
    struct Case {
        std::string name;
        std::function<void(const fs::path&)> change;
        std::string failure;
    };
    // Every changed runtime must still load, so the failure comes from the check and not from the
    // search. The added launcher shows that a file the signature does not cover is refused as
    // well, and it is one that agentPath() would prefer to node.
    const std::vector<Case> cases{
        {"no signature", [](const fs::path& d) { fs::remove(d / "runtime.sig"); },
         F("内置运行时签名校验失败（%@）", {T("运行时没有签名")})},
        {"changed entry",
         [](const fs::path& d) {
             // A trailing comment leaves the module working, so the version step still passes and
             // only the signature can notice the change.
             std::ofstream(d / "pelto/dist/index.mjs", std::ios::app) << "\n// changed\n";
         },
         F("内置运行时签名校验失败（%@）", {T("运行时文件与签名不符")})},
        {"added launcher",
         [](const fs::path& d) { writeExecutable(d / "Zentrova Agent", "#!/bin/sh\nexec node \"$@\"\n"); },
         F("内置运行时签名校验失败（%@）", {T("运行时文件与签名不符")})},
        {"another key's signature",
         [](const fs::path& d) {
             // The manifest is built from the unchanged files and so describes them correctly;
             // only the signing key differs. The failure text is the same as for changed files.
             auto manifest = RuntimeManifest::build(d);
             auto forged = RuntimeManifest::sign(*manifest, std::string(64, '7'));
             std::ofstream(d / "runtime.sig") << *forged << "\n";
         },
         F("内置运行时签名校验失败（%@）", {T("运行时文件与签名不符")})},
    };
    for (const auto& c : cases) {
        // Each case starts from its own copy, so one change cannot carry over to the next.
        zentrova::testing::TempDir dir;
        auto resources = copyOfAssembledRuntime(dir);
        c.change(resources / "zentrova-runtime");
        auto runtime = BundledPeltoRuntime::load(resources);
        ASSERT_TRUE(runtime) << c.name;
        EXPECT_EQ(awaitReal(PeltoRuntimeChecker(runner).check(*runtime)).failure, c.failure) << c.name;
    }
}
