// Memory across sign-outs and sign-ins: the central model signs in at the local relay (its daemon the
// built-in runtime's, proven as at every sign-in and then started), waits until that daemon runs,
// settles, is measured, signs out, and again, ten times by default. Each row is the process's resident and
// anonymous memory once the cycle's sign-in has settled, and its ratio to the first cycle's: a sign-in that
// leaves what it built, or what it read, behind shows as a ratio that climbs.
//
// `--cycles <n>` sets the number of cycles and `--settle <s>` the virtual seconds each signed-in
// model runs before it is measured (15 by default). It never fails on a figure, only when a sign-in
// does not end, its daemon does not come to run or a sign-out does not end.

// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include "app/Daemon/DaemonState.hpp"
#include "app/System/BundledPeltoRuntime.hpp"
#include "app/tests/ZentrovaModelTestSupport.hpp"
#include "platform/runtime/Runtime.hpp"
#include "testing/LocalRelay.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace zentrova;
using app::testsupport::ModelWorld;

struct Memory {
    double residentMB = 0;
    double anonymousMB = 0;
};

Memory readMemory() {
    Memory memory;
    std::ifstream in("/proc/self/smaps_rollup");
    for (std::string line; std::getline(in, line);) {
        const auto value = [&] { return std::strtod(line.c_str() + line.find(':') + 1, nullptr) / 1024.0; };
        if (line.starts_with("Rss:"))
            memory.residentMB = value();
        else if (line.starts_with("Anonymous:"))
            memory.anonymousMB = value();
    }
    return memory;
}

/// Moves the world's virtual time on in 100 ms steps, with a little real time for the pools, until
/// `done` or `realLimit` has passed.
bool pumpUntil(ModelWorld& world, const std::function<bool()>& done, std::chrono::seconds realLimit) {
    const auto deadline = std::chrono::steady_clock::now() + realLimit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        world.advance(std::chrono::milliseconds(100));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

int fail(const std::string& text) {
    std::cerr << "bench_SignInCycles: " << text << "\n";
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    int cycles = 10;
    int settleSeconds = 15;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag == "--cycles")
            cycles = std::max(1, std::atoi(argv[i + 1]));
        else if (flag == "--settle")
            settleSeconds = std::max(0, std::atoi(argv[i + 1]));
        else
            return fail("usage: bench_SignInCycles [--cycles n] [--settle seconds]");
    }
    auto runtime = app::BundledPeltoRuntime::load(app::BundledPeltoRuntime::defaultResourceDirectory());
    if (!runtime)
        return fail("no built-in runtime in " +
                    app::BundledPeltoRuntime::defaultResourceDirectory().string());

    testing::LocalRelay relay;
    const auto server = *platform::Url::parse(relay.baseURL());
    ModelWorld world{nullptr, server, [&](app::ZentrovaModelParts& parts) { parts.bundledPelto = runtime; }};

    std::vector<Memory> rows;
    for (int cycle = 0; cycle < cycles; ++cycle) {
        auto credentials =
            app::testsupport::login(cycle % 2 ? app::testsupport::secretB : app::testsupport::secretA,
                                    "token-" + std::to_string(cycle + 1));
        credentials.serverURL = server;
        bool signedIn = false;
        platform::TaskHandle login;
        world.onMain([&] {
            login = platform::Runtime::spawn(world.queue().executor(), [&]() -> platform::Async<void> {
                co_await world.model->storeLogin(std::move(credentials), nullptr, std::nullopt);
                signedIn = true;
            });
        });
        if (!pumpUntil(
                world, [&] { return signedIn; }, std::chrono::seconds(90)))
            return fail("sign-in " + std::to_string(cycle + 1) + " did not end");
        // The daemon runs only once the check has read the runtime: a cycle measured before would
        // leave out what the check and the start keep.
        if (!pumpUntil(
                world, [&] { return world.model->daemonState().peek().is(app::DaemonState::Kind::running); },
                std::chrono::seconds(60)))
            return fail("the daemon of sign-in " + std::to_string(cycle + 1) + " is " +
                        world.model->daemonState().peek().description() + ", not running");
        world.advance(std::chrono::seconds(settleSeconds));
        rows.push_back(readMemory());
        world.onMain([&] { world.model->signOutThisMac(false); });
        if (!pumpUntil(
                world, [&] { return !world.model->credentialsExist().peek(); }, std::chrono::seconds(60)))
            return fail("sign-out " + std::to_string(cycle + 1) + " did not end");
        world.advance(std::chrono::seconds(2));
    }

    std::printf("%-6s %10s %10s %12s %12s\n", "cycle", "RSS MB", "anon MB", "RSS ratio", "anon ratio");
    for (std::size_t i = 0; i < rows.size(); ++i)
        std::printf("%-6zu %10.1f %10.1f %12.2f %12.2f\n", i + 1, rows[i].residentMB, rows[i].anonymousMB,
                    rows[i].residentMB / rows.front().residentMB,
                    rows[i].anonymousMB / rows.front().anonymousMB);
    std::printf("after the last sign-in: anonymous %+.1f MB on the first (the goal: within 10 MB)\n",
                rows.back().anonymousMB - rows.front().anonymousMB);
    return 0;
}
