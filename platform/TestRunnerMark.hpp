#pragma once
// Whether this process is one of the test binaries themselves. The shared test main sets the mark in
// its own process before any test runs; a program that a test starts inherits the test environment's
// variables (loopback only, sandboxed locations) but not the mark, so it still runs every flow as the
// application does.

namespace zentrova::platform {

struct TestRunnerMark {
    /// Marks this process; once set it stays set.
    static void set();
    static bool isSet();
};

} // namespace zentrova::platform
