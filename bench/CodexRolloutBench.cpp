// The Codex rollout scanner and converter over a synthetic Codex home: 5,000 rollouts of which 2,000
// lie in the window and 20 are growing. Listing the candidates with a warm cache is timed against its
// anchor, the bare directory walk with one stat per file over the same trees; converting an 8 MiB
// chunk is timed against the bare JSON parse of the same lines, and its rate is printed in MB/s.
// Medians of five rounds.

#include "app/Mirror/Transcripts/CodexRolloutConverter.hpp"
#include "app/Mirror/Transcripts/CodexRolloutScanner.hpp"
#include "platform/Json.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace zentrova;
using namespace zentrova::app;
using Clock = std::chrono::system_clock;

// Builds a temporary tree of small rollout files aged through their modification times, then times
// two pairs of work. main creates and ages the files first, warms the caches, and alternates the
// scanner with a plain walk in each round, so both sides see the same tree under similar machine
// load. The conversion half needs no files: sampleLines produces the text in memory, and the same
// vector goes to the converter and to the bare parser. The timing lambdas leave their counts in
// locals of main, outside the measured figures.
constexpr int rounds = 5;
constexpr int rollouts = 5000;
constexpr int inWindow = 2000;
constexpr int growing = 20;

double millisecondsOf(const std::function<void()>& work) {
    // The steady clock cannot jump when the system time is adjusted, so a duration can't come out
    // negative; the system clock in main serves just for file ages.
    auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values) {
    // Sorts its own copy, so the caller's list keeps its order. Five values give index 2, the
    // middle one; the list must not be empty.
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

std::string uuid(int n) {
    char text[40];
    // Both ends carry n in hex, so distinct numbers give distinct ids: 26 becomes
    // 0000001a-0000-4000-8000-00000000001a. The 36 characters and the terminator fit the 40-byte
    // buffer.
    std::snprintf(text, sizeof text, "%08x-0000-4000-8000-%012x", n, n);
    return text;
}

std::vector<std::string> sampleLines(std::size_t bytes) {
    using platform::Json;
    std::vector<std::string> lines;
    std::size_t total = 0;
    // Runs until the lines reach the requested size, so the result can exceed it by part of the
    // last line. The record kinds repeat in a cycle of five, which keeps their mix the same at any
    // size.
    for (int i = 0; total < bytes; ++i) {
        Json record;
        switch (i % 5) {
        case 0:
            record = {{"type", "response_item"},
                      {"timestamp", "2025-05-07T17:24:21.500Z"},
                      {"payload",
                       {{"type", "message"},
                        {"role", "user"},
                        {"content", Json::array({{{"type", "input_text"},
                                                  {"text", "please look at file " + std::to_string(i)}}})}}}};
            break;
        case 1:
            record = {
                {"type", "response_item"},
                {"payload",
                 {{"type", "function_call"},
                  {"name", "shell"},
                  {"call_id", "call_" + std::to_string(i)},
                  {"arguments", R"({"command":["bash","-lc","rg -n pattern src"],"workdir":"/work/p"})"}}}};
            break;
        case 2:
            // The output refers to the call written just before it: record 7 carries call_6, the
            // id that record 6 used, so each output has its matching call earlier in the list.
            record = {{"type", "response_item"},
                      {"payload",
                       {{"type", "function_call_output"},
                        {"call_id", "call_" + std::to_string(i - 1)},
                        {"output", std::string(1500, 'o')}}}};
            break;
        case 3:
            record = {
                {"type", "response_item"},
                {"payload",
                 {{"type", "message"},
                  {"role", "assistant"},
                  {"content", Json::array({{{"type", "output_text"}, {"text", std::string(600, 'a')}}})}}}};
            break;
        default:
            record = {{"type", "event_msg"},
                      {"payload",
                       {{"type", "token_count"},
                        {"info",
                         {{"total_token_usage", {{"input_tokens", i}, {"total_tokens", i}}},
                          {"last_token_usage", {{"input_tokens", 3}, {"output_tokens", 4}}}}}}}};
        }
        lines.push_back(platform::json::writeCompact(record));
        // The extra byte stands for the newline that would end the line in a file; main counts its
        // bytes the same way.
        total += lines.back().size() + 1;
    }
    return lines;
}

} // namespace

