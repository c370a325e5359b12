// One inbox scan over 40 project inboxes of 300 files each (the scanner's per-folder cap), against
// its anchor: the bare readdir and lstat of the same folders, which is the file-system work a scan
// cannot avoid. The table shows medians of five rounds, each round the mean of a few scans, in
// milliseconds of the thread's CPU time, and the scan as a multiple of the anchor.

#include "app/Transfers/LiveInboxFileSystem.hpp"
#include "app/Transfers/PhoneInboxScanner.hpp"

#include <algorithm>
#include <cstdio>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using zentrova::app::LiveInboxFileSystem;
using zentrova::app::PhoneInboxScanner;

namespace {

constexpr int projects = 40;
constexpr int filesPerInbox = 300;
constexpr int rounds = 5;
constexpr int scansPerRound = 5;

double cpuMilliseconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

/// The anchor: list every inbox folder and lstat each entry, nothing else.
std::size_t bareWalk(const std::vector<std::string>& inboxes) {
    std::size_t seen = 0;
    for (const auto& folder : inboxes) {
        DIR* dir = ::opendir(folder.c_str());
        if (dir == nullptr)
            continue;
        while (const dirent* entry = ::readdir(dir)) {
            struct stat info {};
            if (::lstat((folder + "/" + entry->d_name).c_str(), &info) == 0 && S_ISREG(info.st_mode))
                ++seen;
        }
        ::closedir(dir);
    }
    return seen;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main() {
    // Outside every temporary folder, which the scanner skips.
    fs::path base = ::access("/dev/shm", W_OK) == 0 ? fs::path("/dev/shm") : fs::current_path();
    std::string templ = (base / "zentrova-inbox-bench-XXXXXX").string();
    if (::mkdtemp(templ.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path root = templ;
    std::vector<std::string> projectRoots;
    std::vector<std::string> inboxes;
    for (int p = 0; p < projects; ++p) {
        const auto project = root / ("project-" + std::to_string(p));
        const auto inbox = project / ".zentrova" / "inbox";
        fs::create_directories(inbox);
        for (int f = 0; f < filesPerInbox; ++f)
            std::ofstream(inbox / ("20240102-0304" + std::to_string(10 + f % 50) + "-file-" +
                                   std::to_string(f) + ".txt"))
                << "x";
        projectRoots.push_back(project.string());
        inboxes.push_back(inbox.string());
    }

    PhoneInboxScanner scanner;
    scanner.fileSystem = std::make_shared<LiveInboxFileSystem>();
    scanner.home = "/nonexistent-home";
    std::vector<double> scanTimes;
    std::vector<double> anchorTimes;
    std::size_t files = 0;
    std::size_t anchorFiles = 0;
    for (int round = 0; round < rounds; ++round) {
        double start = cpuMilliseconds();
        for (int i = 0; i < scansPerRound; ++i)
            anchorFiles = bareWalk(inboxes);
        anchorTimes.push_back((cpuMilliseconds() - start) / scansPerRound);
        start = cpuMilliseconds();
        for (int i = 0; i < scansPerRound; ++i)
            files = scanner.scan(projectRoots, {}, false).files.size();
        scanTimes.push_back((cpuMilliseconds() - start) / scansPerRound);
    }
    fs::remove_all(root);

    const double scan = median(scanTimes);
    const double anchor = median(anchorTimes);
    std::printf("inbox scan, %d projects x %d files (returns %zu of %zu)\n", projects, filesPerInbox, files,
                anchorFiles);
    std::printf("%-28s %10s\n", "case", "ms (median)");
    std::printf("%-28s %10.2f\n", "anchor: readdir + lstat", anchor);
    std::printf("%-28s %10.2f\n", "PhoneInboxScanner.scan", scan);
    std::printf("ratio scan / anchor: %.2f\n", anchor > 0 ? scan / anchor : 0.0);
    return 0;
}
