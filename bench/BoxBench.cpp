// Cost of public-key boxes (each seal makes an ephemeral key pair) and secret boxes, on a wrapped
// data key (32 bytes) and a 1 KiB document.

#include "kit/Crypto/Box.hpp"
#include "kit/Crypto/SecretBox.hpp"
#include "platform/SecureRandom.hpp"

#include <benchmark/benchmark.h>

using zentrova::kit::Box;
using zentrova::kit::SecretBox;
using zentrova::platform::SecureRandom;

namespace {

// Key pair and plaintext are made before the loop, so the timings hold the seal alone, including
// the ephemeral key pair made for each one. DoNotOptimize keeps the compiler from dropping a
// result nobody reads.
void sealBox(benchmark::State& state) {
    const auto recipient = Box::keyPair(SecureRandom::bytes(32));
    const auto plaintext = SecureRandom::bytes(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(Box::encrypt(plaintext, recipient.publicKey));
    // Throughput counts plaintext bytes, not the longer sealed bundle, so the seal and open
    // figures of one size compare directly.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

// One bundle is sealed during setup and opened again on every iteration; the argument is the
// plaintext's length before sealing.
void openBox(benchmark::State& state) {
    const auto recipient = Box::keyPair(SecureRandom::bytes(32));
    const auto bundle =
        Box::encrypt(SecureRandom::bytes(static_cast<std::size_t>(state.range(0))), recipient.publicKey);
    for (auto _ : state)
        benchmark::DoNotOptimize(Box::decrypt(bundle, recipient.secretKey));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void sealSecretBox(benchmark::State& state) {
    const auto key = SecureRandom::bytes(32);
    const auto plaintext = SecureRandom::bytes(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(SecretBox::encrypt(plaintext, key));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

// The bundle must be sealed with the same key that the loop opens it with, so both come from this
// setup.
void openSecretBox(benchmark::State& state) {
    const auto key = SecureRandom::bytes(32);
    const auto bundle =
        SecretBox::encrypt(SecureRandom::bytes(static_cast<std::size_t>(state.range(0))), key);
    for (auto _ : state)
        benchmark::DoNotOptimize(SecretBox::decrypt(bundle, key));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

} // namespace

// Arguments are plaintext bytes: 32 and 1,024 here, 1,024 and 1,048,576 for the secret boxes
// below.
BENCHMARK(sealBox)->Arg(32)->Arg(1 << 10);
BENCHMARK(openBox)->Arg(32)->Arg(1 << 10);
BENCHMARK(sealSecretBox)->Arg(1 << 10)->Arg(1 << 20);
BENCHMARK(openSecretBox)->Arg(1 << 10)->Arg(1 << 20);