int main() {
    // mkdtemp writes the final name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/zentrova-bench-codex-XXXXXX";
    const fs::path home = ::mkdtemp(pattern);
    const auto now = Clock::now();
    for (int i = 0; i < rollouts; ++i) {
        // One file in ten goes to the archive, 500 of the 5,000. Both roots therefore exist before
        // the walk, whose directory iterator would throw on a missing one.
        const bool archived = i % 10 == 9;
        const fs::path folder = home / (archived ? "archived_sessions" : "sessions") / "2025" /
                                std::to_string(1 + i % 12) / std::to_string(1 + i % 28);
        fs::create_directories(folder);
        const fs::path file = folder / ("rollout-2025-05-07T17-24-21-" + uuid(i) + ".jsonl");
        // The temporary stream closes at the end of this statement, so the write is finished
        // before utimes sets the age; a later flush would make the file look new again.
        std::ofstream(file) << "{\"type\":\"session_meta\",\"payload\":{\"id\":\"" << uuid(i) << "\"}}\n";
        // The first 2,000 files get ages of 0 to 695 hours, just under 29 days and so inside the
        // 30 passed to candidates. The others start at 960 + 2000 = 2,960 hours, about 123 days.
        const auto age = i < inWindow ? std::chrono::hours(i % (24 * 29)) : std::chrono::hours(24 * 40 + i);
        const auto since = (now - age).time_since_epoch();
        const struct timeval times[2] = {
            {std::chrono::duration_cast<std::chrono::seconds>(since).count(), 0},
            {std::chrono::duration_cast<std::chrono::seconds>(since).count(), 0}};
        ::utimes(file.c_str(), times);
        // Appending after utimes moves the modification time back to the present, so these files
        // look freshly written. Done before it, the append would leave no trace in the time.
        if (i < growing)
            std::ofstream(file, std::ios::app)
                << "{\"type\":\"event_msg\",\"payload\":{\"type\":\"task_started\"}}\n";
    }
    const CodexRolloutScanner scanner{home / "sessions", home / "archived_sessions"};

    std::size_t listed = 0;
    std::size_t walked = 0;
    std::vector<double> listing;
    std::vector<double> walk;
    scanner.candidates(now, 30, 2000); // warms the directory and inode caches
    for (int round = 0; round < rounds; ++round) {
        listing.push_back(millisecondsOf([&] { listed = scanner.candidates(now, 30, 2000).size(); }));
        walk.push_back(millisecondsOf([&] {
            // Starts from zero in each round, so the printed total is that of one walk and not the
            // sum of five.
            walked = 0;
            for (const auto& root : {home / "sessions", home / "archived_sessions"})
                for (const auto& entry : fs::recursive_directory_iterator(root)) {
                    struct stat info {};
                    // The walk visits directories too, and each entry costs a stat; the type test
                    // keeps directories out of the count.
                    if (::stat(entry.path().c_str(), &info) == 0 && S_ISREG(info.st_mode))
                        ++walked;
                }
        }));
    }

    const auto lines = sampleLines(8 * 1024 * 1024);
    std::size_t bytes = 0;
    for (const auto& line : lines)
        bytes += line.size() + 1;
    std::vector<double> converting;
    std::vector<double> parsing;
    std::size_t items = 0;
    std::size_t parsed = 0;
    for (int round = 0; round < rounds; ++round) {
        converting.push_back(millisecondsOf(
            [&] { items = CodexRolloutConverter::convert(lines, 0, uuid(1), std::nullopt).items.size(); }));
        parsing.push_back(millisecondsOf([&] {
            parsed = 0;
            for (const auto& line : lines)
                parsed += platform::json::tryParse(line).has_value();
        }));
    }

    const double list = median(listing);
    const double anchorWalk = median(walk);
    const double convert = median(converting);
    const double anchorParse = median(parsing);
    std::printf("candidates (%zu of %zu files): %.2f ms, anchor walk %.2f ms, ratio %.2f\n", listed, walked,
                list, anchorWalk, list / anchorWalk);
    // Bytes per millisecond divided by 1,000 is decimal megabytes per second: 8,388,608 bytes in
    // 100 ms give 83.9 MB/s. The size itself is printed in units of 1024 * 1024.
    std::printf(
        "convert %.1f MiB (%zu lines, %zu items): %.2f ms = %.1f MB/s, anchor parse %.2f ms, ratio %.2f\n",
        double(bytes) / (1024 * 1024), lines.size(), items, convert, double(bytes) / 1e3 / convert,
        anchorParse, convert / anchorParse);
    fs::remove_all(home);
    (void)parsed;
    return 0;
}
