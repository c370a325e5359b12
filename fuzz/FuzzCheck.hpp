#pragma once
// What every fuzz target shares: the libFuzzer entry point's declaration, the input as text, and a
// check that stops the run loudly (libFuzzer and the replay both treat an abort as a finding).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace zentrova::fuzz {

inline std::string_view text(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

[[noreturn]] inline void fail(const char* what, const char* file, int line) {
    std::fprintf(stderr, "fuzz check failed at %s:%d: %s\n", file, line, what);
    std::abort();
}

} // namespace zentrova::fuzz

/// A property of the parser under test; a false one is a finding.
#define FUZZ_CHECK(condition)                                                                                \
    do {                                                                                                     \
        if (!(condition))                                                                                    \
            ::zentrova::fuzz::fail(#condition, __FILE__, __LINE__);                                          \
    } while (false)
