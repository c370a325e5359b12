// The encrypted file transfer's costs beside anchors run in the same process:
//  - sealing and opening a full 8 MiB chunk through the chunk format (AttachmentChunk) beside the bare
//    libsodium secret box on the same bytes, in milliseconds per MiB;
//  - a 25 MiB file's upload and download through the relay client to the local relay's chunk storage
//    beside bare libcurl PUTs and GETs of the same sealed chunks to the same relay, in seconds each
//    way, with the growth of the process's peak resident memory over the first round trip.
// Each figure is the median of five alternating rounds.

#include "kit/API/PeltoAPI.hpp"
#include "kit/Crypto/DataKeySessionEncryptor.hpp"
#include "kit/Files/AttachmentChunk.hpp"
#include "kit/Files/IncomingFileTransfer.hpp"
#include "kit/SessionCrypto.hpp"
#include "kit/tests/SystemRealtimeEnvironment.hpp"
#include "platform/Json.hpp"
#include "platform/http/SystemHttpSession.hpp"
#include "platform/runtime/MainQueue.hpp"
#include "platform/runtime/TransferBootClock.hpp"
#include "testing/LocalRelay.hpp"

#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <sodium.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <sys/resource.h>
#include <vector>

using namespace zentrova;

namespace {

// Set while the program's globals are initialized, so the variable is in the environment before
// the benchmarks run. The round-trip benchmark touches this constant so that it counts as used.
const bool markedAsTestProcess = [] { return ::setenv("ZENTROVA_TEST_PROCESS", "1", 1) == 0; }();

constexpr int rounds = 5;
constexpr const char* token = "bench-token";
// 25 × 1,048,576 bytes. With 8 MiB chunks that makes three full chunks and a last one of 1 MiB, so
// a short final chunk is part of the transfer.
constexpr std::size_t fileBytes = 26'214'400;

// Sorts its own copy, leaving the caller's samples as they were. Needs at least one value; with
// five rounds it picks the third smallest.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

template <typename Body>
double timed(Body&& body) {
    const auto start = std::chrono::steady_clock::now();
    body();
    return seconds(std::chrono::steady_clock::now() - start);
}

// Linux reports `ru_maxrss` in KiB, hence the division. The figure is a high-water mark that does
// not fall when memory is released, so only a difference taken around the first use tells
// anything.
double peakResidentMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Repeatable filler that needs no random source: the bytes start 7, 138, 18 (269 % 251) and repeat
// every 251 positions.
platform::Bytes patterned(std::size_t size) {
    platform::Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>((i * 131 + 7) % 251);
    return bytes;
}

// Times the chunk format and the bare secret box in turn within each round, so that a slow spell
// on the machine tends to touch both. Samples are seconds × 1000 / MiB: 0.016 s for 8 MiB is 2 ms
// per MiB.
void BM_SealAndOpenAgainstSecretBox(benchmark::State& state) {
    if (sodium_init() < 0)
        throw std::runtime_error("sodium_init failed");
    const kit::SessionCrypto crypto(std::make_shared<kit::DataKeySessionEncryptor>(platform::Bytes(32, 9)));
    const auto plain = patterned(kit::AttachmentChunk::plainBytes);
    const double mib = static_cast<double>(plain.size()) / 1048576.0;
    std::vector<double> sealChunk, openChunk, sealBare, openBare;
    for (auto _ : state) {
        for (int round = 0; round < rounds; ++round) {
            platform::Bytes sealed;
            sealChunk.push_back(timed([&] { sealed = kit::AttachmentChunk::seal(plain, crypto); }) * 1e3 /
                                mib);
            openChunk.push_back(
                timed([&] { benchmark::DoNotOptimize(kit::AttachmentChunk::open(sealed, crypto)); }) * 1e3 /
                mib);
            const auto& key = crypto.blobKey();
            // Laid out as nonce, then MAC and ciphertext, as `crypto_secretbox_easy` writes them:
            // 24 + 16 bytes more than the plaintext. The buffer is allocated before the clock
            // starts, so the anchor's time leaves allocation out.
            platform::Bytes bare(plain.size() + crypto_secretbox_MACBYTES + crypto_secretbox_NONCEBYTES);
            sealBare.push_back(timed([&] {
                                   // Drawn inside the timed part, because a fresh nonce is needed
                                   // for every sealing under the same key.
                                   randombytes_buf(bare.data(), crypto_secretbox_NONCEBYTES);
                                   crypto_secretbox_easy(bare.data() + crypto_secretbox_NONCEBYTES,
                                                         plain.data(), plain.size(), bare.data(), key.data());
                               }) *
                               1e3 / mib);
            platform::Bytes opened(plain.size());
            openBare.push_back(timed([&] {
                                   // A nonzero result means that the MAC did not match. Throwing
                                   // stops the run, so the time of a failed open never enters the
                                   // medians.
                                   if (crypto_secretbox_open_easy(opened.data(),
                                                                  bare.data() + crypto_secretbox_NONCEBYTES,
                                                                  bare.size() - crypto_secretbox_NONCEBYTES,
                                                                  bare.data(), key.data()) != 0)
                                       throw std::runtime_error("anchor open failed");
                               }) *
                               1e3 / mib);
        }
    }
    // Ratios are taken between medians, not per round. A ratio of 1 means that the chunk format
    // costs no more than the bare box.
    state.counters["seal_ms_per_mib"] = median(sealChunk);
    state.counters["seal_anchor_ms_per_mib"] = median(sealBare);
    state.counters["seal_ratio"] = median(sealChunk) / median(sealBare);
    state.counters["open_ms_per_mib"] = median(openChunk);
    state.counters["open_anchor_ms_per_mib"] = median(openBare);
    state.counters["open_ratio"] = median(openChunk) / median(openBare);
}

/// The anchor: one reused libcurl handle PUTting and GETting bytes at the relay's blob route.
class BareCurl {
public:
    // The handle is kept for all requests, which lets libcurl reuse its connection. It stores
    // pointers to the header list and to `body_`, not copies, so both have to outlive every
    // transfer; that is also why the class cannot be copied.
    BareCurl() {
        easy_ = curl_easy_init();
        headers_ = curl_slist_append(headers_, (std::string("Authorization: Bearer ") + token).c_str());
        headers_ = curl_slist_append(headers_, "Content-Type: application/octet-stream");
        curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headers_);
        curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &BareCurl::onBody);
        curl_easy_setopt(easy_, CURLOPT_WRITEDATA, &body_);
    }
    BareCurl(const BareCurl&) = delete;
    BareCurl& operator=(const BareCurl&) = delete;
    ~BareCurl() {
        curl_slist_free_all(headers_);
        curl_easy_cleanup(easy_);
    }
    // `POSTFIELDS` attaches the body and makes the request a POST, and the custom verb turns that
    // into PUT. libcurl does not copy the data, which is fine here because `perform` returns only
    // after the transfer. The explicit size is required since sealed bytes may contain zeros.
    void put(const std::string& url, const platform::Bytes& data) {
        curl_easy_setopt(easy_, CURLOPT_URL, url.c_str());
        curl_easy_setopt(easy_, CURLOPT_CUSTOMREQUEST, "PUT");
        curl_easy_setopt(easy_, CURLOPT_POSTFIELDS, data.data());
        curl_easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(data.size()));
        perform();
    }
    std::size_t get(const std::string& url) {
        curl_easy_setopt(easy_, CURLOPT_URL, url.c_str());
        // Undoes what `put` left on the shared handle. Without clearing the verb, the request
        // would still go out as PUT; `HTTPGET` then drops the POST mode and its body.
        curl_easy_setopt(easy_, CURLOPT_CUSTOMREQUEST, nullptr);
        curl_easy_setopt(easy_, CURLOPT_HTTPGET, 1L);
        perform();
        return body_.size();
    }

