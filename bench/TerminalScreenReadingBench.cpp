// The screen classifiers on an 80-column, 50-row screen for each agent, and a process table snapshot of
// a machine with at least 500 processes. Anchors: splitting the same screen into its lines and
// stripping their trailing blanks (the least any reader does), and the bare /proc reads the snapshot
// makes (the directory listing, each process's stat and cmdline files). Medians of five rounds. The
// looks of one observation (the agents on terminals, the rows of one terminal, the whole table)
// through the shared table, each round a fresh moment, against the same anchor: they walk /proc once.

#include "app/Screen/CodexScreenClassifier.hpp"
#include "app/Screen/DshScreenClassifier.hpp"
#include "app/Screen/OpenCodeScreenClassifier.hpp"
#include "app/Screen/TerminalScreenClassifier.hpp"
#include "app/Sessions/SystemTerminalProcessProbe.hpp"
#include "platform/process/ProcessSnapshotCache.hpp"
#include "platform/process/ProcessTable.hpp"
#include "platform/runtime/Clock.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace zentrova;
using namespace zentrova::app;

// Odd, so that the median is one middle round.
constexpr int rounds = 5;

// Times the whole batch and divides, because a single call may be too short for the clock to
// resolve. The indirect call through `std::function` is included, equally for a reading and its
// anchor.
double microsecondsPerCall(int calls, const std::function<void()>& work) {
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < calls; ++i)
        work();
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count() /
           calls;
}

// Takes the element at size / 2: index 2 of five. The list must not be empty.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Takes a string rather than a character because the box-drawing pieces are several bytes in
// UTF-8: 80 times U+2500 comes to 240 bytes.
std::string rule(const char* piece, int count) {
    std::string out;
    for (int i = 0; i < count; ++i)
        out += piece;
    return out;
}

/// A screen of 50 rows: transcript lines of 80 columns above the agent's own bottom rows.
std::string screen(const std::vector<std::string>& bottom) {
    std::string out;
    // Adding the bottom rows to the counter avoids an unsigned subtraction. Five bottom rows leave
    // 45 transcript rows; with 50 or more the transcript is empty.
    for (std::size_t row = 0; row + bottom.size() < 50; ++row) {
        std::string line = "\u23FA line " + std::to_string(row) + " ";
        while (line.size() < 80)
            line += "word ";
        // Lengths here are bytes. The one multi-byte character stands at the start of the line, so
        // the cut at 80 cannot split a character.
        out += line.substr(0, 80) + "\n";
    }
    for (const auto& line : bottom)
        out += line + "\n";
    return out;
}

// Builds the full list of stripped lines although the caller needs a number, since those
// allocations are the work being compared. "a\n\nb" gives three lines and "a\n" gives one: a
// closing line feed adds no empty line.
std::size_t anchorLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        // The last line may lack a line feed. `end` is then the text size, and the `start` set
        // from it lies past the end, which finishes the loop.
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        while (!line.empty() && (line.back() == ' ' || line.back() == '\r'))
            line.pop_back();
        lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines.size();
}

// Each timed call adds its result here, so the compiler cannot drop the work as unused.
std::atomic<std::size_t> sink{0};

void classifierRow(const char* name, const std::function<TerminalScreen(std::string_view)>& classify,
                   const std::string& text) {
    constexpr int calls = 2000;
    std::vector<double> own, anchor;
    // The reading and its anchor run one after the other in each round, so a change in machine
    // speed falls on both and disturbs the ratio less.
    for (int round = 0; round < rounds; ++round) {
        own.push_back(
            microsecondsPerCall(calls, [&] { sink += static_cast<std::size_t>(classify(text).state); }));
        anchor.push_back(microsecondsPerCall(calls, [&] { sink += anchorLines(text); }));
    }
    double ownMedian = median(own), anchorMedian = median(anchor);
    std::printf("| classify %-8s | %9.2f us | %9.2f us | %6.2f | %s |\n", name, ownMedian, anchorMedian,
                ownMedian / anchorMedian, ownMedian < 200 ? "yes" : "NO");
}

std::size_t anchorProcReads() {
    std::size_t bytes = 0;
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr)
        return 0;
    char buffer[8192];
    while (dirent* entry = ::readdir(proc)) {
        // Process folders are named by number without a leading zero, so the first character is
        // enough to pass over entries such as "self" and "meminfo".
        if (entry->d_name[0] < '1' || entry->d_name[0] > '9')
            continue;
        for (const char* file : {"stat", "cmdline", "status"}) {
            std::string path = std::string("/proc/") + entry->d_name + "/" + file;
            int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            // A process can exit between the listing and the open; its files are then skipped.
            if (fd < 0)
                continue;
            ssize_t n;
            // Files under /proc report no useful size, so reading goes on until nothing more
            // comes. An error, such as the process ending midway, stops the loop as well.
            while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
                bytes += static_cast<std::size_t>(n);
            ::close(fd);
        }
    }
    ::closedir(proc);
    return bytes;
}

} // namespace

