// The Codex process probe: which argument vectors count as interactive Codex runs, and the working
// directories it reports from a process table.

#include "app/Mirror/Probes/CodexProcessProbe.hpp"

#include <gtest/gtest.h>

#include <map>

namespace zentrova::app {
namespace {

// Checks the probe without real processes, first its rule for a single command line and then its
// walk over a whole table. The rule is a static function fed with argument lists. For the walk, a
// fake table supplies the processes and counts how often a working directory is asked for, since
// the probe should look up directories just for the processes that passed the rule.
TEST(CodexProcessProbeTest, InteractiveCodexCommands) {
    const struct {
        std::vector<std::string> argv;
        bool interactive;
    } cases[] = {
        {{"/usr/local/bin/codex"}, true},
        {{"codex", "--model", "gpt-5", "fix the tests"}, true},
        {{"/opt/homebrew/bin/codex", "resume", "--last"}, true},
        {{"codex", "exec", "run the linter"}, false},
        {{"codex", "-c", "x=1", "mcp"}, false},
        {{"codex", "app-server"}, false},
        {{"codex", "mcp-server"}, false},
        {{"codex", "proto"}, false},
        {{"codex", "explain exec mode"}, true}, // one word that merely contains a subcommand
        {{"codex", "executor"}, true},
        {{"node", "/usr/lib/node_modules/codex/bin/codex"}, false},
        {{"codex-tui"}, false},
        {{"/Users/me/Pelto/bin/codex"}, false},
        {{"codex", "--profile", "PELTO"}, false},
        {{"", "codex"}, true}, // empty words are dropped before the program is taken
        {{}, false},
    };
    for (const auto& c : cases) {
        std::string shown;
        // Brackets make word limits and empty words visible when a case fails.
        for (const auto& word : c.argv)
            shown += "[" + word + "]";
        EXPECT_EQ(CodexProcessProbe::isInteractiveCodex(c.argv), c.interactive) << shown;
    }
}

// An in-memory process table; tests change its public fields between calls while the probe holds
// the same object.
class FakeTable final : public platform::ProcessListing {
public:
    std::vector<platform::ProcessEntry> processes;
    std::map<std::int32_t, std::string> directories;
    // Mutable because the counting happens in a const override.
    mutable int directoryReads = 0;

    std::vector<platform::ProcessEntry> snapshot() const override { return processes; }
    // Counts the call before the lookup, so a failed read is included. A pid without an entry
    // stands for a process whose directory cannot be read.
    std::optional<std::string> workingDirectory(std::int32_t pid) const override {
        ++directoryReads;
        auto found = directories.find(pid);
        if (found == directories.end())
            return std::nullopt;
        return found->second;
    }
    std::optional<std::vector<std::string>> environment(std::int32_t) const override { return std::nullopt; }
};

platform::ProcessEntry codexProcess(std::int32_t pid, std::vector<std::string> argv) {
    platform::ProcessEntry entry;
    entry.pid = pid;
    entry.arguments = std::move(argv);
    return entry;
}

// Processes 123 and 125 share /work/a, which the set holds once. Process 126 is a Codex run
// without a readable directory, so its pid is listed but it adds no path. Processes 124 and 127
// have directories that must not appear.
TEST(CodexProcessProbeTest, WorkingDirectoriesOfInteractiveRunsOnly) {
    auto table = std::make_shared<FakeTable>();
    table->processes = {codexProcess(123, {"/usr/local/bin/codex"}),
                        codexProcess(124, {"codex", "exec", "x"}), codexProcess(125, {"codex"}),
                        codexProcess(126, {"codex"}), codexProcess(127, {"vim"})};
    table->directories = {{123, "/work/a"}, {124, "/work/b"}, {125, "/work/a"}, {127, "/work/c"}};
    CodexProcessProbe probe(table);
    EXPECT_EQ(probe.claudeWorkingDirectories(), (std::set<std::string>{"/work/a"}));
    // This works on the entries passed in and keeps their order, so it does not add to the read
    // count checked below.
    EXPECT_EQ(CodexProcessProbe::codexPIDs(table->processes), (std::vector<std::int32_t>{123, 125, 126}));
    // Directories are read only for the Codex processes.
    EXPECT_EQ(table->directoryReads, 3);

    // The probe takes a new snapshot per call, so replacing the list is enough.
    table->processes = {codexProcess(127, {"vim"})};
    table->directoryReads = 0;
    EXPECT_TRUE(probe.claudeWorkingDirectories().empty());
    EXPECT_EQ(table->directoryReads, 0);
}

} // namespace
} // namespace zentrova::app
