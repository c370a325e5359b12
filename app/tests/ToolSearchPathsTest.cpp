// The tool search lists and their caches: order, labels, duplicates, version-manager folders, the
// login-shell probe with real bash and zsh, npm's prefix, the process listing and the augmented PATH.

#include "app/Agents/InstalledCommand.hpp"
#include "app/Agents/LoginShellPath.hpp"
#include "app/Agents/NpmGlobalBin.hpp"
#include "app/Agents/RunningAgentProcesses.hpp"
#include "app/Agents/ToolEnvironment.hpp"
#include "app/Agents/UserShell.hpp"
#include "app/tests/AgentsTestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>

using namespace zentrova;
using namespace zentrova::app;
using namespace zentrova::app::testsupport;
using namespace std::chrono_literals;

namespace {

// Passed where detectionEntries asks for the login shell's folders. With an empty answer, the
// resulting list depends only on PATH, the npm answer and the fixed folders.
std::vector<std::string> toolNone() {
    return {};
}

// Position of the first entry with this directory, whatever its label, or -1 when there is none.
// The result is signed so that a caller can test for presence with ">= 0".
long indexOf(const std::vector<LabeledDirectory>& entries, const std::string& dir) {
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (entries[i].directory == dir)
            return static_cast<long>(i);
    return -1;
}

} // namespace

TEST(ToolSearchPathsTest, DetectionEntriesAreOrderedLabelledAndUnique) {
    TemporaryHome home;
    const std::string h = home.path();
    // PATH holds an empty entry between its two colons and ends with a folder that the fixed lists
    // also contain. HOMEBREW_PREFIX carries blanks and a newline, as a value copied from command
    // output may.
    InstalledCommand::Environment environment{{"PATH", "/opt/x/bin:/usr/bin::" + h + "/.npm-global/bin"},
                                              {"NVM_BIN", ""},
                                              {"BUN_INSTALL", h + "/bun"},
                                              {"HOMEBREW_PREFIX", "  /opt/homebrew \n"}};
    // Both callbacks return the folder npmbin, so the entry at position 4 shows which of the two
    // labels survives when the same folder is found twice.
    auto entries = InstalledCommand::detectionEntries(
        h, environment,
        [&] {
            return std::vector<std::string>{"/login/bin", h + "/npmbin"};
        },
        [&](const std::vector<std::string>&) { return std::optional<std::string>(h + "/npmbin"); });

    ASSERT_GE(entries.size(), 4u);
    EXPECT_EQ(entries[0], (LabeledDirectory{"/opt/x/bin", AgentLocationSource::path}));
    EXPECT_EQ(entries[1], (LabeledDirectory{"/usr/bin", AgentLocationSource::path}));
    // A PATH folder that the fixed lists repeat keeps its place and the label path.
    EXPECT_EQ(entries[2], (LabeledDirectory{h + "/.npm-global/bin", AgentLocationSource::path}));
    // The empty PATH entry is dropped, so the three real ones fill positions 0 to 2 and the login
    // shell's folders begin at 3.
    EXPECT_EQ(entries[3], (LabeledDirectory{"/login/bin", AgentLocationSource::loginShell}));
    // Equal to the npm bin and in the login PATH: the login shell's label wins.
    EXPECT_EQ(entries[4], (LabeledDirectory{h + "/npmbin", AgentLocationSource::loginShell}));
    // Only the presence of the folder is checked, because its position depends on how many fixed
    // folders come before it.
    EXPECT_GE(indexOf(entries, h + "/bun/bin"), 0);
    // The count must be exactly one: the folder has to appear despite the blanks and newline
    // around the variable's value, and it must not be repeated.
    EXPECT_EQ(std::count_if(entries.begin(), entries.end(),
                            [](const auto& e) { return e.directory == "/opt/homebrew/bin"; }),
              1);
    EXPECT_GE(indexOf(entries, "/home/linuxbrew/.linuxbrew/bin"), 0);
    std::vector<std::string> seen;
    // Compares each directory with those before it, so a folder listed twice fails at its second
    // place even when the two labels differ.
    for (const auto& e : entries) {
        EXPECT_FALSE(e.directory.empty());
        EXPECT_EQ(std::count(seen.begin(), seen.end(), e.directory), 0) << e.directory;
        seen.push_back(e.directory);
    }
    // An empty NVM_BIN adds nothing; the fixed system folders close the list.
    EXPECT_EQ(entries.back().directory, "/sbin");
}

