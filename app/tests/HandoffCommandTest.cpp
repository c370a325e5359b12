/*
 * Checks the parts that move a running session to another terminal: the command line that resumes
 * it, the flags taken over from the old command line, and the processes found on a terminal tab.
 * The command is a plain value which isSafe vets and resumeLine turns into one shell line with its
 * values quoted. Everything works on data built in the tests: the process table is a hand-made
 * list, and no line is ever run.
 */
#include "app/Inject/Handoff/HandoffCommandBox.hpp"
#include "app/Inject/Handoff/HandoffPeltoCommand.hpp"
#include "app/Inject/Handoff/HandoffResumeFlags.hpp"
#include "app/Inject/Handoff/HandoffShell.hpp"
#include "app/Inject/Handoff/SystemHandoffProcessInspector.hpp"
#include "platform/process/ProcessTable.hpp"

#include <gtest/gtest.h>

namespace zentrova::app {
namespace {

using Words = std::vector<std::string>;

// Returns a new value on each call, so a test can change its copy without touching another's.
HandoffPeltoCommand command() {
    return {"/opt/zentrova/node",
            {"/opt/zentrova/pelto/dist/index.mjs"},
            {{"ZENTROVA_HOME_DIR", "/home/u/.zentrova"}, {"ZENTROVA_SERVER_URL", "http://127.0.0.1:9"}},
            "/home/u/.zentrova/daemon.state.json"};
}

TEST(HandoffCommandTest, SafetyOfTheCommand) {
    EXPECT_TRUE(command().isSafe());
    std::vector<std::pair<std::string, std::function<void(HandoffPeltoCommand&)>>> unsafe{
        {"bare program", [](auto& c) { c.program = "claude"; }},
        {"empty program", [](auto& c) { c.program = ""; }},
        {"empty argument", [](auto& c) { c.arguments.push_back(""); }},
        {"name with a digit first",
         [](auto& c) {
             c.environment.push_back({"1A", "x"});
         }},
        {"name with a dash",
         [](auto& c) {
             c.environment.push_back({"A-B", "x"});
         }},
        {"value with a newline",
         [](auto& c) {
             c.environment.push_back({"A", "x\ny"});
         }},
        {"value with a tab",
         [](auto& c) {
             c.environment.push_back({"A", "x\ty"});
         }},
        {"empty value",
         [](auto& c) {
             c.environment.push_back({"A", ""});
         }},
        {"argument with DEL", [](auto& c) { c.arguments.push_back("a\x7f"); }},
    };
    for (auto& [name, change] : unsafe) {
        // Starts from a good command each time, so the one change is the only reason for the
        // refusal.
        auto c = command();
        change(c);
        EXPECT_FALSE(c.isSafe()) << name;
    }
    auto quotes = command();
    // Quotes, "$" and ";" are accepted in a value because single quotes keep them literal in the
    // line. A name may start with an underscore and hold a non-ASCII letter.
    quotes.environment.push_back({"_NAME\u00e9", "O'Brien $HOME; rm -rf ~"});
    EXPECT_TRUE(quotes.isSafe());
}

TEST(HandoffCommandTest, ResumeLinesQuoteEveryValue) {
    auto c = command();
    c.environment.push_back({"WHO", "O'Brien $HOME"});
    // A single quote cannot stand inside single quotes, so the text is closed, an escaped quote
    // added and the text opened again: O'Brien becomes 'O'\''Brien'. Variable names go in
    // unquoted, so the line depends on the rules isSafe has for them.
    EXPECT_EQ(c.resumeLine("abc-1", {"--model", "opus"}),
              "env ZENTROVA_HOME_DIR='/home/u/.zentrova' ZENTROVA_SERVER_URL='http://127.0.0.1:9' "
              "WHO='O'\\''Brien $HOME' '/opt/zentrova/node' '/opt/zentrova/pelto/dist/index.mjs' claude "
              "--resume 'abc-1' '--model' 'opus'");
    c.environment.clear();
    c.arguments.clear();
    EXPECT_EQ(c.resumeLine("x", {}), "env '/opt/zentrova/node' claude --resume 'x'");
    EXPECT_EQ(HandoffShell::plainResumeLine("it's", {"--chrome"}),
              "env ZENTROVA_PLAIN=1 claude --resume 'it'\\''s' '--chrome'");
    EXPECT_EQ(HandoffShell::quoted("O'Brien $HOME"), "'O'\\''Brien $HOME'");

    // The marker is the last argument that ends in .mjs, even with a flag after it; with no such
    // argument it is the program.
    EXPECT_EQ(command().processMarker(), "/opt/zentrova/pelto/dist/index.mjs");
    auto noModule = command();
    noModule.arguments = {"--flag"};
    EXPECT_EQ(noModule.processMarker(), "/opt/zentrova/node");
    auto two = command();
    two.arguments = {"a.mjs", "b.mjs", "--x"};
    EXPECT_EQ(two.processMarker(), "b.mjs");

    HandoffCommandBox box;
    EXPECT_FALSE(box.get());
    box.set(command());
    EXPECT_EQ(box.get(), command());
}

TEST(HandoffCommandTest, CarriedOverFlags) {
    // The first word counts as the program and is skipped, so "--chrome" alone gives nothing.
    // "--name=value" is split in two, and a flag whose value is missing, starts with a dash or
    // holds characters such as quotes or ";" is dropped together with it. Unknown flags like
    // --verbose are left out, while repeated ones are kept.
    const std::vector<std::pair<std::string, Words>> cases{
        {"claude --model opus --verbose", {"--model", "opus"}},
        {"node cli.js --permission-mode=plan --chrome", {"--permission-mode", "plan", "--chrome"}},
        {"claude --model -x", {}},
        {"claude --effort high", {"--effort", "high"}},
        {"claude --effort=-1", {}},
        {"claude --model", {}},
        {"claude --chrome --chrome", {"--chrome", "--chrome"}},
        {"--chrome", {}},
        {"--chrome --no-chrome", {"--no-chrome"}},
        {"claude  --model  claude-3[1m]  opus", {"--model", "claude-3[1m]"}},
        {"claude --model 'x;y'", {}},
        {"claude --dangerously-skip-permissions --allow-dangerously-skip-permissions",
         {"--dangerously-skip-permissions", "--allow-dangerously-skip-permissions"}},
    };
    for (const auto& [line, flags] : cases)
        EXPECT_EQ(HandoffResumeFlags::safe(line), flags) << line;
}

TEST(HandoffCommandTest, TabProcessesFromTheProcessTable) {
    auto entry = [](int pid, std::string tty, Words arguments) {
        platform::ProcessEntry e;
        e.pid = pid;
        e.tty = std::move(tty);
        e.arguments = std::move(arguments);
        return e;
    };
    // The pids are out of order and 25 has no arguments: the result must be sorted by pid and
    // leave that entry out.
    std::vector<platform::ProcessEntry> entries{
        entry(30, "pts/4", {"claude", "--resume", "x"}),
        entry(20, "pts/4", {"-bash"}),
        entry(25, "pts/4", {}),
        entry(40, "pts/5", {"vim"}),
    };
    using P = SystemHandoffProcessInspector;
    EXPECT_EQ(P::processes(entries, "pts/4"),
              (std::vector<HandoffTabProcess>{{20, "-bash"}, {30, "claude --resume x"}}));
    // The terminal has to be named as the table names it: "/dev/pts/4" finds nothing although
    // "pts/4" has processes.
    for (std::string tty : {"/dev/pts/4", "pts/4a", "pts/", "ttys00a"})
        EXPECT_TRUE(P::processes(entries, tty).empty()) << tty;
}

} // namespace
} // namespace zentrova::app
