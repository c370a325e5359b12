// The launch's data-directory decision and the one-time move, against their anchors in the same
// binary: the decision when ~/.zentrova is complete (no move) against one stat of its marker, and the
// move of a previous directory of 2,000 files (1 GiB; ZENTROVA_BENCH_HOME_MOVE_MB changes the total)
// with its verification against `cp -a` of the same tree. Medians of rounds, wall-clock milliseconds,
// and each figure as a multiple of its anchor.

#include "app/Migration/HomeDirMigration.hpp"
#include "bench/BenchTiming.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// POSIX leaves it to the program to declare this variable; it is passed on so that cp runs with
// this process's environment.
extern char** environ;

namespace fs = std::filesystem;
using zentrova::app::HomeDirMigration;
using zentrova::bench::median;
using zentrova::bench::millisecondsSince;
using zentrova::bench::timed;

namespace {

constexpr int fileCount = 2000;

// Writes the file from one repeated block of at most 1 MiB, so a large file does not need its
// whole content in memory. A size of 2.5 MiB gives two full blocks and a half one. A size of 0
// skips the loop and leaves an empty file.
void writeFile(const fs::path& path, std::size_t size, char fill) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    std::string block(std::min<std::size_t>(size, 1 << 20), fill);
    for (std::size_t written = 0; written < size; written += block.size())
        out.write(block.data(), static_cast<std::streamsize>(std::min(block.size(), size - written)));
}

// Returns the exit code of cp, or -1 when it could not be started or did not exit normally. The
// target must not exist yet, since cp would otherwise place the source inside it.
int runCopy(const fs::path& from, const fs::path& to) {
    std::string cp = "/bin/cp";
    std::string flag = "-a";
    std::string source = from.string();
    std::string target = to.string();
    // The argument list needs writable character pointers and a closing null, so each argument is
    // a named string that lives until the child has been waited for.
    std::vector<char*> argv{cp.data(), flag.data(), source.data(), target.data(), nullptr};
    pid_t pid = 0;
    // posix_spawn returns the error number itself, so any value other than 0 means that no child
    // was started.
    if (::posix_spawn(&pid, cp.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

HomeDirMigration migrationFor(const fs::path& home) {
    HomeDirMigration m;
    m.homeDirectory = home;
    m.ownPID = static_cast<std::int32_t>(::getpid());
    return m;
}

} // namespace

int main() {
    char pattern[] = "/tmp/zv-home-move-bench-XXXXXX";
    if (::mkdtemp(pattern) == nullptr)
        return 1;
    const fs::path root = pattern;

    // The decision with nothing to move.
    const auto settled = root / "settled";
    writeFile(settled / ".zentrova/.zentrova-home", 40, '{');
    writeFile(settled / ".zentrova/settings.json", 20, ' ');
    // One object serves all the calls: with nothing to move, each call finds the home in the same
    // state.
    const auto decide = migrationFor(settled);
    const double decision = timed(5, 200, [&] { (void)decide.resolve(); });
    const double statAnchor = timed(5, 200, [&] {
        struct stat st {};
        (void)::stat((settled / ".zentrova/.zentrova-home").c_str(), &st);
    });

    // The move with its verification, against cp -a.
    std::size_t totalMB = 1024;
    // Text that is not a number reads as 0, so "abc", "0" and "-5" all keep the default of 1024.
    if (const char* mb = std::getenv("ZENTROVA_BENCH_HOME_MOVE_MB"); mb != nullptr && std::atoi(mb) > 0)
        totalMB = static_cast<std::size_t>(std::atoi(mb));
    // The division drops the remainder: 1024 MiB over 2000 files gives 536,870 bytes each, 1,824
    // bytes short of the full total.
    const std::size_t fileSize = totalMB * 1024 * 1024 / fileCount;
    const auto home = root / "home";
    const auto previous = home / ".quorvane";
    // The empty write is there for its side effect of creating the previous directory; the two
    // streams below would not create it.
    writeFile(previous / "access.key", 0, ' ');
    std::ofstream(previous / "access.key") << R"({"secret":"c2VjcmV0"})";
    std::ofstream(previous / "settings.json") << R"({"machineId":"bench"})";
    // Spreads the files over 40 folders of 50. File 83 becomes sessions/3/f83.bin and is filled
    // with the letter f, as 83 % 26 = 5.
    for (int i = 0; i < fileCount; ++i)
        writeFile(previous / ("sessions/" + std::to_string(i % 40) + "/f" + std::to_string(i) + ".bin"),
                  fileSize, static_cast<char>('a' + i % 26));

    std::vector<double> moves;
    std::vector<double> copies;
    bool moved = true;
    for (int round = 0; round < 3; ++round) {
        const auto copyTarget = root / "cp-copy";
        fs::remove_all(copyTarget);
        auto start = std::chrono::steady_clock::now();
        // The copy has to come first in the round, because the previous directory is still in its
        // place only until the move has run.
        if (runCopy(previous, copyTarget) != 0)
            return 1;
        copies.push_back(millisecondsSince(start));
        fs::remove_all(copyTarget);

        start = std::chrono::steady_clock::now();
        const auto result = migrationFor(home).resolve();
        moves.push_back(millisecondsSince(start));
        // Once a round ends in another outcome this stays false, and it decides the exit status.
        moved = moved && result.outcome.kind == zentrova::app::HomeDirMigrationOutcome::Kind::migrated;
        // Back to the state before the move for the next round.
        fs::remove_all(home / ".zentrova");
        // The move leaves the old directory beside the new one under a name with this prefix.
        // Renaming it back gives the next round something to move; rfind from position 0 matches
        // only at the start of the name.
        for (const auto& entry : fs::directory_iterator(home))
            if (entry.path().filename().string().rfind(".quorvane.pre-zentrova-", 0) == 0)
                fs::rename(entry.path(), previous);
    }
    fs::remove_all(root);

    const double move = median(moves);
    const double copy = median(copies);
    std::printf("%-44s %12s %12s %8s\n", "case", "ms", "anchor ms", "ratio");
    std::printf("%-44s %12.4f %12.4f %8.2f\n", "no-move decision (limit 0.5 ms) / one stat", decision,
                statAnchor, statAnchor > 0 ? decision / statAnchor : 0.0);
    std::printf("%-44s %12.1f %12.1f %8.2f\n", "move of 2,000 files with verification / cp -a", move, copy,
                copy > 0 ? move / copy : 0.0);
    std::printf("files: %d of %zu bytes (%zu MiB); every move %s\n", fileCount, fileSize, totalMB,
                moved ? "migrated" : "FAILED");
    // The ratio limit is only printed and does not change the exit status.
    std::printf("ratio move / cp -a: %.2f (limit 2.5)\n", copy > 0 ? move / copy : 0.0);
    return moved ? 0 : 1;
}
