/*
 * Runs a node script as a child process for one test and lets the test signal it and read the
 * files it leaves. The constructor assembles command line and environment, starts the child, then
 * polls the state file until it holds the child's pid. Problems it detects while starting are
 * reported through ADD_FAILURE, so the constructor still returns and the test goes on with the
 * object. Later calls go to the same child handle, and the destructor ends it through stop().
 */
#include "testing/StandInDaemon.hpp"

#include "platform/Json.hpp"
#include "platform/process/ChildProcess.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace zentrova::testing {

// Signal 0 delivers nothing and only checks that the pid can be signalled. Zero and negative
// values are refused first because kill() takes them as process groups. A zombie not yet reaped
// still counts as alive.
bool processAlive(std::int32_t pid) {
    return pid > 0 && ::kill(pid, 0) == 0;
}

namespace fs = std::filesystem;

std::string StandInDaemon::node() {
    const char* path = std::getenv("PATH");
    std::stringstream folders(path ? path : "/usr/bin:/bin");
    for (std::string folder; std::getline(folders, folder, ':');) {
        // An empty PATH entry would mean the current directory to a shell; here it is passed over.
        if (folder.empty())
            continue;
        const fs::path candidate = fs::path(folder) / "node";
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate.string();
    }
    return {};
}

fs::path StandInDaemon::script() {
    return TestEnvironment::sourceDir() / "daemon" / "zentrova-daemon.mjs";
}

std::vector<std::string> StandInDaemon::commandLine(const std::vector<std::string>& arguments) {
    std::vector<std::string> line{node(), "--no-warnings", script().string(), "daemon", "start-sync"};
    line.insert(line.end(), arguments.begin(), arguments.end());
    return line;
}

StandInDaemon::StandInDaemon(Options options)
    : options_(std::move(options))
    , child_(std::make_unique<platform::SystemChildProcess>()) {
    const auto line = commandLine(options_.arguments);
    if (line.front().empty()) {
        ADD_FAILURE() << "node is needed for the stand-in daemon and was not found on PATH";
        return;
    }
    platform::ChildProcessConfiguration c;
    c.executablePath = line.front();
    c.arguments.assign(line.begin() + 1, line.end());
    // Later writes win: inherited variables first, then the home folders, then the test's own,
    // which can therefore replace even HOME. Splitting at the first '=' keeps later ones in the
    // value: "A=b=c" gives A the value "b=c".
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string word = *entry;
        const auto equals = word.find('=');
        if (equals != std::string::npos)
            c.environment[word.substr(0, equals)] = word.substr(equals + 1);
    }
    c.environment["ZENTROVA_HOME_DIR"] = options_.home.string();
    c.environment["HOME"] = options_.home.string();
    c.environment["XDG_DATA_HOME"] =
        (options_.dataHome ? *options_.dataHome : options_.home / ".local" / "share").string();
    for (const auto& [name, value] : options_.environment)
        c.environment[name] = value;
    c.outputLog = options_.outputLog ? *options_.outputLog : options_.home / "daemon-output.log";
    fs::create_directories(options_.home);
    child_->start(c);
    if (options_.readyWithin <= std::chrono::milliseconds::zero())
        return;
    const auto deadline = std::chrono::steady_clock::now() + options_.readyWithin;
    // Comparing pids keeps a state file left in the same home by an earlier daemon from passing as
    // readiness. A child that exits ends the wait before the deadline.
    while (!stateNamesDaemon()) {
        if (std::chrono::steady_clock::now() >= deadline || !child_->isRunning()) {
            ADD_FAILURE() << "the stand-in daemon wrote no state file naming it in " << options_.home;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

StandInDaemon::~StandInDaemon() {
    stop();
}

void StandInDaemon::stop() {
    // The constructor can return without starting a child, so there may be nothing to kill.
    if (child_->pid() <= 0)
        return;
    child_->kill(true);
    // Gone before the next test starts: wait for the exit the watcher notices.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (child_->isRunning() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

std::int32_t StandInDaemon::pid() const {
    return child_->pid();
}

bool StandInDaemon::isRunning() const {
    return child_->isRunning();
}

std::optional<std::int32_t> StandInDaemon::exitCode() const {
    return child_->exitCode();
}

void StandInDaemon::terminate() {
    child_->terminate(true);
}

void StandInDaemon::kill() {
    child_->kill(true);
}

bool StandInDaemon::stateNamesDaemon() const {
    const auto state = platform::json::readObjectFile(stateFile());
    // A state file without "pid" yields 0, which the check for a positive child pid keeps from
    // matching.
    return state && child_->pid() > 0 && state->value("pid", 0) == child_->pid();
}

std::vector<platform::Json> StandInDaemon::journal() const {
    std::vector<platform::Json> entries;
    std::ifstream in(options_.home / "daemon-journal.jsonl");
    // Lines that do not parse, such as one only half written so far, are skipped; a missing
    // journal gives an empty list.
    for (std::string line; std::getline(in, line);)
        if (auto entry = platform::json::tryParse(line))
            entries.push_back(*entry);
    return entries;
}

} // namespace zentrova::testing
