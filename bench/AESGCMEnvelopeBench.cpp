// The AES-GCM envelope against raw OpenSSL EVP with one reused context, at a mirrored record
// (1 KiB), a document (16 KiB) and a large file (1 MiB), sealing and opening. Rounds of each case
// are interleaved so that a busy machine slows anchor and envelope alike; the table shows medians
// of five rounds and the envelope's throughput as a share of each anchor's. Within a round the cases
// take turns in slices of a few milliseconds. Time is the CPU time of the benchmark's thread, so
// that other work on the machine does not count.
//
// The first anchor seals whole messages with a counter nonce (the cipher alone); the envelope draws
// a fresh random nonce and frames the result, as every real seal does. The second anchor is the
// figure `openssl speed -evp aes-256-gcm` prints: the command itself, run once per round beside the
// cases when it is on the PATH (it counts its own user CPU time), and in-process the loop it times,
// one message-sized update after another on a context that is never set up again.

#include "kit/Crypto/AESGCMEnvelope.hpp"
#include "kit/Crypto/AESGCMEnvelopeKey.hpp"
#include "platform/SecureRandom.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <time.h>
#include <vector>

using zentrova::kit::AESGCMEnvelope;
using zentrova::kit::AESGCMEnvelopeKey;
using zentrova::platform::Bytes;
using zentrova::platform::SecureRandom;

namespace {

constexpr int rounds = 5;
constexpr int slicesPerRound = 40;
constexpr double sliceSeconds = 0.005;

volatile std::uint8_t sink;

class RawEvp {
public:
    explicit RawEvp(const Bytes& key) {
        EVP_EncryptInit_ex(seal_, EVP_aes_256_gcm(), nullptr, key.data(), nullptr);
        EVP_DecryptInit_ex(open_, EVP_aes_256_gcm(), nullptr, key.data(), nullptr);
    }
    ~RawEvp() {
        EVP_CIPHER_CTX_free(seal_);
        EVP_CIPHER_CTX_free(open_);
    }
    RawEvp(const RawEvp&) = delete;
    RawEvp& operator=(const RawEvp&) = delete;

    // Nonce, ciphertext and tag, as the envelope lays them out after its version byte.
    void seal(const Bytes& plaintext, Bytes& out) {
        ++counter_;
        std::memcpy(out.data(), &counter_, sizeof counter_);
        int length = 0;
        EVP_EncryptInit_ex(seal_, nullptr, nullptr, nullptr, out.data());
        EVP_EncryptUpdate(seal_, out.data() + 12, &length, plaintext.data(),
                          static_cast<int>(plaintext.size()));
        EVP_EncryptFinal_ex(seal_, out.data() + 12 + length, &length);
        EVP_CIPHER_CTX_ctrl(seal_, EVP_CTRL_GCM_GET_TAG, 16, out.data() + 12 + plaintext.size());
    }
    bool open(const Bytes& sealed, Bytes& plaintext) {
        const std::size_t size = sealed.size() - 28;
        int length = 0;
        EVP_DecryptInit_ex(open_, nullptr, nullptr, nullptr, sealed.data());
        EVP_DecryptUpdate(open_, plaintext.data(), &length, sealed.data() + 12, static_cast<int>(size));
        std::uint8_t tag[16];
        std::memcpy(tag, sealed.data() + 12 + size, 16);
        EVP_CIPHER_CTX_ctrl(open_, EVP_CTRL_GCM_SET_TAG, 16, tag);
        return EVP_DecryptFinal_ex(open_, plaintext.data() + length, &length) == 1;
    }

private:
    EVP_CIPHER_CTX* seal_ = EVP_CIPHER_CTX_new();
    EVP_CIPHER_CTX* open_ = EVP_CIPHER_CTX_new();
    std::uint64_t counter_ = 0;
};

/// The loop `openssl speed -evp` times: updates of one message size, in place, on one context that
/// is set up once and never finished.
class StreamingEvp {
public:
    explicit StreamingEvp(const Bytes& key) {
        const std::uint8_t iv[12] = {};
        EVP_EncryptInit_ex(context_, EVP_aes_256_gcm(), nullptr, key.data(), iv);
    }
    ~StreamingEvp() { EVP_CIPHER_CTX_free(context_); }
    StreamingEvp(const StreamingEvp&) = delete;
    StreamingEvp& operator=(const StreamingEvp&) = delete;

