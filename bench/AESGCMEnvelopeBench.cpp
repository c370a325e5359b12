// Throughput of the AES-GCM envelope on a typical mirrored record (1 KiB) and a large document
// (1 MiB), sealing and opening.

#include "kit/Crypto/AESGCMEnvelope.hpp"
#include "platform/SecureRandom.hpp"

#include <benchmark/benchmark.h>

using zentrova::kit::AESGCMEnvelope;
using zentrova::platform::SecureRandom;

namespace {

void sealEnvelope(benchmark::State& state) {
    const auto key = SecureRandom::bytes(32);
    const auto plaintext = SecureRandom::bytes(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(AESGCMEnvelope::encrypt(plaintext, key));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void openEnvelope(benchmark::State& state) {
    const auto key = SecureRandom::bytes(32);
    const auto envelope =
        AESGCMEnvelope::encrypt(SecureRandom::bytes(static_cast<std::size_t>(state.range(0))), key);
    for (auto _ : state)
        benchmark::DoNotOptimize(AESGCMEnvelope::decrypt(envelope, key));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

} // namespace

BENCHMARK(sealEnvelope)->Arg(1 << 10)->Arg(1 << 20);
BENCHMARK(openEnvelope)->Arg(1 << 10)->Arg(1 << 20);