int main() {
    // 80 pieces make one full-width rule; the claude and dsh screens both frame their input with
    // it.
    const std::string claudeRule = rule("\u2500", 80);
    const std::string claude =
        screen({claudeRule, "\u276F fix the build", "  and run the tests", claudeRule, "  ? for shortcuts"});
    const std::string codex =
        screen({"\u2022 Working (12s \u2022 esc to interrupt)", "", "\u203A typed meanwhile", "",
                "  ? for shortcuts                     100% context left"});
    const std::string opencode =
        screen({"\u2503  more please", "\u2503", "\u2503  Build  claude-sonnet \u00B7 anthropic",
                "\u2579" + rule("\u2580", 40), "  esc interrupt   ctrl+p commands"});
    const std::string dsh = screen({claudeRule, "> hello", claudeRule, "  ? for shortcuts"});

    std::printf(
        "| reading | ours (median) | anchor (median) | ratio | under budget |\n|---|---|---|---|---|\n");
    classifierRow("claude", TerminalScreenClassifier::classify, claude);
    classifierRow("codex", CodexScreenClassifier::classify, codex);
    classifierRow("opencode", OpenCodeScreenClassifier::classify, opencode);
    classifierRow("dsh", DshScreenClassifier::classify, dsh);

    // Enough sleeping children that the machine shows at least 500 processes.
    std::vector<pid_t> children;
    // The count is checked again after each batch of 50. A machine with 120 processes gets eight
    // batches and ends at about 520. The limit of 600 children ends the loop if the table still
    // shows fewer than 500.
    while (platform::ProcessTable::snapshot().size() < 500 && children.size() < 600) {
        for (int i = 0; i < 50; ++i) {
            pid_t pid = ::fork();
            // The child sleeps until it is killed. Should a handled signal wake it, `_exit` leaves
            // without flushing the copied stdio buffers, which could print the table rows above a
            // second time.
            if (pid == 0) {
                ::pause();
                ::_exit(0);
            }
            // A failed fork returns -1 and must stay out of the list: `kill` with -1 would signal
            // all processes this user may signal.
            if (pid > 0)
                children.push_back(pid);
        }
    }
    std::size_t count = platform::ProcessTable::snapshot().size();
    std::vector<double> own, anchor;
    for (int round = 0; round < rounds; ++round) {
        own.push_back(microsecondsPerCall(20, [&] { sink += platform::ProcessTable::snapshot().size(); }));
        anchor.push_back(microsecondsPerCall(20, [&] { sink += anchorProcReads(); }));
    }
    // The helper returns microseconds; dividing by 1,000 gives the milliseconds of the row and of
    // its limit of 10.
    double ownMedian = median(own) / 1000, anchorMedian = median(anchor) / 1000;
    std::printf("| snapshot of %zu processes | %9.2f ms | %9.2f ms | %6.2f | %s |\n", count, ownMedian,
                anchorMedian, ownMedian / anchorMedian, ownMedian < 10 ? "yes" : "NO");

    // This clock moves when told to, so the age of the cached table depends on the `advance` below
    // and not on how fast the machine runs.
    platform::ManualClock clock;
    app::SystemTerminalProcessProbe probe(std::make_shared<platform::ProcessSnapshotCache>(
        std::make_shared<platform::SystemProcessTable>(), clock));
    std::vector<double> looks, looksAnchor;
    for (int round = 0; round < rounds; ++round) {
        looks.push_back(microsecondsPerCall(20, [&] {
            // Moving by a full lifetime makes the table from the previous call too old. Without
            // this step one walk of /proc would be spread over many calls and the figure would
            // look far too small.
            clock.advance(platform::ProcessSnapshotCache::defaultLifetime);
            sink +=
                probe.claudeProcesses().size() + probe.rows("pts/0").size() + probe.processTable()->size();
        }));
        // Measured anew beside the looks instead of reusing the earlier anchor, so both belong to
        // the same moment and the same number of processes.
        looksAnchor.push_back(microsecondsPerCall(20, [&] { sink += anchorProcReads(); }));
    }
    const double looksMedian = median(looks) / 1000, looksAnchorMedian = median(looksAnchor) / 1000;
    std::printf("| an observation's three looks, shared table | %9.2f ms | %9.2f ms | %6.2f | %s |\n",
                looksMedian, looksAnchorMedian, looksMedian / looksAnchorMedian,
                looksMedian < 10 ? "yes" : "NO");
    // The children would sleep on after the benchmark ends. All are signalled before the first
    // wait, so they die side by side, and the waits then collect them so that no zombies stay
    // behind.
    for (pid_t pid : children)
        ::kill(pid, SIGKILL);
    for (pid_t pid : children)
        ::waitpid(pid, nullptr, 0);
    return 0;
}