    void update(Bytes& buffer) {
        int length = 0;
        EVP_EncryptUpdate(context_, buffer.data(), &length, buffer.data(), static_cast<int>(buffer.size()));
    }

private:
    EVP_CIPHER_CTX* context_ = EVP_CIPHER_CTX_new();
};

/// One run of `openssl speed -evp aes-256-gcm` for `size`-byte blocks, in bytes per second of its
/// user CPU time; nothing when the command is not there or prints something else.
std::optional<double> opensslSpeed(std::size_t size) {
    const std::string command =
        "openssl speed -evp aes-256-gcm -seconds 1 -bytes " + std::to_string(size) + " 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        return std::nullopt;
    std::string output;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
        output += buffer;
    if (::pclose(pipe) != 0)
        return std::nullopt;
    // The last line is "AES-256-GCM  <thousands of bytes per second>k".
    const auto line = output.rfind("AES-256-GCM");
    if (line == std::string::npos)
        return std::nullopt;
    char* end = nullptr;
    const char* number = output.c_str() + line + std::string_view("AES-256-GCM").size();
    const double thousands = std::strtod(number, &end);
    if (end == number || *end != 'k' || thousands <= 0)
        return std::nullopt;
    return thousands * 1000;
}

struct Case {
    std::string name;
    std::function<void()> once;
    std::vector<double> bytesPerSecond;
};

double threadCPUSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

/// How many runs of `once` take about `seconds` of CPU.
std::size_t calibrate(const std::function<void()>& once, double seconds) {
    std::size_t iterations = 1;
    for (;;) {
        const double start = threadCPUSeconds();
        for (std::size_t i = 0; i < iterations; ++i)
            once();
        const double spent = threadCPUSeconds() - start;
        if (spent >= seconds)
            return std::max<std::size_t>(
                1, static_cast<std::size_t>(static_cast<double>(iterations) * seconds / spent));
        iterations = spent <= 0
                         ? iterations * 10
                         : std::max(iterations + 1, static_cast<std::size_t>(static_cast<double>(iterations) *
                                                                             seconds * 1.2 / spent));
    }
}

/// One round: every case runs in short slices, taking turns, so that a change in what else the
/// machine runs falls on all of them alike. The rate of each case is its bytes over its CPU time.
void timeRound(std::vector<Case>& cases, const std::vector<std::size_t>& perSlice, std::size_t bytes) {
    std::vector<double> spent(cases.size(), 0);
    std::vector<std::size_t> runs(cases.size(), 0);
    for (int slice = 0; slice < slicesPerRound; ++slice) {
        for (std::size_t c = 0; c < cases.size(); ++c) {
            const double start = threadCPUSeconds();
            for (std::size_t i = 0; i < perSlice[c]; ++i)
                cases[c].once();
            spent[c] += threadCPUSeconds() - start;
            runs[c] += perSlice[c];
        }
    }
    for (std::size_t c = 0; c < cases.size(); ++c)
        cases[c].bytesPerSecond.push_back(static_cast<double>(runs[c] * bytes) / spent[c]);
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void runSize(std::size_t size) {
    const Bytes key = SecureRandom::bytes(32);
    const Bytes plaintext = SecureRandom::bytes(size);
    RawEvp raw(key);
    StreamingEvp streaming(key);
    Bytes streamed = plaintext;
    AESGCMEnvelopeKey prepared(key);
    Bytes rawSealed(size + 28);
    Bytes rawOpened(size);
    raw.seal(plaintext, rawSealed);
    const Bytes envelope = AESGCMEnvelope::encrypt(plaintext, key);

    std::vector<Case> cases;
    cases.push_back({"raw EVP seal (anchor)",
                     [&] {
                         raw.seal(plaintext, rawSealed);
                         sink = rawSealed[20];
                     },
                     {}});
    cases.push_back({"streaming EVP (speed loop)",
                     [&] {
                         streaming.update(streamed);
                         sink = streamed[20];
                     },
                     {}});
    cases.push_back({"envelope key seal", [&] { sink = prepared.encrypt(plaintext)[20]; }, {}});
    cases.push_back(
        {"envelope seal (stateless)", [&] { sink = AESGCMEnvelope::encrypt(plaintext, key)[20]; }, {}});
    cases.push_back({"raw EVP open (anchor)", [&] { sink = raw.open(rawSealed, rawOpened) ? 1 : 0; }, {}});
    cases.push_back({"envelope key open", [&] { sink = prepared.decrypt(envelope)[0]; }, {}});
    cases.push_back(
        {"envelope open (stateless)", [&] { sink = AESGCMEnvelope::decrypt(envelope, key)[0]; }, {}});

    std::vector<std::size_t> perSlice;
    for (auto& c : cases)
        perSlice.push_back(calibrate(c.once, sliceSeconds));
    std::vector<double> speedCommand;
    for (int round = 0; round < rounds; ++round) {
        timeRound(cases, perSlice, size);
        if (auto rate = opensslSpeed(size))
            speedCommand.push_back(*rate);
    }

    // The envelope against the raw EVP anchor of its own direction, and against `openssl speed`:
    // the command's figure when it ran every round, else the in-process speed loop.
    const double speedLoop = median(cases[1].bytesPerSecond);
    const bool commandRan = speedCommand.size() == static_cast<std::size_t>(rounds);
    const double speed = commandRan ? median(speedCommand) : speedLoop;
    std::printf("\n%zu bytes\n", size);
    std::printf("%-28s %12s %12s %10s %10s\n", "case", "GB/s", "ns/message", "of anchor", "of speed");
    double anchor = 0;
    for (auto& c : cases) {
        const double rate = median(c.bytesPerSecond);
        if (c.name.find("anchor") != std::string::npos)
            anchor = rate;
        std::printf("%-28s %12.3f %12.0f %9.0f%% %9.0f%%\n", c.name.c_str(), rate / 1e9,
                    static_cast<double>(size) / rate * 1e9, rate / anchor * 100, rate / speed * 100);
    }
    if (commandRan)
        std::printf("%-28s %12.3f %12.0f %10s %9.0f%%\n", "openssl speed -evp (command)", speed / 1e9,
                    static_cast<double>(size) / speed * 1e9, "", 100.0);
    else
        std::printf("(openssl speed did not run; \"of speed\" is against the in-process speed loop)\n");
}

} // namespace

int main() {
    std::printf("AES-256-GCM envelope against raw EVP with a reused context and against openssl speed; "
                "CPU time, medians of %d rounds\n",
                rounds);
    for (std::size_t size : {std::size_t{1} << 10, std::size_t{16} << 10, std::size_t{1} << 20})
        runSize(size);
    return 0;
}
