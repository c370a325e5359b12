// "daemon.state.json", which the daemon writes: decoding answers nothing for a bad file and never
// throws; what it answers is consistent.

#include "app/Daemon/DaemonStateFile.hpp"
#include "fuzz/FuzzCheck.hpp"

using namespace zentrova;
using namespace zentrova::app;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto state = DaemonStateFile::decode(fuzz::text(data, size));
    if (!state)
        return 0;
    if (auto pid = state->validPid())
        FUZZ_CHECK(*pid >= 1 && state->pid == *pid);
    if (auto pid = state->pid32())
        FUZZ_CHECK(state->pid == *pid);
    return 0;
}