TEST(ToolSearchPathsTest, NpmBinAloneIsLabelledNpmGlobal) {
    TemporaryHome home;
    auto entries = InstalledCommand::detectionEntries(
        home.path(), {{"PATH", "/usr/bin"}}, toolNone,
        [](const std::vector<std::string>&) { return std::optional<std::string>("/prefix/bin"); });
    // PATH gives one folder and the login shell none, so npm's folder comes directly after it at
    // position 1. Here no login-shell entry competes for the folder, and it keeps the npmGlobal
    // label.
    EXPECT_EQ(entries[1], (LabeledDirectory{"/prefix/bin", AgentLocationSource::npmGlobal}));
}

TEST(ToolSearchPathsTest, VersionManagerFoldersNewestFirst) {
    TemporaryHome home;
    // The names are picked so that sorting them as text would go wrong: "v9.0.0" sorts after
    // "v20.11.1" as text, yet 9 is the smallest major number. The expected order is 20.11.1,
    // 20.11, 18.20.4, 9.0.0.
    for (const char* v : {"v18.20.4", "v20.11.1", "v9.0.0", "v20.11"})
        home.tool(std::string(".nvm/versions/node/") + v + "/bin/node");
    EXPECT_EQ(InstalledCommand::latestNvmBin(home.path()), home.path() + "/.nvm/versions/node/v20.11.1/bin");
    // The second argument is appended to each version folder, so the results are bin folders and
    // not the version folders themselves.
    auto bins = InstalledCommand::versionedNodeBins(home.path() + "/.nvm/versions/node", "/bin");
    ASSERT_EQ(bins.size(), 4u);
    EXPECT_EQ(bins[0], home.path() + "/.nvm/versions/node/v20.11.1/bin");
    EXPECT_EQ(bins[1], home.path() + "/.nvm/versions/node/v20.11/bin"); // 20.11 is older than 20.11.0
    EXPECT_EQ(bins[3], home.path() + "/.nvm/versions/node/v9.0.0/bin");
    // A folder that does not exist counts as having no versions: the list is empty and the single
    // lookup gives nullopt, without an error.
    EXPECT_EQ(InstalledCommand::versionedNodeBins(home.path() + "/missing", "/bin"),
              std::vector<std::string>{});
    EXPECT_EQ(InstalledCommand::latestNvmBin(home.path() + "/missing"), std::nullopt);
}

TEST(ToolSearchPathsTest, LoginShellOutputParsing) {
    struct Case {
        std::string output;
        std::vector<std::string> expected;
    };
    // The list is the text between the first two markers, trimmed, split at colons and without
    // empty parts. A banner before the first marker is ignored, and one marker alone gives
    // nothing, since the output may have been cut off. In the last case a third marker follows,
    // and "tail" must not get into the result.
    const std::vector<Case> cases{
        {"welcome banner\n__ZENTROVA_PATH__/a:/b::/c\n__ZENTROVA_PATH__", {"/a", "/b", "/c"}},
        {"__ZENTROVA_PATH__/a:/b", {}},
        {"no markers at all", {}},
        {"__ZENTROVA_PATH__ /x \n__ZENTROVA_PATH__tail__ZENTROVA_PATH__", {"/x"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LoginShellPath::parse(c.output), c.expected) << c.output;
}

TEST(ToolSearchPathsTest, LoginShellCacheKeepsTheLastListAndExpires) {
    // The cached list outlives a single test, so it is cleared here and again at the end.
    // Otherwise a list left by another test could answer the first call, or "/one" and "/two"
    // could leak into a later one.
    LoginShellPath::invalidate();
    int reads = 0;
    std::optional<std::string> answer = "__ZENTROVA_PATH__/one__ZENTROVA_PATH__";
    // Captures by reference, so a later change to answer alters what the next read returns, while
    // reads tells whether the cache or the reader served a call.
    auto reader = [&] {
        ++reads;
        return answer;
    };
    auto t0 = std::chrono::system_clock::now();
    EXPECT_EQ(LoginShellPath::directories(t0, reader), std::vector<std::string>{"/one"});
    // The list stays valid for 600 seconds: at 599 it still comes from the cache, and at exactly
    // 600 the reader is called again.
    EXPECT_EQ(LoginShellPath::directories(t0 + 599s, reader), std::vector<std::string>{"/one"});
    EXPECT_EQ(reads, 1);
    answer.reset(); // the shell prints nothing: the earlier list stays
    EXPECT_EQ(LoginShellPath::directories(t0 + 600s, reader), std::vector<std::string>{"/one"});
    EXPECT_EQ(reads, 2);
    // The failed read at 600 seconds restarted the waiting time as well. At 700 only 100 seconds
    // have passed since then, so a shell that fails is not started again on every call.
    EXPECT_EQ(LoginShellPath::directories(t0 + 700s, reader), std::vector<std::string>{"/one"});
    EXPECT_EQ(reads, 2);
    // Clearing all caches must reach the login-shell list too. The next call comes one second
    // later, far inside the 600 seconds, and still has to read "/two".
    InstalledCommand::invalidateCaches();
    answer = "__ZENTROVA_PATH__/two__ZENTROVA_PATH__";
    EXPECT_EQ(LoginShellPath::directories(t0 + 701s, reader), std::vector<std::string>{"/two"});
    EXPECT_EQ(reads, 3);
    LoginShellPath::invalidate();
}

TEST(ToolSearchPathsTest, LoginShellProbeRunsTheUsersShellWithItsProfile) {
    struct Case {
        std::string shell;
        std::string profile;
    };
    // Runs the real shells, so the machine needs both /bin/bash and /usr/bin/zsh. The echo in the
    // profile prints to the same output as the PATH, which shows that the list is found among
    // other text.
    for (const Case& c : {Case{"/bin/bash", ".bash_profile"}, Case{"/usr/bin/zsh", ".zprofile"}}) {
        TemporaryHome home;
        home.env.set("SHELL", c.shell);
        home.dir.write(c.profile, "export PATH=\"$HOME/from-profile:$PATH\"\necho 'profile chatter'\n");
        auto dirs = LoginShellPath::directories();
        EXPECT_NE(std::find(dirs.begin(), dirs.end(), home.path() + "/from-profile"), dirs.end()) << c.shell;
    }
    // A SHELL that is not an absolute path runs bash.
    ScopedEnvironment env;
    env.set("SHELL", "zsh");
    EXPECT_EQ(UserShell::path(), "/bin/bash");
    env.set("SHELL", std::nullopt);
    EXPECT_EQ(UserShell::path(), "/bin/bash");
}

TEST(ToolSearchPathsTest, ProfileFileFollowsTheShell) {
    TemporaryHome home;
    EXPECT_EQ(UserShell::profileFile("/usr/bin/zsh", home.path()), home.dir.path() / ".zprofile");
    // For bash the answer depends on the disk: .bash_profile when it exists, otherwise .profile.
    // The same call therefore gives another result after the file is written below.
    EXPECT_EQ(UserShell::profileFile("/bin/bash", home.path()), home.dir.path() / ".profile");
    home.dir.write(".bash_profile", "");
    EXPECT_EQ(UserShell::profileFile("/bin/bash", home.path()), home.dir.path() / ".bash_profile");
    // The .bash_profile is still there, but only bash uses it, so dash gets .profile.
    EXPECT_EQ(UserShell::profileFile("/bin/dash", home.path()), home.dir.path() / ".profile");
}

TEST(ToolSearchPathsTest, NpmPrefixIsAskedOncePerNpmAndRemembersFailures) {
    TemporaryHome home;
    auto npmA = home.tool("a/npm");
    home.tool("b/npm");
    int asks = 0;
    std::optional<std::string> prefix;
    auto reader = [&](const std::string&) {
        ++asks;
        return prefix;
    };
    auto t0 = std::chrono::system_clock::now();
    // The first folder holds no npm and is passed over. The one in "a" is found first, and "b" is
    // not asked about.
    const std::vector<std::string> search{home.path() + "/none", home.path() + "/a", home.path() + "/b"};
    EXPECT_EQ(NpmGlobalBin::directory(search, t0, reader), std::nullopt);
    // The reader had no answer, and that failure is remembered: ten seconds later the result is
    // nullopt again with asks still at 1.
    EXPECT_EQ(NpmGlobalBin::directory(search, t0 + 10s, reader), std::nullopt);
    EXPECT_EQ(asks, 1);
    prefix = "/p";
    // Another npm has its own cache entry, so the failure stored for "a/npm" does not block it.
    // The bin folder is the prefix plus "/bin", here "/p" becoming "/p/bin".
    EXPECT_EQ(NpmGlobalBin::directory({home.path() + "/b"}, t0 + 20s, reader),
              std::optional<std::string>("/p/bin"));
    EXPECT_EQ(asks, 2);
    // Without an npm in the search folders there is nothing to ask, so the reader is not called.
    EXPECT_EQ(NpmGlobalBin::directory({home.path() + "/none"}, t0, reader), std::nullopt);
    EXPECT_EQ(asks, 2);

    // The real reader: a fake npm on its own PATH.
    NpmGlobalBin::invalidate();
    // The script prints a prefix only for the exact arguments "prefix -g", so the check also
    // covers how npm is called.
    writeExecutable(npmA, "#!/bin/sh\n[ \"$1 $2\" = 'prefix -g' ] && echo /fake/prefix\n");
    EXPECT_EQ(NpmGlobalBin::readPrefix(npmA.string()), std::optional<std::string>("/fake/prefix"));
    // Output that is not an absolute path is refused, even though the command succeeded.
    writeExecutable(npmA, "#!/bin/sh\necho relative/prefix\n");
    EXPECT_EQ(NpmGlobalBin::readPrefix(npmA.string()), std::nullopt);
}

TEST(ToolSearchPathsTest, ExecutablePathsFromCommandLines) {
    // The lines cover a script started through node, a bare name without a folder, a path repeated
    // and followed by a tab, and a name that merely begins with "claude". Only absolute paths
    // whose whole file name matches are returned, each once, in the order they appear.
    const std::vector<std::string> lines{"/usr/bin/node /opt/tools/claude --resume", "claude relative",
                                         "/x/claude /x/claude\t/y/codex", "/x/claude-helper /z/dsh"};
    EXPECT_EQ(RunningAgentProcesses::executablePaths({"claude"}, lines),
              (std::vector<std::string>{"/opt/tools/claude", "/x/claude"}));
    EXPECT_EQ(RunningAgentProcesses::executablePaths({"codex", "dsh"}, lines),
              (std::vector<std::string>{"/y/codex", "/z/dsh"}));
}

TEST(ToolSearchPathsTest, ProcessListingIsCachedFifteenSeconds) {
    RunningAgentProcesses::invalidate();
    int reads = 0;
    auto reader = [&] {
        ++reads;
        return std::optional<std::string>("a\n\nb\n");
    };
    auto t0 = std::chrono::system_clock::now();
    EXPECT_EQ(RunningAgentProcesses::commandLines(t0, reader), (std::vector<std::string>{"a", "b"}));
    // Fourteen seconds after the read the listing still comes from the cache, and at exactly
    // fifteen it is read again.
    RunningAgentProcesses::commandLines(t0 + 14s, reader);
    EXPECT_EQ(reads, 1);
    RunningAgentProcesses::commandLines(t0 + 15s, reader);
    EXPECT_EQ(reads, 2);
    RunningAgentProcesses::invalidate();
    auto real = RunningAgentProcesses::readProcessList();
    ASSERT_TRUE(real);
    // The real listing must contain a command line with this name, so the check relies on the test
    // program running under it.
    EXPECT_NE(real->find("zentrova_app_tests"), std::string::npos);
}

TEST(ToolSearchPathsTest, PathsFromOtherProcessesMustBeSafeToRun) {
    TemporaryHome home;
    auto own = home.tool("safe/claude");
    EXPECT_TRUE(RunningAgentProcesses::isTrustworthy(own.string()));
    // A folder anyone may write lets anyone swap the file.
    auto open = home.tool("open/claude");
    ::chmod(open.parent_path().c_str(), 0777);
    EXPECT_FALSE(RunningAgentProcesses::isTrustworthy(open.string()));
    // With the sticky bit (like /tmp) the folder is fine.
    ::chmod(open.parent_path().c_str(), 01777);
    EXPECT_TRUE(RunningAgentProcesses::isTrustworthy(open.string()));
    // Only the file itself becomes writable for everyone here. Its folder keeps the mode home.tool
    // gave it, so the refusal comes from the file's own mode.
    auto writable = home.tool("w/claude");
    ::chmod(writable.c_str(), 0777);
    EXPECT_FALSE(RunningAgentProcesses::isTrustworthy(writable.string()));
    // A link into an unsafe folder is judged by where it leads as well.
    std::filesystem::create_symlink(open, home.dir.path() / "safe/link-claude");
    ::chmod(open.parent_path().c_str(), 0777);
    // The link lies in the folder accepted at the start, so the refusal must come from the
    // target's folder, which has just lost its sticky bit.
    EXPECT_FALSE(RunningAgentProcesses::isTrustworthy((home.dir.path() / "safe/link-claude").string()));
    EXPECT_FALSE(RunningAgentProcesses::isTrustworthy(home.path() + "/missing/claude"));
    ::chmod(open.parent_path().c_str(), 0755);
}

TEST(ToolSearchPathsTest, AugmentedEnvironmentPathHasNoDuplicatesOrEmptyEntries) {
    TemporaryHome home;
    home.env.set("PATH", "/usr/bin::/usr/bin:/opt/x");
    home.env.set("OTHER_VARIABLE", "kept");
    // The first callback supplies the node folder, which must lead the result, and the second the
    // login shell's folders. The last folder of the process's own PATH closes the list, so the
    // added ones come before it.
    auto environment =
        ToolEnvironment::augmentedEnvironment([] { return std::optional<std::string>("/node/bin"); },
                                              [] { return std::vector<std::string>{"/login"}; });
    const auto path = environment["PATH"];
    auto dirs = InstalledCommand::pathDirectories({{"PATH", path}});
    EXPECT_EQ(dirs.front(), "/node/bin");
    EXPECT_EQ(dirs.back(), "/opt/x");
    EXPECT_EQ(std::count(dirs.begin(), dirs.end(), "/usr/bin"), 1);
    EXPECT_EQ(path.find("::"), std::string::npos);
    EXPECT_NE(std::find(dirs.begin(), dirs.end(), "/login"), dirs.end());
    EXPECT_NE(std::find(dirs.begin(), dirs.end(), home.path() + "/.local/bin"), dirs.end());
    EXPECT_EQ(environment["OTHER_VARIABLE"], "kept");
    // With a node provider and no login-shell list, the login shell is not asked.
    auto bare = ToolEnvironment::augmentedEnvironment([] { return std::optional<std::string>(); });
    EXPECT_EQ(bare["PATH"].find("/login"), std::string::npos);
}

TEST(ToolSearchPathsTest, NodeDirectoryComesFromTheLoginShellAndMissesAreNotRemembered) {
    TemporaryHome home;
    // Expects the machine's login shell to find node in /usr/bin, so the test depends on node
    // being installed there.
    EXPECT_EQ(ToolEnvironment::shellNodeDirectory(), std::optional<std::string>("/usr/bin"));
    home.tool("nodes/node");
    home.dir.write(".bash_profile", "export PATH=\"$HOME/nodes:$PATH\"\n");
    // Cached until cleared.
    EXPECT_EQ(ToolEnvironment::shellNodeDirectory(), std::optional<std::string>("/usr/bin"));
    // The new profile puts another node first, but the stored answer hides it until the caches are
    // cleared. Only then does the shell run again and find the folder in the temporary home.
    InstalledCommand::invalidateCaches();
    EXPECT_EQ(ToolEnvironment::shellNodeDirectory(), std::optional<std::string>(home.path() + "/nodes"));
}