private:
    void perform() {
        // Emptied first, so that `get` returns the size of this response alone and not of those
        // before it.
        body_.clear();
        if (curl_easy_perform(easy_) != CURLE_OK)
            throw std::runtime_error("anchor request failed");
    }
    // libcurl may call this several times for one response, so it appends. Returning any number
    // other than the bytes received would make libcurl abort the transfer.
    static size_t onBody(char* data, size_t size, size_t count, void* user) {
        static_cast<std::string*>(user)->append(data, size * count);
        return size * count;
    }
    CURL* easy_ = nullptr;
    curl_slist* headers_ = nullptr;
    std::string body_;
};

void BM_RoundTripAgainstBareCurl(benchmark::State& state) {
    benchmark::DoNotOptimize(markedAsTestProcess);
    testing::LocalRelay relay;
    relay.request("POST", "/__relay/chunks", R"({"enable":false})");
    platform::MainQueue queue;
    // The token provider hands out the same token that the anchor puts in its Authorization
    // header, so both sides talk to the relay as the same client.
    kit::PeltoAPI api(
        *platform::Url::parse(relay.baseURL()),
        []() -> platform::Async<std::string> { co_return std::string(token); },
        kit::PeltoAPI::defaultSession(), zentrova::kit::testsupport::systemSleeper());
    const kit::SessionCrypto crypto(std::make_shared<kit::DataKeySessionEncryptor>(platform::Bytes(32, 9)));
    const auto data = patterned(fileBytes);
    std::vector<platform::Bytes> sealedChunks;
    // Sealed once, ahead of the rounds: the anchor's times hold HTTP work only, while the client's
    // upload is given plain bytes and the crypto object. Offsets are 0, 8, 16 and 24 MiB, and
    // `min` cuts the last piece to 1 MiB.
    for (std::size_t at = 0; at < data.size(); at += kit::AttachmentChunk::plainBytes)
        sealedChunks.push_back(
            kit::AttachmentChunk::seal(platform::ByteView(data).subspan(
                                           at, std::min(kit::AttachmentChunk::plainBytes, data.size() - at)),
                                       crypto));
    BareCurl anchor;
    const std::string blobBase = relay.baseURL() + "/v1/sessions/bench/attachments/anchor-";

    std::vector<double> up, down, anchorUp, anchorDown;
    double peakGrowth = 0;
    for (auto _ : state) {
        for (int round = 0; round < rounds; ++round) {
            // Needed in every round, because the resets further down put the relay back before the
            // next one begins.
            relay.request("POST", "/__relay/chunks", R"({"enable":true})");
            // Read after the input and its sealed chunks exist, so their memory belongs to the
            // baseline and not to the growth.
            const double peakBefore = peakResidentMiB();
            std::vector<std::string> refs;
            up.push_back(timed([&] {
                platform::runToCompletion(
                    queue,
                    [&]() -> platform::Async<void> {
                        // A new checkpoint each round, so no upload can pick up the state of an
                        // earlier one.
                        refs = co_await kit::IncomingFileTransfer::upload(
                            data, "bench", crypto, api, {},
                            std::make_shared<kit::AttachmentUploadCheckpoint>(), std::nullopt,
                            kit::AttachmentTiming{&platform::TransferBootClock::shared(),
                                                  &platform::SystemSleeper::shared()});
                    },
                    std::chrono::minutes(5));
            }));
            // Built from the refs that the upload returned, so the download has to follow it and
            // come before the reset.
            const kit::IncomingFile file{"f",          "bench.bin", static_cast<std::int64_t>(fileBytes),
                                         std::nullopt, refs,        std::nullopt};
            down.push_back(timed([&] {
                platform::runToCompletion(
                    queue,
                    [&]() -> platform::Async<void> {
                        auto back = co_await kit::IncomingFileTransfer::download(file, "bench", crypto, api);
                        // Compares the length only, which costs next to nothing inside the timed
                        // part.
                        if (back.size() != fileBytes)
                            throw std::runtime_error("round trip lost bytes");
                    },
                    std::chrono::minutes(5));
            }));
            // Later rounds would mostly show zero, since the peak has already been reached once.
            // The anchor has not run yet at this point, so its buffers do not count either.
            if (round == 0)
                peakGrowth = peakResidentMiB() - peakBefore;
            // The relay's plain blob routes for the anchor.
            relay.request("POST", "/__relay/reset", "{}");
            // One chunk at a time over the single handle, each under its own index. The GETs below
            // fetch the same URLs, so the relay must not be reset in between.
            anchorUp.push_back(timed([&] {
                for (std::size_t i = 0; i < sealedChunks.size(); ++i)
                    anchor.put(blobBase + std::to_string(i), sealedChunks[i]);
            }));
            anchorDown.push_back(timed([&] {
                for (std::size_t i = 0; i < sealedChunks.size(); ++i)
                    benchmark::DoNotOptimize(anchor.get(blobBase + std::to_string(i)));
            }));
            relay.request("POST", "/__relay/reset", "{}");
        }
    }
    // Seconds for the whole 25 MiB file in each direction, again as medians with the ratio taken
    // between them.
    state.counters["upload_s"] = median(up);
    state.counters["upload_anchor_s"] = median(anchorUp);
    state.counters["upload_ratio"] = median(up) / median(anchorUp);
    state.counters["download_s"] = median(down);
    state.counters["download_anchor_s"] = median(anchorDown);
    state.counters["download_ratio"] = median(down) / median(anchorDown);
    state.counters["peak_growth_mib"] = peakGrowth;
}

// A single iteration, because the function already runs its own five rounds; left to itself, the
// library would choose a count and repeat them all. The counters carry the results, and the
// library's own time is wall time for the whole set.
BENCHMARK(BM_SealAndOpenAgainstSecretBox)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_RoundTripAgainstBareCurl)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace
