// Directory listings, ripgrep, git and the resolved project root as remote calls to the scripted
// computer behind the local relay (and real git for the git calls): the key comes first, the answer
// is read only as far as its rules go, and a daemon's text reaches the caller as written.

#include "kit/Git/GitCommitResult.hpp"
#include "kit/Git/GitDiffReport.hpp"
#include "kit/Git/GitRestoreResult.hpp"
#include "kit/Git/GitStatusReport.hpp"
#include "kit/Localization/KitResources.hpp"
#include "kit/tests/SyncEngineComputerCallsSupport.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace zentrova::kit::sync_engine_testing {
namespace {

using platform::Json;

// Feeds the engine scripted answers to directory listings, searches, git calls and a shell
// command, and checks what the caller gets and what was sent. Most tests walk a table: install an
// answer, run the call to its end, then compare the failure string, whose prefix names the error
// type. Each test builds its own relay, which connects and registers keys for one machine and one
// session, so nothing carries over between tests. The git test instead points the relay at a
// temporary repository, which the two helpers prepare and inspect directly. The recorded
// parameters always belong to the latest call, so they must be read before the next one.
constexpr std::string_view computerCallsOutsideProject = "这个文件在项目之外，不能查看改动";

// One answer and its expected outcome, which has to be the same whether a machine or a session is
// asked.
struct ListingCase {
    const char* name;
    Json answer;
    /// "none" for a listing, else the failure.
    std::string failure;
    // Names in the expected order; empty for a failure too, because the result vector is then
    // never assigned.
    std::vector<std::string> names;
};

TEST(SyncEngineComputerCallsIntegrationTest, ListingsOfAComputerAndOfASessionReadTheAnswerAlike) {
    ComputerCallsRelay computer;
    const auto entry = [](const char* name, const char* type) {
        return Json{{"name", name}, {"type", type}};
    };
    // zeta before alpha shows that the engine does not sort, and the upper-case type is accepted.
    // A false success wins over entries sent with it, an empty error text falls back to the fixed
    // one, and a success that is missing or a string is a decoding failure.
    const std::vector<ListingCase> cases = {
        {"entries in the daemon's order",
         Json{{"success", true},
              {"entries", Json::array({entry("zeta", "file"), entry("alpha", "DIRECTORY")})}},
         "none",
         {"zeta", "alpha"}},
        {"an empty folder", Json{{"success", true}, {"entries", Json::array()}}, "none", {}},
        {"success without entries", Json{{"success", true}}, "sync: Directory listing is unavailable", {}},
        {"a failure with its text",
         Json{{"success", false}, {"error", "Permission denied"}},
         "sync: Permission denied",
         {}},
        {"a failure with an empty text",
         Json{{"success", false}, {"error", ""}},
         "sync: Directory listing is unavailable",
         {}},
        {"a failure that still carries entries",
         Json{{"success", false}, {"entries", Json::array({entry("a", "file")})}},
         "sync: Directory listing is unavailable",
         {}},
        {"no success", Json{{"entries", Json::array()}}, "decoding", {}},
        {"a success that is no boolean",
         Json{{"success", "true"}, {"entries", Json::array()}},
         "decoding",
         {}},
    };
    for (const auto& c : cases) {
        // Answers are scripted per id and method, so the machine and the session each need their
        // own.
        computer.answer(ComputerCallsRelay::machineId, "listDirectory", c.answer);
        computer.answer(ComputerCallsRelay::sessionId, "listDirectory", c.answer);
        // Declared inside the loop so that a failed case is compared with an empty list and not
        // with names left by the case before.
        std::vector<MachineDirectoryEntry> byMachine;
        std::vector<MachineDirectoryEntry> bySession;
        auto engine = computer.engine;
        EXPECT_EQ(computer.failureOf([&]() -> platform::Async<void> {
            byMachine = co_await engine->listDirectory(ComputerCallsRelay::machineId, "/home/u/proj");
        }),
                  c.failure)
            << c.name;
        // Has to come before the session call, which would become the last one in the journal.
        EXPECT_EQ(computer.lastParams(), (Json{{"path", "/home/u/proj"}})) << c.name;
        EXPECT_EQ(computer.failureOf([&]() -> platform::Async<void> {
            bySession = co_await engine->listSessionDirectory(ComputerCallsRelay::sessionId, "src",
                                                              std::chrono::seconds(5));
        }),
                  c.failure)
            << c.name;
        for (const auto* listing : {&byMachine, &bySession}) {
            std::vector<std::string> names;
            for (const auto& e : *listing)
                names.push_back(e.name);
            EXPECT_EQ(names, c.names) << c.name;
        }
    }
    EXPECT_EQ(computer.calls().back()["method"], "listDirectory");
    EXPECT_EQ(computer.calls().back()["id"], ComputerCallsRelay::sessionId);
    // Reads the raw parameters, since lastParams strips this field. A listing carries no
    // submission id, unlike the commit and the shell command in the tests below.
    EXPECT_FALSE(computer.calls().back()["params"].contains("_submissionId"));
}

TEST(SyncEngineComputerCallsIntegrationTest, NoKeyFailsBeforeAnythingIsSentAndTheUnknownSessionComesFirst) {
    ComputerCallsRelay computer;
    auto engine = computer.engine;
    struct Case {
        const char* name;
        // Stored closures matter here: a coroutine lambda reaches its captures through the closure
        // object, so that object must outlive the running coroutine, as it does inside the vector
        // of cases.
        std::function<platform::Async<void>()> call;
        std::string failure;
    };
    // The diff of "../x" and the commit of "/etc/passwd" would be refused for their paths on a
    // known session. Expecting "Session is unavailable" proves that the session is looked up
    // first.
    const std::vector<Case> cases = {
        {"listing of an unknown computer",
         [engine]() -> platform::Async<void> { co_await engine->listDirectory("machine-x", "/"); },
         "sync: Machine is unavailable"},
        {"listing of an unknown session",
         [engine]() -> platform::Async<void> { co_await engine->listSessionDirectory("session-x", "/"); },
         "sync: Session is unavailable"},
        {"search",
         [engine]() -> platform::Async<void> {
             std::vector<std::string> args{"x"};
             co_await engine->sessionRipgrep("session-x", args);
         },
         "sync: Session is unavailable"},
        {"status", [engine]() -> platform::Async<void> { co_await engine->sessionGitStatus("session-x"); },
         "sync: Session is unavailable"},
        {"an unsafe diff of an unknown session",
         [engine]() -> platform::Async<void> { co_await engine->sessionGitDiff("session-x", "../x"); },
         "sync: Session is unavailable"},
        {"commit with only refused paths of an unknown session",
         [engine]() -> platform::Async<void> {
             std::vector<std::string> paths{"/etc/passwd"};
             co_await engine->sessionGitCommit("session-x", "m", paths);
         },
         "sync: Session is unavailable"},
        {"restore",
         [engine]() -> platform::Async<void> {
             std::vector<std::string> paths{"a"};
             co_await engine->sessionGitRestore("session-x", paths);
         },
         "sync: Session is unavailable"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(computer.failureOf(c.call), c.failure) << c.name;
    // Starts with a value so that nullopt can only have come from the call. The root lookup
    // reports an unknown session as no root, where the other calls throw.
    std::optional<std::string> root = "unset";
    computer.run(
        [&]() -> platform::Async<void> { root = co_await engine->sessionResolvedRoot("session-x", "/w"); });
    EXPECT_EQ(root, std::nullopt);
    EXPECT_TRUE(computer.calls().empty());
}

TEST(SyncEngineComputerCallsIntegrationTest,
     SearchKeepsTheNonBlankLinesUntrimmedAndACarriageReturnPairInsideOne) {
    ComputerCallsRelay computer;
    auto engine = computer.engine;
    std::vector<std::string> lines;
    // Assigns the lines only on success, so the failure cases further down compare just the error.
    const auto search = [&]() -> platform::Async<void> {
        std::vector<std::string> args{"--json", "needle", "src/"};
        lines = co_await engine->sessionRipgrep(ComputerCallsRelay::sessionId, args);
    };
    // The text is split at line feeds that do not follow a carriage return. The empty line, the
    // one of space and tab and the one holding a no-break space are dropped, " b " keeps its
    // spaces, and "x\r\ny" stays a single entry.
    computer.answer(
        ComputerCallsRelay::sessionId, "ripgrep",
        Json{{"success", true}, {"stdout", "\nsrc/a.txt:1:needle\n\n \t\n\xc2\xa0\n b \nx\r\ny\n"}});
    EXPECT_EQ(computer.failureOf(search), "none");
    EXPECT_EQ(lines, (std::vector<std::string>{"src/a.txt:1:needle", " b ", "x\r\ny"}));
    EXPECT_EQ(computer.lastParams(), (Json{{"args", {"--json", "needle", "src/"}}}));

    // Output without a true success is not used: a missing success is a decoding failure, and a
    // false one gives the error text or, when that is absent or empty, the fixed text. A success
    // without stdout also fails, so it is not taken for a search with no matches.
    const std::vector<std::pair<Json, std::string>> failures = {
        {Json{{"success", true}}, "sync: File search is unavailable"},
        {Json{{"success", false}, {"stdout", "a\n"}}, "sync: File search is unavailable"},
        {Json{{"success", false}, {"error", "rg: not found"}}, "sync: rg: not found"},
        {Json{{"success", false}, {"error", ""}}, "sync: File search is unavailable"},
        {Json{{"stdout", "a\n"}}, "decoding"},
    };
    for (const auto& [answer, failure] : failures) {
        computer.answer(ComputerCallsRelay::sessionId, "ripgrep", answer);
        EXPECT_EQ(computer.failureOf(search), failure) << answer.dump();
    }
    // A computer that refuses the call: the transport's error, unchanged.
    computer.script(ComputerCallsRelay::sessionId, "ripgrep",
                    Json::array({Json{{"fail", "RPC Method Not Found: ripgrep"}}}));
    EXPECT_EQ(computer.failureOf(search), "realtime: RPC Method Not Found: ripgrep");
}

TEST(SyncEngineComputerCallsIntegrationTest, UnsafeDiffPathsAreRefusedWithTheLocalisedTextBeforeAnyCall) {
    ComputerCallsRelay computer;
    auto engine = computer.engine;
    const std::string refused = "sync: " + KitResources::tr(computerCallsOutsideProject);
    // Covers blank paths, absolute and home paths, climbing out, a backslash, git's ":/" prefix
    // for the top of the tree and a line break. "a/../../b" starts inside but climbs out: a, back
    // to the project, then one level above it.
    for (const char* path :
         {"", "  ", "/etc/passwd", "~/notes", "..", "../up", "a/../../b", "a\\b", ":/", "a\nb"}) {
        std::string given = path;
        EXPECT_EQ(computer.failureOf([&]() -> platform::Async<void> {
            co_await engine->sessionGitDiff(ComputerCallsRelay::sessionId, given);
        }),
                  refused)
            << "path '" << path << "'";
    }
    EXPECT_TRUE(computer.calls().empty());
    EXPECT_EQ(KitResources::tr(domain::ZVLanguage::en, computerCallsOutsideProject),
              "This file is outside the project, so its changes can’t be shown.");
    // The Chinese text is itself the lookup key, so that language returns it unchanged.
    EXPECT_EQ(KitResources::tr(domain::ZVLanguage::zhHans, computerCallsOutsideProject),
              computerCallsOutsideProject);
    // Only paths were refused; a commit given none of its chosen paths never widens to the project.
    EXPECT_EQ(computer.failureOf([&]() -> platform::Async<void> {
        // Both paths are dropped, which leaves nothing to commit. That is a git error, not the
        // sync error a refused diff gives.
        std::vector<std::string> paths{"/etc/passwd", "../x"};
        co_await engine->sessionGitCommit(ComputerCallsRelay::sessionId, "m", paths);
    }),
              "git: " + GitOpsError::unsafePaths().description());
    EXPECT_TRUE(computer.calls().empty());
}

// Runs git in the given folder through the shell and returns its standard output. Error output and
// exit status are discarded, so a failed command shows up as missing text. The arguments reach the
// shell unquoted and may hold several words; the folder is put in single quotes and must not
// contain one itself.
std::string computerCallsGit(const std::filesystem::path& root, const std::string& args) {
    const std::string command = "git -C '" + root.string() + "' " + args + " 2>/dev/null";
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        // Reads at most 255 characters at a time; a longer line arrives in pieces that are joined
        // again here.
        while (fgets(buffer, sizeof buffer, pipe) != nullptr)
            out += buffer;
        pclose(pipe);
    }
    return out;
}

// Replaces the file's content. The temporary stream closes at the end of the statement, so git
// sees the full text on the next call, and binary mode keeps line feeds as they are.
void computerCallsWrite(const std::filesystem::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
}

TEST(SyncEngineComputerCallsIntegrationTest, GitCallsReadAndChangeARealRepositoryOnTheComputer) {
    ComputerCallsRelay computer;
    auto engine = computer.engine;
    zentrova::testing::TempDir project{"computer-calls-git"};
    const auto root = project.path();
    // Naming the branch keeps the check for "main" below independent of the user's git
    // configuration.
    computerCallsGit(root, "init -q -b main");
    computerCallsWrite(root / "a.txt", "one\ntwo\n");
    computerCallsGit(root, "add a.txt");
    // The identity is given for this one command, so the commit works where no git user is
    // configured.
    computerCallsGit(root, "-c user.name=T -c user.email=t@example.invalid commit -q -m first");
    // Against the committed "one, two" this removes "two" and adds "three" and "four", which gives
    // the 2 added and 1 removed lines expected from the diff.
    computerCallsWrite(root / "a.txt", "one\nthree\nfour\n");
    computerCallsWrite(root / "new.txt", "fresh\n");
    // From here on the session's git calls are answered from this repository, so it must precede
    // the first of them.
    computer.control("POST", "/__git", Json{{"id", ComputerCallsRelay::sessionId}, {"root", root.string()}});

    GitStatusReport status;
    EXPECT_EQ(computer.failureOf([&]() -> platform::Async<void> {
        status = co_await engine->sessionGitStatus(ComputerCallsRelay::sessionId);
    }),
              "none");
    EXPECT_EQ(computer.lastParams(), Json::object());
    EXPECT_TRUE(status.isRepository);
    EXPECT_EQ(status.branch, "main");
    // Stops the test on a wrong count, because the lines below index both entries.
    ASSERT_EQ(status.files.size(), 2u);
    EXPECT_EQ(status.files[0].path, "a.txt");
    EXPECT_EQ(status.files[0].state, GitFileChange::State::modified);
    EXPECT_EQ(status.files[1].state, GitFileChange::State::untracked);

    GitDiffReport diff;
    EXPECT_EQ(computer.failureOf([&]() -> platform::Async<void> {
        diff = co_await engine->sessionGitDiff(ComputerCallsRelay::sessionId, "a.txt");
    }),
              "none");
    EXPECT_EQ(diff.path, "a.txt");
    EXPECT_EQ(diff.added, 2);
    EXPECT_EQ(diff.removed, 1);
    EXPECT_NE(diff.diff.find("+three"), std::string::npos);

    GitCommitResult commit;
    EXPECT_EQ(computer.failureOf([&]() -> platform::Async<void> {
        // One usable path is enough: "../x" is dropped and the commit goes ahead with a.txt, as
        // the parameters sent show.
        std::vector<std::string> paths{"a.txt", "../x"};
        commit = co_await engine->sessionGitCommit(ComputerCallsRelay::sessionId, "second", paths);
    }),
              "none");
    EXPECT_EQ(computer.lastParams(), (Json{{"message", "second"}, {"paths", {"a.txt"}}}));
    EXPECT_TRUE(computer.calls().back()["params"].contains("_submissionId"));
    // rev-parse prints the hash followed by a line break, so the first 40 characters are the hash
    // alone. A missing hash becomes an empty string, which fails the comparison instead of
    // throwing.
    EXPECT_EQ(commit.hash.value_or(""), computerCallsGit(root, "rev-parse HEAD").substr(0, 40));
    EXPECT_EQ(commit.committedCount, 1);
    // a.txt is clean and new.txt still untracked, so the commit took the named path and nothing
    // else.
    EXPECT_EQ(computerCallsGit(root, "status --porcelain"), "?? new.txt\n");

    // Gives the restore something to undo after the commit has left a.txt clean.
    computerCallsWrite(root / "a.txt", "scribble\n");
    GitRestoreResult restore;
    EXPECT_EQ(computer.failureOf([&]() -> platform::Async<void> {
        std::vector<std::string> paths{"a.txt", "~/x"};
        restore = co_await engine->sessionGitRestore(ComputerCallsRelay::sessionId, paths);
    }),
              "none");
    EXPECT_EQ(computer.lastParams(), (Json{{"paths", {"a.txt"}}}));
    EXPECT_EQ(restore.restored, (std::vector<std::string>{"a.txt"}));
    // Reads the file itself, so the reported list is not the only evidence. The text expected is
    // that of the second commit, made through the engine, not of the first.
    std::ifstream restored(root / "a.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(restored), {}), "one\nthree\nfour\n");

    // Git's own failure comes back as the computer's text.
    EXPECT_EQ(computer
                  .failureOf([&]() -> platform::Async<void> {
                      // A plain relative path passes the engine's check, so it is git that refuses
                      // it. Finding the text at position 0 is a starts-with test that leaves the
                      // rest of git's message open.
                      std::vector<std::string> paths{"missing.txt"};
                      co_await engine->sessionGitRestore(ComputerCallsRelay::sessionId, paths);
                  })
                  .rfind("git: error: pathspec 'missing.txt'", 0),
              0u);
}

TEST(SyncEngineComputerCallsIntegrationTest, TheResolvedRootIsTheFirstNonBlankLineWhenItIsAbsolute) {
    ComputerCallsRelay computer;
    auto engine = computer.engine;
    struct Case {
        Json answer;
        std::optional<std::string> root;
    };
    // In the first answer the empty line is skipped, the next is trimmed to "/private/w/proj" and
    // "/other" is ignored. A relative first line gives no root. A missing success also gives none
    // here, where a listing or search would report a decoding failure.
    const std::vector<Case> cases = {
        {Json{{"success", true}, {"stdout", "\n \t/private/w/proj \n/other\n"}}, "/private/w/proj"},
        {Json{{"success", true}, {"stdout", "relative/path\n"}}, std::nullopt},
        {Json{{"success", true}, {"stdout", "  \n/w/next\n"}}, "/w/next"},
        {Json{{"success", true}, {"stdout", "\n\n\n"}}, std::nullopt},
        {Json{{"success", false}, {"stdout", "/w\n"}}, std::nullopt},
        {Json{{"success", true}}, std::nullopt},
        {Json{{"stdout", "/w\n"}}, std::nullopt},
    };
    for (const auto& c : cases) {
        computer.answer(ComputerCallsRelay::sessionId, "bash", c.answer);
        // The placeholder differs from every expected result, so a case cannot pass without the
        // call assigning something.
        std::optional<std::string> root = "unset";
        computer.run([&]() -> platform::Async<void> {
            root = co_await engine->sessionResolvedRoot(ComputerCallsRelay::sessionId, "/w/proj");
        });
        EXPECT_EQ(root, c.root) << c.answer.dump();
    }
    // pwd -P prints the folder with symbolic links resolved, which is why the root can differ from
    // the "/w/proj" passed as the working directory.
    EXPECT_EQ(computer.lastParams(), (Json{{"command", "pwd -P"}, {"cwd", "/w/proj"}, {"timeout", 5000}}));
    EXPECT_TRUE(computer.calls().back()["params"].contains("_submissionId"));
    // A call the computer refuses also ends as no root, so the caller has no transport error to
    // handle.
    computer.script(ComputerCallsRelay::sessionId, "bash", Json::array({Json{{"fail", "denied"}}}));
    std::optional<std::string> root = "unset";
    computer.run([&]() -> platform::Async<void> {
        root = co_await engine->sessionResolvedRoot(ComputerCallsRelay::sessionId, "/w/proj");
    });
    EXPECT_EQ(root, std::nullopt);
}

} // namespace
} // namespace zentrova::kit::sync_engine_testing
